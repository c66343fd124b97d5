// The receiver without a screen: a keying timeline in, the decoded text out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Timeline.h"

namespace skedola {

// Plays `intervals` on COM3/CTS of a fresh simulated station, from its
// start-up state, and returns every text the receiver writes into the TEXT
// window (code page 437). After the timeline the line stays at space until
// the last character is closed. An empty timeline gives an empty text.
// An interval beyond ten minutes plays as ten minutes: the receiver is long
// at rest by then, so the text is the same and the run stays short.
std::string decodeTimeline(const std::vector<KeyingInterval>& intervals);

// The receiver's texts for a UTF-8 terminal.
std::string cp437ToUtf8(std::string_view text);

}  // namespace skedola
