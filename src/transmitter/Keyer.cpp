// Element timing from the transmit speed, and the step operations that the
// dispatcher runs one per tick. Each step counts its own ticks in
// elementTick; a step of count N lasts N + 1 ticks.
#include "transmitter/Keyer.h"

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Keys.h"
#include "transmitter/NetKeyer.h"
#include "transmitter/Ptt.h"

namespace skedola {

namespace {

// A keyed element: down from its first tick, released on its last.
void keyedStep(std::uint8_t count) {
  auto& s = ownTransmitter();
  keyDown();
  if (s.elementTick < count) {
    ++s.elementTick;
    return;
  }
  s.elementTick = 0;
  ++s.elementStep;
  releaseKey();
}

void gapStep(std::uint8_t count) {
  auto& s = ownTransmitter();
  if (s.elementTick < count) {
    ++s.elementTick;
    return;
  }
  s.elementTick = 0;
  ++s.elementStep;
}

}  // namespace

void computeElementTicks() {
  auto& s = ownTransmitter();
  const ElementCounts c = elementCountsFor(s.txSpeed);
  if (c.dot == 0) return;  // txSpeed is kept even and in 20..140; nothing else has a row
  s.dotTicks = c.dot;
  s.dashTicks = c.dash;
  s.letterGapTicks = c.letterGap;
  s.elementGapTicks = c.elementGap;
}

void setTxSpeed(int txSpeed) {
  ownTransmitter().txSpeed = static_cast<std::int16_t>(txSpeed);
  computeElementTicks();
}

int wordSpaceTicks() { return 2 * (ownTransmitter().letterGapTicks + 1) + 3; }

void changeTxSpeed(std::uint16_t scanCode) {
  InterruptGuard guard;  // the element under way is counted against the new lengths from the next tick
  auto& s = ownTransmitter();
  if (scanCode == scanUp && s.txSpeed < 140) s.txSpeed = static_cast<std::int16_t>(s.txSpeed + 2);
  if (scanCode == scanDown && s.txSpeed > 20) s.txSpeed = static_cast<std::int16_t>(s.txSpeed - 2);
  computeElementTicks();
}

void dotStep() { keyedStep(ownTransmitter().dotTicks); }
void dashStep() { keyedStep(ownTransmitter().dashTicks); }
void elementGapStep() { gapStep(ownTransmitter().elementGapTicks); }
void letterGapStep() { gapStep(ownTransmitter().letterGapTicks); }

void dropStep() {
  auto& s = ownTransmitter();
  s.txText.erase(0, 1);
  s.elementStep = 0;
}

void releaseKey() { keyUp(); }

void stopSending() {
  auto& s = ownTransmitter();
  netKeyingStopped();
  pttStop();
  releaseKey();
  s.elementTick = 0;
  s.elementStep = 0;
  s.txText.clear();
}

}  // namespace skedola
