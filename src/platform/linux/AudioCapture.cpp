/*
 * Captures one channel of float samples from a PortAudio input device and hands them to a polling
 * listener. open() starts a PortAudio session, picks a device, opens and starts a stream, and
 * passes the ring to the callback as its user pointer. From then on capture() fills the ring on
 * PortAudio's side while read() empties it on the listener's. running() judges the stream by the
 * finished flag and by whether the written count still grows, and lostReason() words the outcome.
 * The ring also owns the session, so PortAudio stays up as long as the ring lives.
 */
#include "platform/linux/AudioCapture.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/linux/PortAudioLib.h"
#include "platform/linux/QuietStderr.h"

namespace skedola {

namespace {

// A second of audio at the highest rate: far more than the listener ever
// leaves waiting between two ticks.
constexpr std::size_t ringSize = 1u << 17;
// No sample for this long from a running stream: the device is gone.
constexpr auto silentDeviceLimit = std::chrono::milliseconds(2000);

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// PortAudio started and stopped with the object.
class PortAudioSession {
 public:
  PortAudioSession() {
    // After a failed load no PortAudio function may be called. error_ then still holds paNoError,
    // which is why ok() looks at both fields.
    if (!loadPortAudio(loadError_)) return;
    QuietStderr quiet;
    error_ = Pa_Initialize();
  }
  ~PortAudioSession() {
    // Pa_Terminate must only match a Pa_Initialize that succeeded.
    if (ok()) Pa_Terminate();
  }
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;
  bool ok() const { return loadError_.empty() && error_ == paNoError; }
  std::string why() const {
    if (!loadError_.empty()) return loadError_;
    return std::string("the sound system did not start (") + Pa_GetErrorText(error_) + ")";
  }

 private:
  std::string loadError_;
  PaError error_ = paNoError;
};

std::vector<AudioInputDevice> inputs() {
  std::vector<AudioInputDevice> found;
  // A negative count is PortAudio's error code; the loop then does not run and the list is empty.
  const PaDeviceIndex count = Pa_GetDeviceCount();
  const PaDeviceIndex fallback = Pa_GetDefaultInputDevice();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxInputChannels < 1) continue;
    // The number is PortAudio's own index, so the list has gaps where output-only devices were
    // skipped.
    found.push_back({static_cast<int>(i), info->name ? info->name : "", info->maxInputChannels,
                     info->defaultSampleRate, i == fallback});
  }
  return found;
}

}  // namespace

// One writer (the callback), one reader (the listener): the positions are
// the only shared state, each written by one side.
struct AudioCapture::Ring {
  std::vector<float> samples = std::vector<float>(ringSize);
  std::atomic<std::uint64_t> written{0}, taken{0};
  std::atomic<bool> finished{false};
  // Declared last and so destroyed first: PortAudio is shut down while the samples and counters
  // still exist.
  std::unique_ptr<PortAudioSession> session;
};

namespace {

int capture(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
            PaStreamCallbackFlags, void* user) {
  auto* ring = static_cast<AudioCapture::Ring*>(user);
  // Without input the written count stays put, so running() sees this as silence.
  if (!input) return paContinue;
  const auto* in = static_cast<const float*>(input);
  std::uint64_t w = ring->written.load(std::memory_order_relaxed);
  // Pairs with the release store in read(): slots counted as taken have been copied out and may be
  // overwritten. As n never exceeds the room, w - t stays within ringSize and the subtraction
  // below cannot wrap.
  const std::uint64_t t = ring->taken.load(std::memory_order_acquire);
  // A listener that fell a whole ring behind loses the oldest audio, not
  // the newest: the newest is what the line must show.
  const std::uint64_t room = ringSize - (w - t);
  const unsigned long n = static_cast<unsigned long>(std::min<std::uint64_t>(frames, room));
  // Positions only grow and are reduced to a slot here: with w = 131070 and n = 4 the slots are
  // 131070, 131071, 0 and 1.
  for (unsigned long i = 0; i < n; ++i) ring->samples[(w + i) % ringSize] = in[i];
  // Stored after the samples, with release, so that a reader who sees the new count also sees the
  // data.
  ring->written.store(w + n, std::memory_order_release);
  return paContinue;
}

void finishedStream(void* user) { static_cast<AudioCapture::Ring*>(user)->finished.store(true); }

}  // namespace

std::vector<AudioInputDevice> listAudioInputs(std::string& error) {
  PortAudioSession session;
  if (!session.ok()) {
    error = session.why();
    return {};
  }
  QuietStderr quiet;
  // The entries hold copies of the names, so they outlive the session that ends here.
  return inputs();
}

