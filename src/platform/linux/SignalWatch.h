// Signals the station answers: the termination signals end it in order (key
// up, tick stopped, terminal given back) and then as the signal would have;
// SIGTSTP lets go of the key and the terminal, stops the process, and takes
// them back when it is continued; a window change redraws. The handlers only
// put the signal number into a pipe; a thread of its own does the work.
//
// SIGTTIN and SIGTTOU are blocked in every thread started after start():
// the station only touches the terminal while it is in the foreground, and
// a stop it did not ask for would leave the key as it was.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <thread>

namespace skedola {

enum class SignalAction { Terminate, Suspend, Resize, Ignore };

struct WatchedSignal {
  int number;
  SignalAction action;
};

// The signals watched, with what each does.
std::span<const WatchedSignal> watchedSignals();

class SignalWatch {
 public:
  SignalWatch() = default;
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Set before start(); all are called on the watch thread.
  std::function<void(int)> onTerminate;  // the process then ends by that signal
  std::function<void()> onSuspend;       // the process then stops
  // After the stop, once continued: false when the process cannot go on yet
  // (it was continued in the background), and it stops again.
  std::function<bool()> onContinue;
  std::function<void()> onResize;

  bool start(std::string& error);
  // Handlers back to their defaults, the thread ended.
  void stop();

 private:
  void run();
  void suspend(int signal);
  std::thread thread_;
  int readFd_ = -1, writeFd_ = -1;
};

// Ends the process as `signal` does by default (its exit status included).
[[noreturn]] void dieBySignal(int signal);

}  // namespace skedola
