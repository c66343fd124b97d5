// What the station listens to and what it keys, whatever carries them: a
// receive source (a modem-status line, the sound card's tone detector), a
// key output and a PTT output, and the observers that follow the key. Each new input or output is one more
// implementation of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skedola {

// A change of a receive source's level, timed on the source's own clock.
struct TimedChange {
  double ms = 0;
  bool mark = false;  // the level from then on
};

// A keyed signal the receiver samples.
class ReceiveSource {
 public:
  virtual ~ReceiveSource() = default;
  // At mark (key down at the sender) now.
  virtual bool mark() = 0;
  // A source that times its changes finer than a tick (the sound card's
  // tone detector) says so, and gives the changes found by the reads of
  // mark() here, oldest first, with `knownMs` the time up to which no change
  // can still come: the adaptive decoder reads these instead of the level at
  // each tick. Called from the tick.
  virtual bool timesChanges() const { return false; }
  virtual std::size_t takeChanges(TimedChange* out, std::size_t max, double& knownMs) {
    (void)out;
    (void)max;
    knownMs = 0;
    return 0;
  }
  // How many of the next ticks read the level it has now, for a source that
  // knows its future (a timeline played in simulated time); 0: unknown.
  virtual std::uint32_t steadyTicks() { return 0; }
  // How the RX field of the status line shows it now, at most eight
  // characters; empty for a modem-status line, which shows its port and
  // line. It may change as the source reads (the sound card shows the pitch
  // it follows): it is read with the interrupt gate held, and a source whose
  // label changed wakes the foreground to draw it.
  virtual std::string_view label() const { return {}; }
  // The source's own name, for messages about it; its label unless it has
  // one of its own.
  virtual std::string_view name() const { return label(); }
  // Why the source was lost, once (asked from the foreground); empty while
  // it works or after it was told.
  virtual std::string takeLoss() { return {}; }
};

// Where the key goes.
class KeyOutput {
 public:
  virtual ~KeyOutput() = default;
  // Called only when the key changes; one write of the line each time.
  virtual void setKey(bool down) = 0;
  // The key as the output holds it now: false for an output that is not
  // there or was lost, whatever was asked.
  virtual bool keyHeld() = 0;
};

// The transmitter's push-to-talk.
class PttOutput {
 public:
  virtual ~PttOutput() = default;
  virtual void setPtt(bool on) = 0;
  // Whether the output holds PTT on now (false once it is gone, as a port
  // pulled out); an output that cannot tell says so by its last setPtt.
  virtual bool pttHeld() { return true; }
};

// Follows the key: told every change, whoever makes it. `down` is the key
// as the keyer holds it (the side tone sounds it even with no transmit
// port); `onLine` whether the key output carries it. Called with the
// interrupt gate held, from the tick or the foreground: it must not wait
// or allocate.
class KeyObserver {
 public:
  virtual ~KeyObserver() = default;
  virtual void keyChanged(bool down, bool onLine) = 0;
};

}  // namespace skedola
