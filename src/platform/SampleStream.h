// Audio as it is captured: a stream of samples at one rate, read without
// waiting from whichever thread listens (the tick).
#pragma once

#include <cstddef>
#include <string>

namespace skedola {

class SampleStream {
 public:
  virtual ~SampleStream() = default;
  virtual double sampleRate() const = 0;
  // Up to `max` samples captured since the last call; 0 when none are
  // waiting. Never waits.
  virtual std::size_t read(float* out, std::size_t max) = 0;
  // Whether samples still come: false once the device stopped or went away.
  // Never waits or allocates.
  virtual bool running() = 0;
  // Why it stopped, once it has.
  virtual std::string lostReason() = 0;
};

}  // namespace skedola
