// A sound card for the simulated machine: prepared audio that "arrives" as
// the simulated ticks pass, at its own rate, for the tone source the station
// reads when it receives from a sound card.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/Machine.h"
#include "platform/SampleStream.h"

namespace skedola {

class SimSoundInput final : public SampleStream {
 public:
  // `samples` come from tick 0 on; after them, silence until `stop()`.
  SimSoundInput(Timer& timer, std::vector<float> samples, double sampleRate)
      : timer_(timer), samples_(std::move(samples)), rate_(sampleRate) {}

  double sampleRate() const override { return rate_; }
  // What arrived by the timer's tick count and was not read yet.
  std::size_t read(float* out, std::size_t max) override;
  bool running() override { return !stopped_; }
  std::string lostReason() override { return stopped_ ? "the simulated sound input stopped" : ""; }

  // The device goes away.
  void stop() { stopped_ = true; }
  std::size_t taken() const { return taken_; }

 private:
  Timer& timer_;
  std::vector<float> samples_;
  double rate_;
  std::size_t taken_ = 0;
  bool stopped_ = false;
};

}  // namespace skedola
