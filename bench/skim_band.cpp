// Writes a made-up busy band for the skimmer: a WAV file (mono audio, or
// two-channel 16-bit I/Q) or raw I/Q, and beside it FILE.truth: one line
// per station, "<freq Hz>\t<snr dB>\t<wpm>\t<call>\t<text keyed>".
//
//   bench_skim_band OUT COUNT [audio|iq] RATE SECONDS SEED [LOW HIGH SPACING MINSNR MAXSNR] [cf32|cs16|cu8]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/sim/BandAudio.h"
#include "platform/sim/SkimBand.h"

using namespace skedola;

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr,
                 "usage: %s OUT COUNT audio|iq RATE SECONDS SEED [LOW HIGH SPACING MINSNR MAXSNR] [FORMAT]\n",
                 argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const std::size_t count = std::strtoul(argv[2], nullptr, 10);
  BandSetup setup;
  setup.iq = std::string(argv[3]) == "iq";
  setup.sampleRate = std::atof(argv[4]);
  setup.seconds = std::atof(argv[5]);
  setup.seed = std::strtoull(argv[6], nullptr, 10);
  double low = setup.iq ? -setup.sampleRate * 0.45 : 300, high = setup.iq ? setup.sampleRate * 0.45 : 2700;
  double spacing = 100, minSnr = 3, maxSnr = 25;
  if (argc >= 12) {
    low = std::atof(argv[7]);
    high = std::atof(argv[8]);
    spacing = std::atof(argv[9]);
    minSnr = std::atof(argv[10]);
    maxSnr = std::atof(argv[11]);
  }
  const std::string format = argc >= 13 ? argv[12] : "wav";
  const auto stations = planBand(count, low, high, spacing, minSnr, maxSnr, setup.seed);
  std::string bytes;
  if (setup.iq) {
    setup.noiseRms = 0.003;
    const auto iq = renderBandIq(stations, setup);
    bytes = format == "wav" ? iqWav16Bytes(iq, setup.sampleRate) : rawIqBytes(iq, format);
  } else {
    setup.noiseRms = 0.02;
    bytes = wav16Bytes(renderBandAudio(stations, setup), setup.sampleRate);
  }
  std::ofstream(out, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream truth(out + ".truth");
  for (const BandStation& s : stations)
    truth << s.frequencyHz << '\t' << s.snrDb << '\t' << s.wpm << '\t' << s.call << '\t'
          << bandText(s, setup.seconds) << '\n';
  return 0;
}