std::unique_ptr<AudioCapture> AudioCapture::open(const std::string& device, std::string& error) {
  auto ring = std::make_unique<Ring>();
  ring->session = std::make_unique<PortAudioSession>();
  if (!ring->session->ok()) {
    error = ring->session->why();
    return nullptr;
  }
  QuietStderr quiet;
  const std::vector<AudioInputDevice> all = inputs();
  const AudioInputDevice* chosen = nullptr;
  int number = 0;
  const auto [end, ec] = std::from_chars(device.data(), device.data() + device.size(), number);
  // Only a text that is a number to its last character counts as one: "2" selects device 2, while
  // "2i2" is searched for in the names.
  const bool byNumber = !device.empty() && ec == std::errc() && end == device.data() + device.size();
  for (const AudioInputDevice& d : all) {
    if (device.empty() ? d.isDefault
        : byNumber     ? d.number == number
                       : lower(d.name).find(lower(device)) != std::string::npos) {
      chosen = &d;
      break;
    }
  }
  if (!chosen) {
    if (all.empty()) {
      error = "no sound input device was found (--list-audio lists them)";
    } else if (device.empty()) {
      error =
          "the sound system has no default input device; name one with --rx-audio DEVICE (--list-audio lists "
          "them)";
    } else {
      error = "no sound input device '" + device + "' (--list-audio lists them)";
    }
    return nullptr;
  }
  PaStreamParameters in{};
  in.device = chosen->number;
  in.channelCount = 1;
  in.sampleFormat = paFloat32;
  in.suggestedLatency = Pa_GetDeviceInfo(chosen->number)->defaultLowInputLatency;
  PaStream* stream = nullptr;
  // The callback keeps this raw pointer; moving the unique_ptr into the object later does not move
  // the Ring itself.
  if (PaError e = Pa_OpenStream(&stream, &in, nullptr, chosen->defaultRate,
                                static_cast<unsigned long>(framesPerBuffer(chosen->defaultRate)), paClipOff,
                                &capture, ring.get());
      e != paNoError) {
    error = "the sound input '" + chosen->name + "' did not open (" + Pa_GetErrorText(e) + ")";
    return nullptr;
  }
  // PortAudio takes this callback only while the stream is stopped, hence before the start.
  Pa_SetStreamFinishedCallback(stream, &finishedStream);
  if (PaError e = Pa_StartStream(stream); e != paNoError) {
    error = "the sound input '" + chosen->name + "' did not start (" + Pa_GetErrorText(e) + ")";
    Pa_CloseStream(stream);
    return nullptr;
  }
  std::unique_ptr<AudioCapture> capture(new AudioCapture());
  // The rate the stream really runs at may differ a little from the one asked for.
  capture->rate_ = Pa_GetStreamInfo(stream) ? Pa_GetStreamInfo(stream)->sampleRate : chosen->defaultRate;
  capture->name_ = chosen->name;
  capture->stream_ = stream;
  capture->ring_ = std::move(ring);
  capture->seenAt_ = std::chrono::steady_clock::now();
  return capture;
}

std::size_t AudioCapture::framesPerBuffer(double rate) {
  // A millisecond and a third (64 frames at 48 kHz): a fixed count of frames
  // would be 16 ms at 8 kHz, late and coarse for the line.
  return std::max<std::size_t>(8, static_cast<std::size_t>(std::lround(rate / 750)));
}

AudioCapture::~AudioCapture() {
  QuietStderr quiet;
  if (stream_) {
    auto* stream = static_cast<PaStream*>(stream_);
    // The stream must be closed before the members go: the callback writes to ring_, and the
    // session inside it terminates PortAudio.
    Pa_AbortStream(stream);
    Pa_CloseStream(stream);
  }
}

std::size_t AudioCapture::read(float* out, std::size_t max) {
  Ring& r = *ring_;
  const std::uint64_t w = r.written.load(std::memory_order_acquire);
  const std::uint64_t t = r.taken.load(std::memory_order_relaxed);
  // Takes what is there, down to 0 samples when the ring is empty.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(w - t, max));
  for (std::size_t i = 0; i < n; ++i) out[i] = r.samples[(t + i) % ringSize];
  r.taken.store(t + n, std::memory_order_release);
  return n;
}

bool AudioCapture::running() {
  // Both verdicts are final: sound that comes back later does not revive the capture.
  if (stopped_ || silent_) return false;
  if (ring_->finished.load()) {
    stopped_ = true;
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t w = ring_->written.load(std::memory_order_acquire);
  // The watch starts with the listener: before it the ring may have filled
  // up and stopped taking samples.
  if (!watching_) {
    watching_ = true;
    seenAt_ = now;
  }
  // A full ring also stops the count, so the listener has to keep calling read() between these
  // checks.
  if (w != seenWritten_) {
    seenWritten_ = w;
    seenAt_ = now;
  } else if (now - seenAt_ > silentDeviceLimit) {
    silent_ = true;
  }
  return !silent_;
}

std::string AudioCapture::lostReason() {
  if (stopped_) return "the sound input " + name_ + " stopped";
  if (silent_) return "the sound input " + name_ + " gives no more sound";
  return {};
}

}  // namespace skedola
