// The live side tone through the sound system (PortAudio). The keyer's tick
// sets the gate; the audio callback reads it through atomics and shapes the
// tone, so neither ever waits for the other. Without a sound device the
// station runs silent.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/Machine.h"

namespace skedola {

class PortAudioSideTone final : public Speaker {
 public:
  PortAudioSideTone();
  ~PortAudioSideTone() override;
  PortAudioSideTone(const PortAudioSideTone&) = delete;
  PortAudioSideTone& operator=(const PortAudioSideTone&) = delete;

  void speakerTone(unsigned hz) override { hz_.store(hz, std::memory_order_relaxed); }
  void speakerOff() override { hz_.store(0, std::memory_order_relaxed); }
  void speakerVolume(unsigned percent) override {
    volume_.store(percent > 100 ? 100 : percent, std::memory_order_relaxed);
  }
  // Why there is no stream, empty when it plays.
  const std::string& fault() const { return fault_; }
  // A sound device was found and the tone stream runs.
  bool playing() const { return stream_ != nullptr; }

  struct Voice;  // the callback's own state

 private:
  std::atomic<unsigned> hz_{0};
  std::atomic<unsigned> volume_{100};
  std::string fault_;  // why there is no stream
  void* stream_ = nullptr;
  bool initialised_ = false;
  std::unique_ptr<Voice> voice_;
};

}  // namespace skedola
