// The receive line from a sound card: the captured audio goes through the
// tone detector each time the receiver reads the line, so the line it reads
// is as fresh as the audio that came in.
#pragma once

#include <atomic>
#include <cstdint>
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
  // "AUDIO" while no tone is heard; "SND:700" while the squelch lets one
  // through, its pitch to 10 Hz (held until it moves by most of that, so
  // that a pitch between two figures does not flicker); "NO AUDIO" once
  // the input has been digital silence (a source muted or unplugged: not
  // a step above zero) for silenceSeconds, longer than the word gap of any
  // signal worth reading. The detector then starts again as it was made,
  // rather than hold the last tone (and its levels) through the silence,
  // and hears zeros until the silence ends.
  std::string_view label() const override { return {label_, labelLength_}; }
  std::string_view name() const override { return "AUDIO"; }
  std::string takeLoss() override;
  // The detector's edges, with their own times: finer than a tick, the
  // filter's delay taken out, and the first character of a new tone too.
  bool timesChanges() const override { return true; }
  std::size_t takeChanges(TimedChange* out, std::size_t max, double& knownMs) override;

  static constexpr double silenceSeconds = 2;

  const ToneDetector& detector() const { return detector_; }
  // The pitch the label shows, 0 for none.
  int shownPitch() const { return shownPitch_; }

 private:
  void showPitch(int hz);
  void showSilence();
  void followPitch();
  void feedDetector(float* samples, std::size_t n);

  SampleStream& stream_;
  ToneDetector detector_;
  float block_[1024];
  // Edges kept for takeChanges; the oldest go when it is not called (the
  // serial line read meanwhile).
  static constexpr std::size_t keptChanges = 256;
  TimedChange changes_[keptChanges];
  std::size_t changeHead_ = 0, changeCount_ = 0;
  char label_[8] = {'A', 'U', 'D', 'I', 'O'};
  std::size_t labelLength_ = 5;
  int shownPitch_ = 0;
  bool silenceShown_ = false;
  std::uint64_t silentSamples_ = 0;  // the run of digital silence up to the last sample read
  std::atomic<bool> lost_{false};
  bool told_ = false;
};

}  // namespace skedola
