// The side tone of the interactive station: the sound device when there is
// one, and the WAV file of --sidetone-wav, both following the keyer.
#include <atomic>
#include <memory>
#include <string>

#include "app/Hooks.h"
#include "files/Settings.h"
#include "platform/Pc.h"
#include "platform/WavWriter.h"
#include "platform/linux/SideTone.h"

namespace skedola {

namespace {

// The sound device is opened only when the station starts the side tone,
// so that "sidetone off" or a volume of 0 leaves it alone. The tick and a
// stop on a signal may call in meanwhile: the device is published whole.
class SideToneSpeakers final : public Speaker {
 public:
  explicit SideToneSpeakers(std::unique_ptr<WavWriter> wav) : wav_(std::move(wav)) {}
  ~SideToneSpeakers() override { delete live_.load(); }
  SideToneSpeakers(const SideToneSpeakers&) = delete;
  SideToneSpeakers& operator=(const SideToneSpeakers&) = delete;

  void speakerTone(unsigned hz) override {
    if (PortAudioSideTone* live = live_.load()) live->speakerTone(hz);
    if (wav_) wav_->speakerTone(hz);
  }
  void speakerOff() override {
    if (PortAudioSideTone* live = live_.load()) live->speakerOff();
    if (wav_) wav_->speakerOff();
  }
  void speakerVolume(unsigned percent) override {
    volume_ = percent;
    if (PortAudioSideTone* live = live_.load()) live->speakerVolume(percent);
    if (wav_) wav_->speakerVolume(percent);
  }
  std::string speakerStart() override {
    if (!live_.load()) {
      auto live = std::make_unique<PortAudioSideTone>();
      live->speakerVolume(volume_);
      live_.store(live.release());
    }
    return live_.load()->fault();
  }
  bool endRecording(std::string& error) override { return !wav_ || wav_->close(error); }

 private:
  std::atomic<PortAudioSideTone*> live_{nullptr};
  unsigned volume_ = 100;
  std::unique_ptr<WavWriter> wav_;
};

}  // namespace

std::unique_ptr<Speaker> makeSideTone(Timer& timer, const Options& options, std::string& error) {
  std::unique_ptr<WavWriter> wav;
  if (!options.sidetoneWav.empty()) {
    wav = WavWriter::open(options.sidetoneWav, timer, error);
    if (!wav) return nullptr;
  }
  return std::make_unique<SideToneSpeakers>(std::move(wav));
}

void overrideSettings(const Options& options, bool soundSource) {
  // A sound source is one the station never had: its noise and hand keying
  // are read best by the adaptive decoder. The serial line keeps the classic
  // one; the command line, the file and Alt-D still choose.
  if (soundSource) setRunDefault("decoder", "adaptive");
  if (options.txSpeed) overrideSetting("tx-speed", std::to_string(*options.txSpeed));
  for (const auto& [name, value] : options.settings) overrideSetting(name, value);
  if (options.adaptiveDecoder) overrideSetting("decoder", *options.adaptiveDecoder ? "adaptive" : "classic");
}

std::unique_ptr<Speaker> makeSideTone(Timer& timer, const Options& options) {
  std::string error;
  std::unique_ptr<Speaker> speaker = makeSideTone(timer, options, error);
  if (!speaker) throw FatalError(error);
  return speaker;
}

}  // namespace skedola
