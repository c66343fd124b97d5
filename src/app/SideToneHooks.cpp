// The side tone of the interactive station: the sound device when there is
// one, and the WAV file of --sidetone-wav, both following the keyer.
#include <memory>
#include <string>

#include "app/Hooks.h"
#include "files/Settings.h"
#include "platform/Pc.h"
#include "platform/WavWriter.h"
#include "platform/linux/SideTone.h"

namespace skedola {

namespace {

class SideToneSpeakers final : public Speaker {
 public:
  SideToneSpeakers(std::unique_ptr<PortAudioSideTone> live, std::unique_ptr<WavWriter> wav)
      : live_(std::move(live)), wav_(std::move(wav)) {}
  void speakerTone(unsigned hz) override {
    if (live_) live_->speakerTone(hz);
    if (wav_) wav_->speakerTone(hz);
  }
  void speakerOff() override {
    if (live_) live_->speakerOff();
    if (wav_) wav_->speakerOff();
  }
  void speakerVolume(unsigned percent) override {
    if (live_) live_->speakerVolume(percent);
    if (wav_) wav_->speakerVolume(percent);
  }
  // Without a live tone asked for (--no-sidetone) there is nothing to miss.
  std::string speakerFault() override { return live_ ? live_->speakerFault() : std::string(); }
  bool endRecording(std::string& error) override { return !wav_ || wav_->close(error); }

 private:
  std::unique_ptr<PortAudioSideTone> live_;
  std::unique_ptr<WavWriter> wav_;
};

}  // namespace

std::unique_ptr<Speaker> makeSideTone(Timer& timer, const Options& options, std::string& error) {
  std::unique_ptr<WavWriter> wav;
  if (!options.sidetoneWav.empty()) {
    wav = WavWriter::open(options.sidetoneWav, timer, error);
    if (!wav) return nullptr;
  }
  // The sound device is left alone when the command line asks for no side tone.
  std::unique_ptr<PortAudioSideTone> live;
  if (!options.noSidetone) live = std::make_unique<PortAudioSideTone>();
  return std::make_unique<SideToneSpeakers>(std::move(live), std::move(wav));
}

void overrideSettings(const Options& options) {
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
