// The keyer: element timing and the step operations that key and release.
#pragma once

#include <array>
#include <cstdint>

#include "core/Speeds.h"

namespace skedola {

// Ticks of key-up between the last element of one word and the first of the
// next at the present counts: the letter gap that ends a character, the
// blank's letter gap, a tick to drop each from the queue, and the tick that
// keys the next.
int wordSpaceTicks();
// The four counts of the txSpeed in force put in force.
void computeElementTicks();
// The transmit speed set, and its counts with it (as Up and Down set it).
void setTxSpeed(int txSpeed);
void changeTxSpeed(std::uint16_t scanCode);
void dotStep();
void dashStep();
void elementGapStep();
void letterGapStep();
void dropStep();
void stopSending();
// Key up and tone off, leaving the step where it is: the next dot or dash
// tick keys again.
void releaseKey();

}  // namespace skedola
