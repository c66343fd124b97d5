// The adaptive decoder without a screen: on the intervals of a timeline
// directly, not tick by tick.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Decode.h"
#include "platform/Timeline.h"

namespace skedola {

// From its start-up state; each text, as the TEXT window would show it
// (code page 437), goes to the sink as soon as it is read. At the end the
// last character is closed.
std::unique_ptr<IntervalDecoder> makeAdaptiveDecoder(TextSink sink);

// The whole text of a timeline held in memory, with the adaptive decoder.
std::string decodeTimelineAdaptive(const std::vector<KeyingInterval>& intervals);

}  // namespace skedola
