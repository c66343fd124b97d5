// The terminal as the station's screen, keyboard and mouse: one thread that
// owns the terminal, reads its input into the keyboard queue and the mouse
// state, and draws the console's cell grid on it. Every terminal-library
// call is made on that thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Console.h"
#include "platform/linux/LinuxInput.h"

namespace skedola {

// Shown instead of the screen while the terminal is smaller than 80x25.
std::string smallTerminalNotice(int columns, int rows);
// `text` in lines of at most `width` columns, broken between words where a
// word fits on a line of its own.
std::vector<std::string> wrapText(const std::string& text, int width);

// A terminal name that speaks the xterm mouse protocol.
bool xtermLikeTerminal(const std::string& term);

class Terminal final : private ConsoleWatcher {
 public:
  explicit Terminal(LinuxInput& input);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes the terminal over: alternate screen, raw input, mouse reporting
  // where the terminal has it. False with `error` when there is no usable
  // terminal (none, an unknown type, or one that cannot place the cursor);
  // nothing is changed then.
  bool start(std::string& error);
  // Puts the terminal back exactly as it was found; safe to call again.
  void stop();
  // The window size may have changed (SIGWINCH); callable from any thread.
  void notifyResize();
  // What has changed is drawn now, not at the end of the frame under way
  // (the foreground has done its drawing); callable from any thread.
  void drawAtOnce();
  // The locale shows UTF-8, so the final screen may be printed as such.
  bool utf8() const { return utf8_; }
  // Called on the terminal thread when the terminal's input is gone (the
  // terminal was closed without a hang-up signal).
  std::function<void()> onInputLost;

 private:
  struct Impl;
  void run();
  void wake();
  // The thread sleeps until the console changes, input comes or a deadline
  // of its own (an escape sequence's, a frame's) is due.
  void consoleChanged() override;

  LinuxInput& input_;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  std::mutex lifecycle_;  // a stop on a signal waits for a start under way
  std::atomic<bool> stop_{false};
  std::atomic<bool> resize_{false};
  std::atomic<bool> redrawAsked_{false};  // woken for a change not yet drawn
  std::atomic<bool> drawAtOnce_{false};
  bool utf8_ = false;
  int wakeRead_ = -1;
  // Written by any thread (a resize from the signal thread, a change of the
  // console from the tick) while stop() closes it: the mutex keeps a byte
  // from going into a descriptor closed or already reused.
  std::mutex wakeMutex_;
  int wakeWrite_ = -1;
  void closeWakePipe();
};

}  // namespace skedola
