#include "spots/SpotFinder.h"

#include <algorithm>
#include <cmath>

#include "spots/CallFinder.h"

namespace skedola {

void SpotFinder::forgetBefore(double seconds) {
  for (auto it = channels_.begin(); it != channels_.end();) {
    auto& decodes = it->second;
    while (!decodes.empty() && decodes.front().seconds < seconds) decodes.pop_front();
    it = decodes.empty() ? channels_.erase(it) : std::next(it);
  }
  // Spotted in time order but for a clock that went back: drop by age alone.
  spotted_.erase(
      std::remove_if(spotted_.begin(), spotted_.end(), [&](const Spotted& s) { return s.seconds < seconds; }),
      spotted_.end());
}

std::vector<Spot> SpotFinder::take(const Heard& heard) {
  std::vector<Spot> spots;
  const std::vector<HeardCall> senders = findSenders(heard.text);
  if (senders.empty()) return spots;
  const double now = heard.seconds;
  forgetBefore(now - windowSeconds);
  auto& decodes = channels_[heard.channel];
  auto reads = [&](const std::string& call) {
    return static_cast<std::size_t>(
        std::count_if(decodes.begin(), decodes.end(), [&](const Decode& d) { return d.call == call; }));
  };
  for (const HeardCall& sender : senders) {
    // Every decode is held, a misread's too: the counts decide between a
    // call and its neighbours one character away.
    decodes.push_back({sender.call, now, sender.cq});
    if (decodes.size() > keptPerChannel) decodes.pop_front();
    const std::size_t times = reads(sender.call);
    // A misread of a call spotted on the channel, unless read more often
    // than that call (the misread came first and was spotted).
    const bool misread = std::any_of(spotted_.begin(), spotted_.end(), [&](const Spotted& s) {
      return s.channel == heard.channel && oneCharacterApart(s.call, sender.call) && reads(s.call) >= times;
    });
    if (misread) continue;
    bool cq = false;
    for (const Decode& d : decodes) cq = cq || (d.call == sender.call && d.cq);
    // Held while a neighbour on the channel has been read as often.
    bool led = false;
    for (const Decode& d : decodes)
      led =
          led || (d.call != sender.call && oneCharacterApart(d.call, sender.call) && reads(d.call) >= times);
    if (led) continue;
    if (times < 2) continue;
    const bool already = std::any_of(spotted_.begin(), spotted_.end(), [&](const Spotted& s) {
      return s.call == sender.call && std::fabs(s.frequencyHz - heard.frequencyHz) <= sameFrequencyHz;
    });
    if (already) continue;
    spotted_.push_back({sender.call, heard.channel, now, heard.frequencyHz});
    if (spotted_.size() > keptSpots) spotted_.pop_front();
    spots.push_back({sender.call, heard.frequencyHz, heard.snrDb, heard.wpm, now, cq});
  }
  return spots;
}

}  // namespace skedola
