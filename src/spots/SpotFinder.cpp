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
  for (const HeardCall& sender : senders) {
    const bool misread = std::any_of(spotted_.begin(), spotted_.end(), [&](const Spotted& s) {
      return s.channel == heard.channel && oneCharacterApart(s.call, sender.call);
    });
    if (misread) continue;
    decodes.push_back({sender.call, now, sender.cq});
    if (decodes.size() > keptPerChannel) decodes.pop_front();
    std::size_t times = 0;
    bool cq = false;
    for (const Decode& d : decodes) {
      if (d.call != sender.call) continue;
      ++times;
      cq = cq || d.cq;
    }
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
