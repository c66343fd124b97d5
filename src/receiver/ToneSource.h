// The receive line from a sound card: the captured audio goes through the
// tone detector each time the receiver reads the line, so the line it reads
// is as fresh as the audio that came in.
#pragma once

#include <atomic>
#include <string>

#include "platform/LineIo.h"
#include "platform/SampleStream.h"
#include "receiver/ToneDetector.h"

namespace skedola {

class ToneSource final : public ReceiveSource {
 public:
  // `pitch` 0 searches the tone.
  ToneSource(SampleStream& stream, double pitch) : stream_(stream), detector_(stream.sampleRate(), pitch) {}

  // Runs in the tick: takes what was captured since (never waits, never
  // allocates). A lost device reads as space from then on.
  bool mark() override;
  std::string_view label() const override { return "AUDIO"; }
  std::string takeLoss() override;

  const ToneDetector& detector() const { return detector_; }

 private:
  SampleStream& stream_;
  ToneDetector detector_;
  float block_[1024];
  std::atomic<bool> lost_{false};
  bool told_ = false;
};

}  // namespace skedola
