// Any bytes through the keying-timeline reader: it accepts or refuses, never crashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Timeline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<skedola::KeyingInterval> out;
  std::string error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (skedola::parseTimeline(text, "fuzz", out, error)) {
    for (const auto& i : out) (void)skedola::formatInterval(i);
  }
  return 0;
}
