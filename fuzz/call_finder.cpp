// Any bytes as the transmissions of a few channels: each is read for its
// senders' calls and put through the spot rules. Nothing crashes, every
// call found is of the call form, every spot is of a call heard, the memory
// held stays bounded.
//
// Input: a byte for the channel (low 3 bits) and the seconds since the last
// transmission (the rest), a length byte, that many bytes of text, repeated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "spots/CallFinder.h"
#include "spots/SpotFinder.h"
#include "spots/SpotLine.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skedola;
  SpotFinder finder;
  double seconds = 0;
  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint32_t channel = data[at] & 7;
    seconds += (data[at] >> 3) * 7.0;
    const std::size_t length = data[at + 1];
    at += 2;
    const std::string_view text(reinterpret_cast<const char*>(data + at), std::min(length, size - at));
    at += text.size();
    for (const HeardCall& h : findSenders(text)) check(isCallSign(h.call));
    for (const Spot& s : finder.take({channel, seconds, 14e6 + channel * 1000.0, -3, 25, text})) {
      check(isCallSign(s.call));
      check(text.size() >= s.call.size());
      check(spotLine("DL1ABC", s, 0).size() >= 75);
    }
    check(finder.channelsHeld() <= 8);
  }
  return 0;
}
