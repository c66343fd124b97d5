// The keyboard queue and the mouse driver of the Linux machine. The
// terminal I/O thread puts decoded input in; the foreground reads keys and
// the tick reads the mouse.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Machine.h"
#include "platform/linux/InputDecoder.h"

namespace skedola {

// Pointer limits in driver units, as a DOS driver has them after a reset.
constexpr int mouseDefaultMaxX = 639;
constexpr int mouseDefaultMaxY = 199;

class LinuxInput final : public Input {
 public:
  // Bytes the queue holds at most; a flood of pasted text beyond it is lost
  // as on a full PC keyboard buffer.
  static constexpr std::size_t queueLimit = 4096;

  // From the terminal I/O thread.
  void put(const InputEvent& event);
  void setMouseAvailable(bool available) { mouseAvailable_ = available; }
  // The terminal shows its too-small notice instead of the screen: keys put
  // meanwhile are lost, so that none acts unseen.
  // Under the gate, as the mouse: the tick pauses sending on it.
  void setScreenHidden(bool hidden);
  // The station cannot go on: the foreground's next key wait throws
  // FatalError with this reason.
  void fail(const std::string& reason);

  // Never waits: the foreground sleeps in waitForInput instead.
  bool keyPressed() override;
  std::uint8_t readKey() override;
  void waitForInput() override;
  void wakeForeground() override;
  bool mouseReset() override;
  void mouseShow() override { pointerShown_ = true; }
  void mouseHide() override { pointerShown_ = false; }
  MouseState mouseState() override;
  void mouseSetXRange(int min, int max) override;
  void mouseSetYRange(int min, int max) override;
  bool screenHidden() override { return screenHidden_; }

  bool pointerShown() const { return pointerShown_; }
  // Called as the foreground goes to sleep for a key with none waiting: it
  // has made its changes to the screen (start-up drawn, a key answered),
  // and they may be drawn at once rather than at the end of a frame.
  std::function<void()> onIdle;

 private:
  void throwIfFailed();  // with mutex_ held
  void setPosition(int x, int y, int buttons, bool press = false);

  std::mutex mutex_;
  std::condition_variable keyArrived_;
  std::deque<std::uint8_t> keys_;
  std::string failure_;
  bool failed_ = false;
  bool woken_ = false;  // wakeForeground() since the last wait ended

  std::atomic<bool> mouseAvailable_{false};
  std::atomic<bool> pointerShown_{false};
  std::atomic<bool> screenHidden_{false};
  // Position, buttons and the press count in one word, so the tick never
  // reads a torn state. Written by one thread at a time (the terminal's, or
  // the foreground's while setting limits).
  std::atomic<std::uint64_t> mouse_{0};
  std::atomic<int> minX_{0}, maxX_{mouseDefaultMaxX}, minY_{0}, maxY_{mouseDefaultMaxY};
};

// A mouse report's cell (1-based) in driver units, clamped to the limits.
int mouseUnits(int cell, int min, int max);

}  // namespace skedola
