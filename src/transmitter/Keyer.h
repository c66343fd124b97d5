// The keyer: element timing and the step operations that switch DTR.
#pragma once

#include <cstdint>

namespace skedola {

void computeElementTicks();
void changeTxSpeed(std::uint16_t scanCode);
void dotStep();
void dashStep();
void elementGapStep();
void letterGapStep();
void dropStep();
void stopSending();

}  // namespace skedola
