/*
 * Plays a mono tone whose pitch and volume can change while it sounds. The constructor goes from
 * library to device to running stream; the first step that fails leaves its reason in fault_ and
 * stream_ null. Once the stream runs, the callback alone advances the ToneShaper, until the
 * destructor stops it.
 */
#include "platform/linux/SideTone.h"

#include "platform/WavWriter.h"
#include "platform/linux/PortAudioLib.h"
#include "platform/linux/QuietStderr.h"

namespace skedola {

namespace {

constexpr double outputRate = 48000;
constexpr unsigned long framesPerBuffer = 128;  // 2.7 ms: finer than a tick
constexpr float fullLevel = 0.4f;

}  // namespace

struct PortAudioSideTone::Voice {
  const std::atomic<unsigned>* hz = nullptr;
  const std::atomic<unsigned>* volume = nullptr;
  ToneShaper tone{outputRate};
  // The hz last given to the gate; 0 matches the silent start.
  unsigned shown = 0;
};

namespace {

int fill(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
         PaStreamCallbackFlags, void* user) {
  auto* voice = static_cast<PortAudioSideTone::Voice*>(user);
  const unsigned hz = voice->hz->load(std::memory_order_relaxed);
  // The gate is told of changes only, at the start of a buffer; a steady tone runs on across
  // buffers.
  if (hz != voice->shown) {
    voice->tone.gate(hz != 0, speakerFrequency(hz));
    voice->shown = hz;
  }
  // One level for the whole buffer: volume 50 gives 0.4 * 50 / 100 = 0.2.
  const float level = fullLevel * static_cast<float>(voice->volume->load(std::memory_order_relaxed)) / 100.0f;
  auto* out = static_cast<float*>(output);
  for (unsigned long i = 0; i < frames; ++i) out[i] = level * voice->tone.next();
  return paContinue;
}

}  // namespace

PortAudioSideTone::PortAudioSideTone() : voice_(std::make_unique<Voice>()) {
  voice_->hz = &hz_;
  voice_->volume = &volume_;
  if (!loadPortAudio(fault_)) return;
  QuietStderr quiet;
  if (PaError e = Pa_Initialize(); e != paNoError) {
    fault_ = std::string("the sound system did not start (") + Pa_GetErrorText(e) + ")";
    return;
  }
  // Set before the device is looked for, so that the destructor calls Pa_Terminate after a later
  // failure too.
  initialised_ = true;
  PaStream* stream = nullptr;
  if (Pa_GetDefaultOutputDevice() == paNoDevice) {
    fault_ = "no sound device was found";
    return;
  }
  if (PaError e =
          Pa_OpenDefaultStream(&stream, 0, 1, paFloat32, outputRate, framesPerBuffer, &fill, voice_.get());
      e != paNoError) {
    fault_ = std::string("the sound device did not open (") + Pa_GetErrorText(e) + ")";
    return;
  }
  if (PaError e = Pa_StartStream(stream); e != paNoError) {
    fault_ = std::string("the sound device did not start (") + Pa_GetErrorText(e) + ")";
    // stream_ is still null, so the destructor would not close this one.
    Pa_CloseStream(stream);
    return;
  }
  stream_ = stream;
}

PortAudioSideTone::~PortAudioSideTone() {
  QuietStderr quiet;
  if (stream_) {
    auto* stream = static_cast<PaStream*>(stream_);
    // The callback must have ended before voice_ and the atomics it points to are destroyed.
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
  }
  if (initialised_) Pa_Terminate();
}

}  // namespace skedola
