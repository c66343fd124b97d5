#include "support/Shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace skedola::test {

std::string shellQuote(const std::string& s) {
  std::string out = "'";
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
  return done();
}

TmuxServer::TmuxServer(const std::string& name) {
  static int counter = 0;
  std::string tmpl = (std::filesystem::temp_directory_path() / ("skedola-" + name + "-XXXXXX")).string();
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
  socket_ = "skedola-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

TmuxServer::~TmuxServer() {
  tmux("kill-server");
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

int TmuxServer::tmux(const std::string& args, std::string* out) {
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

void TmuxServer::keys(const std::string& k) { tmux("send-keys -t station " + k); }

}  // namespace skedola::test
