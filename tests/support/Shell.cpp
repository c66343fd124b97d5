/*
 * Starts processes for tests and collects what they print. One-shot commands go through popen, and
 * the tmux wrapper builds each of its operations on that. A piped run instead forks its own shell,
 * so that a test can alternate between writing input and reading output before it waits for the
 * end.
 */
#include "support/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace skedola::test {

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds \' and reopens:
  // it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int run(const std::string& command, std::string* output) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[512];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTmux() { return run("command -v tmux") == 0; }

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check, for a condition met during the final sleep.
  return done();
}

PipedRun::PipedRun(const std::string& command) {
  int in[2], out[2];
  // Close-on-exec keeps the child from holding spare pipe ends; with its own copy of the input's
  // write end it would never see end of file. The dup2 copies do not inherit the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, reading the output would never reach its end.
  close(out[1]);
  in_ = in[1];
  out_ = out[0];
  // Lets output() return at once when nothing is waiting.
  fcntl(out_, F_SETFL, O_NONBLOCK);
  signal(SIGPIPE, SIG_IGN);  // a child that ended early fails the test, not the test program
}

PipedRun::~PipedRun() {
  // wait() resets pid_ to -1, so a child already reaped is not signalled again.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

void PipedRun::write(const std::string& text) {
  for (std::size_t done = 0; in_ >= 0 && done < text.size();) {
    const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
    // A pipe may take only part of the text, hence the loop; an error drops the rest.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void PipedRun::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

const std::string& PipedRun::output() {
  char buf[4096];
  ssize_t n;
  while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) output_.append(buf, static_cast<std::size_t>(n));
  return output_;
}

int PipedRun::wait() {
  // A child that reads to end of file would otherwise never finish.
  closeInput();
  if (pid_ <= 0) return -1;
  for (;;) {
    pollfd p{out_, POLLIN, 0};
    // The 15 s limit applies to each silence, not to the whole run.
    if (poll(&p, 1, 15000) <= 0) {  // a child that hangs is ended, and its status tells
      kill(pid_, SIGKILL);
      break;
    }
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      break;
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child killed above did not exit normally, so it yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TmuxServer::TmuxServer(const std::string& name) {
  static int counter = 0;
  std::string tmpl = (std::filesystem::temp_directory_path() / ("skedola-" + name + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place; on failure dir_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
  // Process id and counter keep servers of parallel or successive tests apart.
  socket_ = "skedola-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

TmuxServer::~TmuxServer() {
  tmux("kill-server");
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

int TmuxServer::tmux(const std::string& args, std::string* out) {
  // The private socket and empty configuration shut out the user's own tmux.
  return run("LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + args, out);
}

void TmuxServer::start(int columns, int rows, const std::string& command) {
  tmux("new-session -d -s station -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
       shellQuote(command));
}

std::string TmuxServer::screen(bool attributes) {
  std::string out;
  tmux(std::string("capture-pane -p ") + (attributes ? "-e " : "") + "-t station", &out);
  return out;
}

// Left unquoted, so one call can send several keys, as in "a Enter".
void TmuxServer::keys(const std::string& k) { tmux("send-keys -t station " + k); }

}  // namespace skedola::test
