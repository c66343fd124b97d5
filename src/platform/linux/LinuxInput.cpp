/*
 * Carries input from the terminal thread to its readers by two separate ways. Key bytes pass
 * through a queue under mutex_, and keyArrived_ wakes the foreground waiting for them. The mouse
 * state is a single atomic word, replaced whole under the gate. A failure is never cleared, so
 * later key calls throw even with keys still queued.
 */
#include "platform/linux/LinuxInput.h"

#include <algorithm>

#include "platform/Gate.h"
#include "platform/Pc.h"

namespace skedola {

namespace {

// From the top: 16 bits each of presses, x and y, then buttons in the lowest 8. The press count
// wraps from 65535 to 0, so compare counts for change, not size.
std::uint64_t pack(int x, int y, int buttons, unsigned presses) {
  return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(presses)) << 48) |
         (static_cast<std::uint64_t>(static_cast<std::uint16_t>(x)) << 32) |
         (static_cast<std::uint64_t>(static_cast<std::uint16_t>(y)) << 16) |
         static_cast<std::uint8_t>(buttons);
}
MouseState unpack(std::uint64_t v) {
  return MouseState{static_cast<std::int16_t>(v >> 32), static_cast<std::int16_t>(v >> 16),
                    static_cast<int>(v & 0xFF), static_cast<unsigned>(v >> 48)};
}

}  // namespace

int mouseUnits(int cell, int min, int max) {
  if (min > max) std::swap(min, max);
  // Eight units to a cell: with limits 0 to 639, cell 1 gives 0, cell 80 gives 632, and cell 81
  // gives 640, cut to 639.
  return std::clamp((cell - 1) * 8, min, max);
}

void LinuxInput::put(const InputEvent& e) {
  if (e.kind == InputEvent::Kind::Mouse) {
    setPosition(mouseUnits(e.col, minX_, maxX_), mouseUnits(e.row, minY_, maxY_), e.buttons, e.press);
    return;
  }
  if (screenHidden_) return;
  {
    std::lock_guard lock(mutex_);
    // An extended key goes in as 0 and its scan code, both or neither: a lone 0 would make the
    // reader take the next key for a scan code.
    std::size_t need = e.code == 0 ? 2 : 1;
    if (keys_.size() + need > queueLimit) return;
    keys_.push_back(e.code);
    if (e.code == 0) keys_.push_back(e.scan);
  }
  keyArrived_.notify_all();
}

void LinuxInput::fail(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (failed_) return;
    failed_ = true;
    failure_ = reason;
  }
  keyArrived_.notify_all();
}

void LinuxInput::throwIfFailed() {
  if (failed_) throw FatalError(failure_);
}

bool LinuxInput::keyPressed() {
  std::lock_guard lock(mutex_);
  throwIfFailed();
  return !keys_.empty();
}

void LinuxInput::waitForInput() {
  std::unique_lock lock(mutex_);
  if (!failed_ && !woken_ && keys_.empty() && onIdle) {
    // put() needs this mutex, so it is released while onIdle runs; the wait below checks its
    // condition first, so a key that came meanwhile is not missed.
    lock.unlock();
    onIdle();
    lock.lock();
  }
  keyArrived_.wait(lock, [this] { return failed_ || woken_ || !keys_.empty(); });
  // One wake ends one wait, even if it came before the wait began.
  woken_ = false;
  throwIfFailed();
}

void LinuxInput::wakeForeground() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  keyArrived_.notify_all();
}

std::uint8_t LinuxInput::readKey() {
  std::unique_lock lock(mutex_);
  if (!failed_ && keys_.empty() && onIdle) {
    lock.unlock();
    onIdle();
    lock.lock();
  }
  // woken_ is left out here: a wake without a key must not end this wait, as front() needs a byte.
  keyArrived_.wait(lock, [this] { return failed_ || !keys_.empty(); });
  throwIfFailed();
  std::uint8_t code = keys_.front();
  keys_.pop_front();
  return code;
}

bool LinuxInput::mouseReset() {
  minX_ = 0;
  maxX_ = mouseDefaultMaxX;
  minY_ = 0;
  maxY_ = mouseDefaultMaxY;
  pointerShown_ = false;
  // The driver puts the pointer in the middle of the screen.
  setPosition(320, 96, 0);
  return mouseAvailable_;
}

void LinuxInput::setScreenHidden(bool hidden) {
  InterruptGuard guard;
  screenHidden_ = hidden;
}

MouseState LinuxInput::mouseState() { return unpack(mouse_.load()); }

void LinuxInput::setPosition(int x, int y, int buttons, bool press) {
  // The tick reads the buttons: under the gate, so that ticks the timer let
  // wait are run before the change, and the next one sees it at its time.
  InterruptGuard guard;
  const unsigned presses = unpack(mouse_.load()).presses;
  mouse_ = pack(x, y, buttons, press ? presses + 1 : presses);
}

void LinuxInput::mouseSetXRange(int min, int max) {
  if (min > max) std::swap(min, max);
  minX_ = min;
  maxX_ = max;
  MouseState s = mouseState();
  // Moves a pointer left outside into the new range, so x 320 with limits 0 to 200 becomes 200;
  // held buttons are kept without counting a press.
  setPosition(std::clamp(s.x, min, max), s.y, s.buttons);
}

void LinuxInput::mouseSetYRange(int min, int max) {
  if (min > max) std::swap(min, max);
  minY_ = min;
  maxY_ = max;
  MouseState s = mouseState();
  setPosition(s.x, std::clamp(s.y, min, max), s.buttons);
}

}  // namespace skedola
