// Running shell commands and the real binary from tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace skedola::test {

// A string quoted for the shell.
std::string shellQuote(const std::string& s);
// Runs a shell command; its output (stdout and stderr) and exit status, or -1
// when it did not exit normally.
int run(const std::string& command, std::string* output = nullptr);
bool haveTmux();
std::string slurp(const std::filesystem::path& p);
// Polls until `done`, with a limit generous for a loaded machine (15 s);
// never a timing assertion.
bool eventually(const std::function<bool()>& done);

// A shell command with a pipe to its standard input and one from its
// standard output, for a tool that must answer while its input is open.
class PipedRun {
 public:
  explicit PipedRun(const std::string& command);
  ~PipedRun();  // ends the child if it still runs
  PipedRun(const PipedRun&) = delete;
  PipedRun& operator=(const PipedRun&) = delete;

  void write(const std::string& text);
  void closeInput();
  // Everything the child has written so far (reads what is there, never waits).
  const std::string& output();
  // Closes the input, reads to the end; the exit status, or -1.
  int wait();

 private:
  int pid_ = -1, in_ = -1, out_ = -1;
  std::string output_;
};

// A detached tmux server of its own, with an empty directory for what runs
// in it; both go when it does. Its one session is "station".
class TmuxServer {
 public:
  explicit TmuxServer(const std::string& name);
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // The server reads the pane as UTF-8 whatever the locale of the test.
  int tmux(const std::string& args, std::string* out = nullptr);
  // Starts the session running `command` (a shell command line).
  void start(int columns, int rows, const std::string& command);
  std::string screen(bool attributes = false);
  void keys(const std::string& k);
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string socket_;
};

}  // namespace skedola::test
