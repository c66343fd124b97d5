// The live side tone through the sound system (PortAudio). The keyer's tick
// sets the gate; the audio callback reads it through atomics and shapes the
// tone, so neither ever waits for the other. Without a sound device the
// station runs silent.
#pragma once

#include <atomic>
#include <memory>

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
  // A sound device was found and the tone stream runs.
  bool playing() const { return stream_ != nullptr; }

  struct Voice;  // the callback's own state

 private:
  std::atomic<unsigned> hz_{0};
  void* stream_ = nullptr;
  bool initialised_ = false;
  std::unique_ptr<Voice> voice_;
};

}  // namespace skedola
