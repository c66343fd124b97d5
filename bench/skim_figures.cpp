// The skimmer on generated bands (platform/sim/SkimBand): per-signal CER
// against the same signal decoded alone by --decode --decoder adaptive
// --pitch F, two signals 50 Hz apart, a weak one beside a strong one,
// noise alone, a carrier and a +30 dB signal's clicks; then the CPU against
// the number of signals in 192 kHz I/Q, the memory a channel holds and the
// peak RSS of --skim with 1000 signals.
//
//   bench_skim_figures            everything (some four minutes)
//   bench_skim_figures quick      shorter files
//   bench_skim_figures scale      the CPU and memory figures alone
//   bench_skim_figures latency    the latency figures alone
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Figures.h"
#include "platform/sim/BandAudio.h"
#include "platform/sim/SkimBand.h"
#include "skimmer/Skimmer.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

namespace fs = std::filesystem;

struct Collected final : SkimListener {
  void transmission(const SkimTransmission& t) override { lines.push_back(t); }
  std::vector<SkimTransmission> lines;
  std::string textNear(double hz) const {
    std::string out;
    for (const auto& t : lines)
      if (std::abs(t.frequencyHz - hz) <= 15) out += (out.empty() ? "" : " ") + t.text;
    return out;
  }
};

double cer(const std::string& truth, const std::string& got) {
  std::vector<std::size_t> row(got.size() + 1);
  for (std::size_t j = 0; j <= got.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= truth.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= got.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (truth[i - 1] == got[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return truth.empty() ? 0 : static_cast<double>(row[got.size()]) / static_cast<double>(truth.size());
}

double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Collected skimAudio(const std::vector<BandStation>& stations, const BandSetup& setup) {
  Collected out;
  Skimmer skimmer(setup.sampleRate, false, &out);
  const auto samples = renderBandAudio(stations, setup);
  skimmer.feed(samples.data(), samples.size());
  skimmer.finish();
  return out;
}

BandStation station(const std::string& call, double hz, double wpm, double snr, std::uint64_t seed) {
  BandStation s;
  s.call = call;
  s.frequencyHz = hz;
  s.wpm = wpm;
  s.snrDb = snr;
  s.seed = seed;
  s.overs = {"CQ CQ DE " + call + " " + call + " K", "TEST " + call + " 5NN 14", "TU " + call + " TEST"};
  return s;
}

// The same signal alone, with the same noise, through --decode.
double aloneCer(const BandStation& s, const BandSetup& setup, const fs::path& dir) {
  const fs::path wav = dir / "alone.wav";
  std::string error;
  writeWav16(wav.string(), renderBandAudio({s}, setup), setup.sampleRate, error);
  std::string out;
  runPeer(stationBinary().string() + " --decode " + wav.string() + " --decoder adaptive --pitch " +
              std::to_string(static_cast<int>(std::lround(s.frequencyHz))),
          &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return cer(bandText(s, setup.seconds), out);
}

void accuracy(bool quick, const fs::path& dir) {
  BandSetup setup;
  setup.seconds = quick ? 40 : 90;
  setup.noiseRms = 0.02;
  // Twenty stations in 300..2700 Hz, +3..+20 dB, 14..40 wpm.
  auto band = planBand(20, 300, 2700, 120, 3, 20, 11);
  for (auto& s : band) s.overs.push_back("TEST " + s.call + " 5NN 14");
  const Collected got = skimAudio(band, setup);
  double worst = 0, worstAlone = 0, worstDiff = -1, sum = 0;
  for (const auto& s : band) {
    const double skim = cer(bandText(s, setup.seconds), got.textNear(s.frequencyHz));
    const double alone = aloneCer(s, setup, dir);
    std::printf("%7.1f Hz %5.1f dB %4.1f wpm  skim %5.1f %%  alone %5.1f %%  %s\n", s.frequencyHz, s.snrDb,
                s.wpm, 100 * skim, 100 * alone, s.call.c_str());
    worst = std::max(worst, skim);
    worstAlone = std::max(worstAlone, alone);
    worstDiff = std::max(worstDiff, skim - alone);
    sum += skim;
  }
  figure("skimmer, 20 signals +3..+20 dB 14..40 wpm in 300..2700 Hz audio: CER mean / worst",
         format("%.2f / %.2f %%", 100 * sum / band.size(), 100 * worst),
         against("worst <= 2 %", worst <= 0.02));
  figure("skimmer against each signal alone (--decode --decoder adaptive --pitch F): worst difference",
         format("%+.2f points (alone: worst %.2f %%)", 100 * worstDiff, 100 * worstAlone),
         against("<= +1 point", worstDiff <= 0.01));

  const std::vector<BandStation> pair = {station("QA1BC", 700, 25, 10, 1), station("QE2XY", 750, 30, 10, 2)};
  const Collected p = skimAudio(pair, setup);
  const double a = cer(bandText(pair[0], setup.seconds), p.textNear(700));
  const double b = cer(bandText(pair[1], setup.seconds), p.textNear(750));
  figure("two signals 50 Hz apart at +10 dB: CER of each", format("%.2f / %.2f %%", 100 * a, 100 * b),
         against("both <= 2 %", a <= 0.02 && b <= 0.02));

  const std::vector<BandStation> weak = {station("QK3LM", 800, 26, 25, 3), station("QR4TT", 950, 22, 5, 4)};
  const Collected w = skimAudio(weak, setup);
  const double c = cer(bandText(weak[1], setup.seconds), w.textNear(950));
  figure("a signal 20 dB under a neighbour 150 Hz away (+5 dB beside +25 dB): CER",
         format("%.2f %%", 100 * c), against("<= 3 %", c <= 0.03));

  BandSetup noise = setup;
  noise.seconds = quick ? 60 : 600;
  const Collected n = skimAudio({}, noise);
  std::size_t chars = 0, most = 0;
  for (const auto& t : n.lines) {
    chars += t.text.size();
    most = std::max(most, t.text.size());
  }
  figure(format("noise alone, %.0f s of 8 kHz audio: characters printed (most on one line)", noise.seconds),
         format("%zu (%zu)", chars, most), against("no channel > 5", most <= 5));

  BandStation carrier = station("", 1500, 20, 20, 8);
  carrier.steady = true;
  BandStation loud = station("QZ9ZZ", 700, 28, 30, 9);
  loud.edgeSeconds = 0.001;
  const Collected cl = skimAudio({carrier, loud}, setup);
  std::size_t falseLines = 0;
  for (const auto& t : cl.lines)
    if (std::abs(t.frequencyHz - 700) > 15) ++falseLines;
  figure("a steady carrier and a +30 dB signal keyed with 1 ms edges: lines of other channels",
         format("%zu", falseLines), against("0", falseLines == 0));
}

void scale(bool quick, const fs::path& dir) {
  BandSetup setup;
  setup.iq = true;
  setup.sampleRate = 192000;
  setup.seconds = quick ? 10 : 30;
  setup.noiseRms = 0.003;
  for (std::size_t count : {10, 100, 500, 1000}) {
    const auto band =
        planBand(count, -90000, 90000, 180000.0 / static_cast<double>(count), 3, 25, 21 + count);
    const auto iq = renderBandIq(band, setup);
    Collected got;
    const std::size_t before = mallinfo2().uordblks;
    Skimmer skimmer(setup.sampleRate, true, &got);
    const std::size_t empty = mallinfo2().uordblks;
    std::size_t peakOpen = 0, peakHeap = 0;
    const double start = cpuSeconds();
    constexpr std::size_t block = 4096;
    for (std::size_t i = 0; i < iq.size(); i += block) {
      skimmer.feed(iq.data() + i, std::min(block, iq.size() - i));
      if (skimmer.openChannels() > peakOpen) {
        peakOpen = skimmer.openChannels();
        peakHeap = mallinfo2().uordblks;
      }
    }
    skimmer.finish();
    const double cpu = cpuSeconds() - start;
    // Every station that keyed a whole over, read on its own frequency.
    std::size_t keyed = 0, clean = 0;
    double sum = 0;
    for (const auto& s : band) {
      const std::string truth = bandText(s, setup.seconds);
      if (truth.empty()) continue;
      const double e = cer(truth, got.textNear(s.frequencyHz));
      ++keyed;
      clean += e <= 0.02;
      if (e > 0.02 && count <= 100)
        std::printf("%9.1f Hz %5.1f dB %4.1f wpm %5.1f %%\n  sent: %s\n  read: %s\n", s.frequencyHz, s.snrDb,
                    s.wpm, 100 * e, truth.c_str(), got.textNear(s.frequencyHz).c_str());
      sum += e;
    }
    figure(format("skimmer, %zu signals +3..+25 dB in 192 kHz I/Q: CER mean, share at <= 2 %%", count),
           format("%.2f %%, %zu of %zu", 100 * sum / static_cast<double>(std::max<std::size_t>(1, keyed)),
                  clean, keyed),
           against("all <= 2 %", clean == keyed));
    figure(format("skimmer CPU, %zu signals in 192 kHz I/Q (one core)", count),
           format("%.3f s per s of signal = %.1f x faster than real time (%zu channels open)",
                  cpu / setup.seconds, setup.seconds / cpu, peakOpen),
           count == 500 ? against(">= 2 x real time", setup.seconds / cpu >= 2) : "");
    if (count == 1000) {
      figure("skimmer memory: the band itself (192 kHz), and each open channel",
             format("%.1f MB, %.1f kB a channel", static_cast<double>(empty - before) / 1e6,
                    static_cast<double>(peakHeap - empty) / 1e3 /
                        static_cast<double>(std::max<std::size_t>(1, peakOpen))));
      const fs::path file = dir / "band1000.cs16";
      const std::string bytes = rawIqBytes(iq, "cs16");
      std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      runPeer(stationBinary().string() + " --skim " + file.string() +
              " --iq-format cs16 --rate 192000 >/dev/null");
      rusage usage{};
      getrusage(RUSAGE_CHILDREN, &usage);
      figure("peak RSS of --skim, 1000 signals in 192 kHz I/Q", format("%.1f MB", usage.ru_maxrss / 1024.0));
    }
  }
}

// The ends of a channel's characters as its own edges give them: a mark's
// end followed by a space of more than two dots (told once the next mark
// begins; the last character has none).
struct Ends final : SkimEdgeListener {
  void edge(double seconds, bool mark) override {
    if (mark && lastEnd >= 0 && seconds - lastEnd > 2 * dot && (ends.empty() || ends.back() != lastEnd))
      ends.push_back(lastEnd);
    if (!mark) lastEnd = seconds;
  }
  void known(double) override {}
  double dot = 0.05, lastEnd = -1;
  std::vector<double> ends;
};

// How long after a character's end (in the audio) it appears in the live
// view's copy of a channel: the band fed at its own pace in blocks of 20 ms
// (as the sound card gives them), the channels' texts looked at after each
// block. The characters shown when the channel opens (read from its replay
// of the last seconds) are counted apart. The rest are matched in order to
// the ends of characters the channel's own edges give, at the offset that
// has none shown before its end: the latest such, so the figure is the
// least that fits.
void latency(const fs::path& dir) {
  (void)dir;
  BandSetup setup;
  setup.seconds = 60;
  setup.noiseRms = 0.02;
  for (double wpm : {18.0, 28.0, 38.0}) {
    BandStation s = station("QL" + std::to_string(static_cast<int>(wpm)) + "AT", 900, wpm, 10, 40);
    const auto samples = renderBandAudio({s}, setup);
    Skimmer skimmer(setup.sampleRate, false, nullptr);
    Ends ends;
    ends.dot = 1.2 / wpm;
    std::uint32_t followed = 0;
    std::size_t opening = 0;
    std::vector<double> shownAt;
    std::vector<Skimmer::ChannelView> views;
    std::string last;
    const auto block = static_cast<std::size_t>(setup.sampleRate / 50);
    for (std::size_t i = 0; i < samples.size(); i += block) {
      skimmer.feed(samples.data() + i, std::min(block, samples.size() - i));
      const double now = static_cast<double>(std::min(i + block, samples.size())) / setup.sampleRate;
      skimmer.channels(views);
      if (views.empty()) continue;
      const bool first = followed == 0;
      if (first) {
        followed = views.front().id;
        skimmer.follow(followed, &ends);
      }
      std::string text;
      for (const auto& v : views)
        if (v.id == followed) text = v.recent;
      if (text == last) continue;
      // recent holds the last 40: the new characters are those past the
      // longest overlap with the last look.
      std::size_t overlap = std::min(last.size(), text.size());
      while (overlap > 0 && last.compare(last.size() - overlap, overlap, text, 0, overlap) != 0) --overlap;
      for (std::size_t k = overlap; k < text.size(); ++k) {
        if (text[k] == ' ') continue;
        if (first) {
          ++opening;
        } else {
          shownAt.push_back(now);
        }
      }
      last = text;
    }
    std::vector<double> late;
    const auto& e = ends.ends;
    for (int c = 10; c >= -10 && late.empty(); --c) {
      std::vector<double> d;
      bool fits = true;
      for (std::size_t k = 0; k < shownAt.size(); ++k) {
        const long j = static_cast<long>(k) + c;
        if (j < 0 || j >= static_cast<long>(e.size())) continue;
        const double x = shownAt[k] - e[static_cast<std::size_t>(j)];
        if (x < 0) fits = false;
        d.push_back(x);
      }
      if (fits && d.size() + 12 >= shownAt.size()) late = d;
    }
    std::sort(late.begin(), late.end());
    const double p50 = late.empty() ? 0 : late[late.size() / 2];
    const double p99 = late.empty() ? 0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
    const double worst = late.empty() ? 0 : late.back();
    figure(
        format(
            "skimmer latency, %.0f wpm +10 dB audio: a character's end to the live view's copy, p50 / p99 / "
            "worst",
            wpm),
        format("%.2f / %.2f / %.2f s (%zu characters; %zu more shown as it opened)", p50, p99, worst,
               late.size(), opening),
        against("<= 1 s", !late.empty() && worst <= 1.0));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool quick = mode == "quick";
  const fs::path dir = fs::temp_directory_path() / ("skedola-skim-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  if (mode == "latency") {
    latency(dir);
    fs::remove_all(dir);
    return 0;
  }
  if (mode != "scale") accuracy(quick, dir);
  scale(quick, dir);
  latency(dir);
  fs::remove_all(dir);
  return 0;
}
