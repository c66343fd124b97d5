// Any bytes through the keying-timeline reader: it accepts or refuses with
// the file and line, never crashes; what it accepts plays on a simulated
// line, and a short timeline decodes through the whole receiver.
#include "platform/Timeline.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/Decode.h"
#include "platform/sim/TimelineSignal.h"

namespace {

using namespace skedola;

void check(bool ok) {
  if (!ok) std::abort();
}

// Decoding runs the receiver tick by tick; beyond this the fuzzer would
// measure patience, not the receiver.
constexpr double decodedMsAtMost = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<KeyingInterval> out;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!parseTimeline(text, "fuzz", out, error)) {
    check(error.rfind("fuzz:", 0) == 0);
    return 0;
  }
  for (const KeyingInterval& i : out) {
    check(std::isfinite(i.milliseconds) && i.milliseconds >= 0);
    // What the keyer records reads back as it was written.
    if (i.milliseconds < 1e9) {
      std::vector<KeyingInterval> back;
      std::string backError;
      check(parseTimeline(formatInterval(i), "back", back, backError));
      check(back.size() == 1 && back[0].mark == i.mark &&
            std::fabs(back[0].milliseconds - i.milliseconds) <= 0.0005 + 1e-6);  // three decimals, rounded
    }
  }

  TimelineSignal signal(out, true, 0);
  const double total = signal.durationMs();
  check(std::isfinite(total));
  for (std::uint64_t tick : {0ull, 1ull, 7ull, 1000ull, 123456ull, 99999999ull})
    (void)signal.modemStatus(tick);
  // Backwards too: a step back searches again.
  for (double ms : {total * 2.5, total, total / 2, 0.0}) (void)signal.levelAt(ms);

  if (total <= decodedMsAtMost) {
    const std::string decoded = decodeTimeline(out);
    for (char c : decoded) check(static_cast<unsigned char>(c) >= 0x20);
  }
  return 0;
}
