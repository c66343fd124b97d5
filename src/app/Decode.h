// The receiver without a screen: a keying timeline in, the decoded text out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Timeline.h"

namespace skedola {

// Text as the receiver writes it into the TEXT window (code page 437).
using TextSink = std::function<void(std::string_view text)>;

// A decoder fed a timeline interval by interval, as it is read: it gives
// each text to its sink as soon as it is decoded and holds nothing of the
// intervals already taken, so a timeline of any length takes the same
// memory. Another decoder plugs in here.
class IntervalDecoder {
 public:
  virtual ~IntervalDecoder() = default;
  virtual void take(const KeyingInterval& interval) = 0;
  // The timeline has ended: the line stays at space until the last
  // character is closed. Nothing is taken after it.
  virtual void finish() = 0;
};

// The station's own receiver, played tick by tick: the timeline on COM3/CTS
// of a fresh simulated station from its start-up state, starting with the
// first tick it runs. While it lives the simulated machine is the machine;
// the one before comes back when it goes. An interval beyond ten minutes
// plays as ten minutes: the receiver is long at rest by then, so the text is
// the same and the run stays short. A timeline of no length gives no text.
// One at a time: there is one station and one hook for its text.
std::unique_ptr<IntervalDecoder> makeStationDecoder(TextSink sink);

// The whole text of a timeline held in memory, with the station's receiver.
std::string decodeTimeline(const std::vector<KeyingInterval>& intervals);

}  // namespace skedola
