/*
 * Turns keying intervals into text with the adaptive decoder. take() passes each interval on, and
 * the decoder calls back with signs and word gaps, which go to the sink, a gap as one blank.
 * finish() has to come last, since it closes the character still open.
 */
#include "app/DecodeAdaptive.h"

#include "receiver/AdaptiveDecoder.h"

namespace skedola {

namespace {

class AdaptiveIntervalDecoder final : public IntervalDecoder, private AdaptiveListener {
 public:
  explicit AdaptiveIntervalDecoder(TextSink sink) : sink_(std::move(sink)), decoder_(this) {}
  void take(const KeyingInterval& interval) override {
    decoder_.interval(interval.mark, interval.milliseconds);
  }
  void finish() override { decoder_.finish(); }

 private:
  void character(const ClassifiedSign& sign) override { sink_(sign.text.view()); }
  void wordGap() override { sink_(" "); }

  TextSink sink_;
  AdaptiveDecoder decoder_;
};

}  // namespace

std::unique_ptr<IntervalDecoder> makeAdaptiveDecoder(TextSink sink) {
  return std::make_unique<AdaptiveIntervalDecoder>(std::move(sink));
}

std::string decodeTimelineAdaptive(const std::vector<KeyingInterval>& intervals) {
  std::string text;
  // The sink refers to text, which is declared first and so outlives the decoder.
  auto decoder = makeAdaptiveDecoder([&text](std::string_view t) { text.append(t); });
  for (const KeyingInterval& i : intervals) decoder->take(i);
  decoder->finish();
  return text;
}

}  // namespace skedola
