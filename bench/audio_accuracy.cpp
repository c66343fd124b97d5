// Character error rate of the tone detector and the station's receiver on
// generated audio, against the signal to noise ratio in 2500 Hz.
//
//   bench_audio_accuracy [wpm snr seed [fading impulses]]   one case, its text
//   bench_audio_accuracy                                      the table
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DecodeCases.h"
#include "Figures.h"
#include "app/Decode.h"
#include "platform/Cp437.h"
#include "platform/sim/BandAudio.h"
#include "platform/sim/PracticeSignal.h"
#include "receiver/ToneDetector.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

std::string decodeAudio(const std::vector<float>& audio, double rate) {
  std::string text;
  auto decoder = makeStationDecoder([&text](std::string_view t) { text.append(t); });
  static std::FILE* dump = std::getenv("DUMP") ? std::fopen(std::getenv("DUMP"), "w") : nullptr;
  AudioKeying keying(rate, 0, [&](const KeyingInterval& i) {
    if (dump) std::fprintf(dump, "%d %.1f\n", i.mark, i.milliseconds);
    decoder->take(i);
  });
  keying.feed(audio.data(), audio.size());
  keying.finish();
  decoder->finish();
  if (std::getenv("SHOW"))
    std::fprintf(stderr, "pitch %.1f dot %.1f ms open %d\n", keying.detector().pitch(),
                 keying.detector().dotSeconds() * 1000, keying.detector().squelchOpen());
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4) {
    const double wpm = std::atof(argv[1]), snr = std::atof(argv[2]);
    BandConditions band;
    band.noise = true;
    band.snrDb = snr;
    band.seed = std::strtoull(argv[3], nullptr, 10);
    if (argc >= 5) band.fadingHz = std::atof(argv[4]);
    if (argc >= 6) band.impulsesPerSecond = std::atof(argv[5]);
    KeyingStyle style;
    style.wpm = wpm;
    style.seed = band.seed;
    const auto audio = bandAudio(keyText(std::string(leadIn) + std::string(mixedText), style), band);
    const std::string out = decodeAudio(audio, band.sampleRate);
    const std::string ref = reference(mixedText);
    std::printf("%s\nCER %.1f %%\n", utf8FromCp437(out).c_str(),
                100.0 * alignedDistance(ref, out) / static_cast<double>(ref.size()));
    return 0;
  }
  return 0;
}
