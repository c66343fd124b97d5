// Any bytes as durations for the adaptive decoder, fed both as --decode
// feeds it (whole intervals) and as the station does (the space so far at
// every step): it never crashes, its estimates stay finite and in range,
// and every text it gives is one the TEXT window can show.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "receiver/AdaptiveDecoder.h"

namespace {

using namespace skedola;

void check(bool ok) {
  if (!ok) std::abort();
}

class Check final : public AdaptiveListener {
 public:
  void character(const ClassifiedSign& sign) override {
    check(!sign.text.empty() && sign.text.size() <= 3);
    check(sign.elements >= 1);
  }
  void wordGap() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check listener;
  AdaptiveDecoder decoder(&listener);
  bool mark = true;
  // Two bytes a duration, from a tenth of a millisecond to about a minute
  // on a logarithmic scale; a byte of 0xFF first gives a raw double.
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    double ms = 0.1 * std::exp((data[i] << 8 | data[i + 1]) / 65535.0 * 13.3);
    if (data[i] == 0xFF && i + 9 < size) {
      std::memcpy(&ms, data + i + 1, sizeof ms);
      i += 8;
    }
    if (!mark) decoder.silence(ms / 2);
    decoder.interval(mark, ms);
    mark = !mark;
    check(std::isfinite(decoder.dotMs()) && decoder.dotMs() > 0 && decoder.dotMs() <= 1000);
    check(std::isfinite(decoder.dashMs()) && decoder.dashMs() > decoder.dotMs());
  }
  decoder.finish();
  return 0;
}
