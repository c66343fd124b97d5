#include "transmitter/Ptt.h"

#include <cmath>

#include "core/Lines.h"
#include "platform/Pc.h"
#include "transmitter/NetKeyer.h"

namespace skedola {

namespace {

constexpr double tickMs = 4369.0 * 1000.0 / 1193182.0;

struct PttState {
  bool enabled = false;
  int configuredLeadMs = 0, leadMs = 0, tailMs = 0;
  bool held = false;
  long heldLimit = std::lround(defaultPttTimeout * 1000.0 / tickMs);
  long heldQuiet = 0;  // ticks held with the key up
  bool timedOut = false;
  int leadLeft = 0;  // ticks before the first element may be keyed
  int tailLeft = 0;  // ticks before PTT drops with nothing to key
  bool shown = false;
};

PttState ptt;

// Whole ticks, rounded up: never less than asked.
int ticksOf(int ms) { return ms <= 0 ? 0 : static_cast<int>(std::ceil(ms / tickMs - 1e-9)); }

void turn(bool on) {
  if (pttIsOn() == on) return;
  setPtt(on);
  // The marker on the screen follows.
  wakeForeground();
}

// The tail is counted from the last key-up: a key down starts it again.
void countTail() {
  if (keyIsDown()) {
    ptt.tailLeft = ticksOf(ptt.tailMs);
  } else if (ptt.tailLeft > 0) {
    --ptt.tailLeft;
  }
}

void dropAfterTail() {
  if (!ptt.held && ptt.tailLeft == 0) turn(false);
}

// Held by the network with nothing keyed: let go at the limit.
void countHeld() {
  if (!ptt.held || keyIsDown()) {
    ptt.heldQuiet = 0;
    return;
  }
  if (ptt.heldLimit == 0 || ++ptt.heldQuiet < ptt.heldLimit) return;
  ptt.held = false;
  ptt.heldQuiet = 0;
  ptt.tailLeft = 0;
  ptt.timedOut = true;
  turn(false);
}

}  // namespace

void setPttHeldLimit(long ticks) { ptt.heldLimit = ticks; }
long pttHeldLimit() { return ptt.heldLimit; }

bool takePttTimeout() {
  const bool was = ptt.timedOut;
  ptt.timedOut = false;
  return was;
}

void configurePtt(bool enabled, int leadMs, int tailMs) {
  const long limit = ptt.heldLimit;
  ptt = PttState{};
  ptt.heldLimit = limit;
  ptt.enabled = enabled;
  ptt.configuredLeadMs = ptt.leadMs = leadMs;
  ptt.tailMs = tailMs;
}

bool pttEnabled() { return ptt.enabled; }

void setPttLead(int ms) { ptt.leadMs = ms; }
void resetPttLead() { ptt.leadMs = ptt.configuredLeadMs; }

void setPttHeld(bool on) {
  if (!ptt.enabled) return;
  ptt.held = on;
  ptt.heldQuiet = 0;
  if (on) {
    turn(true);
  } else {
    ptt.tailLeft = ticksOf(ptt.tailMs);
  }
}

bool pttTick(bool wanted) {
  if (!ptt.enabled) return true;
  countHeld();
  if (!pttIsOn()) {
    if (!wanted) return true;
    turn(true);
    ptt.leadLeft = ticksOf(ptt.leadMs);
    ptt.tailLeft = ticksOf(ptt.tailMs);
  }
  countTail();
  if (!wanted) {
    dropAfterTail();
    return true;
  }
  if (ptt.leadLeft > 0) {
    --ptt.leadLeft;
    return false;
  }
  return true;
}

void pttIdleTick() {
  if (!ptt.enabled || !pttIsOn()) return;
  countHeld();
  countTail();
  dropAfterTail();
}

void pttStop() {
  if (!ptt.enabled) return;
  ptt.held = false;
  ptt.heldQuiet = 0;
  ptt.leadLeft = ptt.tailLeft = 0;
  turn(false);
}

bool pttHolding() { return ptt.enabled && pttIsOn(); }

bool takePttChange(bool& on) {
  // As the line has it: a PTT on a port that went away is off at once.
  on = pttOnLine();
  if (on == ptt.shown) return false;
  ptt.shown = on;
  return true;
}

}  // namespace skedola
