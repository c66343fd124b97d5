// From transmissions heard to spots: the calls of their senders, each
// spotted once it is sure enough.
//
// A call is spotted once it has been decoded at least twice on the same
// channel within 10 minutes, so that a single misread never is, and more
// often than any call one character away from it there; a call one
// character away from one spotted on that channel within that time is taken
// for a misread of it and not spotted, unless read more often than it; the same call on the same frequency
// (within 0.5 kHz) is spotted again only after 10 minutes. Pure computation:
// the caller gives the times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace skedola {

// One transmission of one channel: its text between two pauses.
struct Heard {
  std::uint32_t channel = 0;  // the same while the skimmer follows the signal
  double seconds = 0;         // when it began, on the caller's clock
  double frequencyHz = 0;     // the signal's frequency (RF once a dial is known)
  double snrDb = 0, wpm = 0;
  std::string_view text;
};

struct Spot {
  std::string call;
  double frequencyHz = 0, snrDb = 0, wpm = 0;
  double seconds = 0;
  bool cq = false;  // the call came with a CQ (or TEST)
};

class SpotFinder {
 public:
  static constexpr double windowSeconds = 600;       // the 10 minutes of every rule
  static constexpr double sameFrequencyHz = 500;     // a re-spot needs more
  static constexpr std::size_t keptPerChannel = 64;  // decodes held per channel
  static constexpr std::size_t keptSpots = 4096;     // spots remembered, the oldest let go

  // The spots `heard` makes, in the order its calls were sent.
  std::vector<Spot> take(const Heard& heard);

  // Channels with decodes held (tests: the memory is bounded).
  std::size_t channelsHeld() const { return channels_.size(); }

 private:
  struct Decode {
    std::string call;
    double seconds;
    bool cq;
  };
  struct Spotted {
    std::string call;
    std::uint32_t channel;
    double seconds, frequencyHz;
  };
  void forgetBefore(double seconds);

  std::map<std::uint32_t, std::deque<Decode>> channels_;
  std::deque<Spotted> spotted_;
};

}  // namespace skedola
