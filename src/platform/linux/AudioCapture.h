// The receiver's audio from a sound card (PortAudio), at the device's own
// rate. The audio callback only copies samples into a lock-free ring and
// never waits; the listener takes them out without waiting either.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/SampleStream.h"

namespace skedola {

struct AudioInputDevice {
  int number = 0;  // as --list-audio shows it and --rx-audio takes it
  std::string name;
  int channels = 0;
  double defaultRate = 0;
  bool isDefault = false;
};

// The input devices the sound system offers; empty with `error` when it
// did not start.
std::vector<AudioInputDevice> listAudioInputs(std::string& error);

class AudioCapture final : public SampleStream {
 public:
  // `device`: empty for the default input, a number of the list, or a part
  // of a name (the first device whose name holds it, ignoring case). Null
  // with `error` when no such device is there or it does not open.
  static std::unique_ptr<AudioCapture> open(const std::string& device, std::string& error);
  ~AudioCapture() override;
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  double sampleRate() const override { return rate_; }
  std::size_t read(float* out, std::size_t max) override;
  bool running() override;
  std::string lostReason() override;
  const std::string& deviceName() const { return name_; }
  // The frames the callback is handed at a time at `rate`: the capture's
  // share of the time from the sound to the line.
  static std::size_t framesPerBuffer(double rate);

  struct Ring;

 private:
  AudioCapture() = default;
  double rate_ = 0;
  std::string name_;
  void* stream_ = nullptr;
  std::unique_ptr<Ring> ring_;
  // The listener's watch on the callback: samples still coming.
  std::uint64_t seenWritten_ = 0;
  std::chrono::steady_clock::time_point seenAt_{};
  // Set by the listener (the tick), read by the foreground that tells why.
  std::atomic<bool> stopped_{false}, silent_{false};
  bool watching_ = false;
};

}  // namespace skedola
