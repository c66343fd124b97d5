// The side tone as sound: a tone shaper shared by the live side tone and
// the WAV file, and the WAV file of the side tone timed by the ticks.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/KeyingRecorder.h"
#include "platform/Machine.h"

namespace skedola {

// The speaker sounds at the timer clock over the divisor nearest to the
// asked frequency: 500 Hz comes out as 1193181 / 2386.
inline double speakerFrequency(unsigned hz) {
  if (hz == 0) return 0;
  const unsigned divisor = (1193181u + hz / 2) / hz;
  return divisor == 0 ? 0 : 1193181.0 / divisor;
}

// A sine switched by a gate, with raised-cosine edges so that it does not
// click. Each element starts at a zero crossing.
class ToneShaper {
 public:
  explicit ToneShaper(double sampleRate, double edgeSeconds = 0.003)
      : rate_(sampleRate), edgeStep_(1.0 / std::max(1.0, edgeSeconds * sampleRate)) {}

  void gate(bool on, double hz) {
    on_ = on && hz > 0;
    if (on_) step_ = 2.0 * pi * hz / rate_;
  }
  float next() {
    if (on_) {
      level_ = std::min(1.0, level_ + edgeStep_);
    } else {
      level_ = std::max(0.0, level_ - edgeStep_);
      if (level_ == 0) {
        phase_ = 0;
        return 0.0f;
      }
    }
    const double envelope = 0.5 - 0.5 * std::cos(pi * level_);
    const double sample = envelope * std::sin(phase_);
    phase_ += step_;
    if (phase_ >= 2.0 * pi) phase_ -= 2.0 * pi;
    return static_cast<float>(sample);
  }
  bool silent() const { return !on_ && level_ == 0; }

 private:
  static constexpr double pi = 3.14159265358979323846;
  double rate_;
  double edgeStep_;
  double step_ = 0, phase_ = 0, level_ = 0;
  bool on_ = false;
};

// The side tone written to a 16-bit mono WAV file. Its samples are timed by
// the ticks of `timer`, not by the clock on the wall, so the recording shows
// the keying exactly: a tone started on tick n begins at n ticks from the
// start of the file. The tick only notes each change of the gate; the file
// is written by a thread of the log.
class WavWriter final : public Speaker {
 public:
  static constexpr unsigned sampleRate = 8000;

  // Null, with `error` naming the file, when it cannot be written.
  static std::unique_ptr<WavWriter> open(const std::string& path, Timer& timer, std::string& error);
  ~WavWriter() override;

  void speakerTone(unsigned hz) override;
  void speakerOff() override;
  // Set before the first tone; the level of every sample written after.
  void speakerVolume(unsigned percent) override { volume_.store(percent > 100 ? 100 : percent); }

  // Writes the samples up to this tick (and the fall of a tone still
  // sounding) and completes the file. Safe to call again and from any
  // thread; false with `error` when the file could not be written.
  bool close(std::string& error);
  // Writes the changes noted so far, now (see TickEventLog::drain).
  void flush() { log_.drain(); }
  bool close() {
    std::string ignored;
    return close(ignored);
  }
  bool endRecording(std::string& error) override { return close(error); }

 private:
  WavWriter(std::FILE* file, std::string path, Timer& timer);
  void take(const TickEvent* events, std::size_t count);
  void renderUntil(std::uint64_t tick);
  void renderSamples(std::uint64_t count);
  void writeHeader();

  std::FILE* file_;
  std::string path_;
  Timer& timer_;
  std::uint64_t startTick_;
  std::atomic<unsigned> hz_{0};  // as last set by the keyer
  std::atomic<unsigned> volume_{100};

  // The writer's side.
  ToneShaper tone_{sampleRate};
  std::uint64_t samples_ = 0;  // written so far
  std::array<std::int16_t, 1024> block_{};
  bool writeFailed_ = false;

  std::mutex closeMutex_;
  bool closed_ = false;
  TickEventLog log_;
};

}  // namespace skedola
