// Character sequences and the send dispatcher run from the tick.
#pragma once

#include "platform/ShortString.h"

namespace skedola {

void sendTick();
ShortString<2> timeGreeting();

}  // namespace skedola
