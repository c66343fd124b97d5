// The tone detector on generated audio (platform/sim/BandAudio: seeded CW at
// a given speed and tone, 5 ms raised-cosine edges, white Gaussian noise at
// an SNR in 2500 Hz, Rayleigh fading, clicks): character error rate against
// SNR for this station's two decoders, for multimon-ng (Debian, MORSE_CW,
// told the dot length) and for fldigi's CW decoder (Debian, played each file
// in real time, several at once: FldigiPeer.h) on the very same files, the
// noise-alone figure, the speed of the detector and the time from a key edge
// in the sound to the change of the line the station reads.
//
//   bench_audio_accuracy                    the whole table (about 15 minutes with fldigi)
//   bench_audio_accuracy quick [fldigi]     two SNRs, one seed; fldigi only when asked
//   bench_audio_accuracy latency            the sound-to-line figures alone
//   bench_audio_accuracy goals [noise|fading|neighbour|pitch|pause]
//                                           the goal cases on a text and seeds of their own
//   bench_audio_accuracy WPM SNR SEED [FADING_HZ [CLICKS_PER_S]] [fldigi]
//                                           one case: its texts and CER
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "DecodeCases.h"
#include "Figures.h"
#include "FldigiPeer.h"
#include "app/Decode.h"
#include "app/DecodeAdaptive.h"
#include "platform/Cp437.h"
#include "platform/linux/AudioCapture.h"
#include "platform/sim/BandAudio.h"
#include "platform/sim/PracticeSignal.h"
#include "receiver/ToneDetector.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

namespace fs = std::filesystem;

constexpr double rate = 8000;
constexpr int benchSeeds = 3;
// fldigis decoding at once: each hears its file in real time (two to three
// minutes at 20 wpm) and takes about a tenth of a core and 400 MB.
constexpr int fldigiInstances = 12;

struct Case {
  double wpm = 20, snr = 0, fading = 0, clicks = 0;
  int seed = 1;
};

std::vector<float> audioOf(const Case& c) {
  BandConditions band;
  band.sampleRate = rate;
  band.noise = true;
  band.snrDb = c.snr;
  band.fadingHz = c.fading;
  band.impulsesPerSecond = c.clicks;
  band.impulseAmplitude = 1.0;  // four times the tone's peak
  band.seed = static_cast<std::uint64_t>(c.seed) * 7919 + static_cast<std::uint64_t>(c.wpm);
  KeyingStyle style;
  style.wpm = c.wpm;
  style.jitter = 0.05;
  style.seed = static_cast<std::uint64_t>(c.seed);
  return bandAudio(keyText(std::string(leadIn) + std::string(mixedText), style), band);
}

// The line as the live station reads it: the capture hands the audio over
// in blocks (of the frames AudioCapture asks of PortAudio), and at each tick
// every block complete by then goes through the detector before the line is
// read. `read` is told each tick's time and the line.
template <typename Read>
void playLive(const std::vector<float>& audio, double sampleRate, ToneDetector& detector, Read read) {
  const std::size_t captureFrames = AudioCapture::framesPerBuffer(sampleRate);
  std::size_t fed = 0;
  for (std::uint64_t tick = 1;; ++tick) {
    const double now = static_cast<double>(tick) * tickMilliseconds / 1000;
    const std::size_t arrived =
        std::min(audio.size(), static_cast<std::size_t>(now * sampleRate) / captureFrames * captureFrames);
    if (arrived > fed) detector.feed(audio.data() + fed, arrived - fed);
    fed = arrived;
    read(now, detector.mark());
    if (fed == audio.size()) return;
  }
}

// The line read at each tick as a keying timeline, as the live receiver
// (the sampler or the adaptive receiver) meets it.
std::vector<KeyingInterval> liveLine(const std::vector<float>& audio) {
  ToneDetector detector(rate);
  std::vector<KeyingInterval> line;
  bool level = false;
  // Half a tick back, so that each change falls inside the tick that read
  // it, not on its boundary, when the decoder plays the timeline again.
  double since = tickMilliseconds / 2000, last = 0;
  playLive(audio, rate, detector, [&](double now, bool mark) {
    last = now;
    if (mark == level) return;
    line.push_back({level, (now - since) * 1000});
    level = mark;
    since = now;
  });
  line.push_back({level, (last - since) * 1000});
  if (level) line.push_back({false, 1000});
  return line;
}

// `live`: from the line read at the tick; otherwise from the detector's edge
// times (--decode, --replay).
std::string decodeAudio(const std::vector<float>& audio, bool adaptive, bool live = false) {
  std::string text;
  TextSink sink = [&text](std::string_view t) { text.append(t); };
  auto decoder = adaptive ? makeAdaptiveDecoder(sink) : makeStationDecoder(sink);
  if (live) {
    for (const KeyingInterval& i : liveLine(audio)) decoder->take(i);
  } else {
    AudioKeying keying(rate, 0, [&](const KeyingInterval& i) { decoder->take(i); });
    keying.feed(audio.data(), audio.size());
    keying.finish();
  }
  decoder->finish();
  return text;
}

// From each key edge of the text (after the lead-in) to the first change of
// the line to the same level, in seconds; an edge the line does not follow
// within 100 ms is missed.
struct Latency {
  double mean = 0, worst = 0;
  std::size_t edges = 0, missed = 0;
};

Latency latencyOf(const std::vector<double>& keyEdges, const std::vector<bool>& keyLevels,
                  const std::vector<std::pair<double, bool>>& lineChanges) {
  Latency l;
  double sum = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < keyEdges.size(); ++i) {
    while (j < lineChanges.size() && lineChanges[j].first < keyEdges[i]) ++j;
    std::size_t k = j;
    while (k < lineChanges.size() && lineChanges[k].second != keyLevels[i]) ++k;
    ++l.edges;
    if (k == lineChanges.size() || lineChanges[k].first - keyEdges[i] > 0.1) {
      ++l.missed;
      continue;
    }
    const double d = lineChanges[k].first - keyEdges[i];
    sum += d;
    l.worst = std::max(l.worst, d);
  }
  if (l.edges > l.missed) l.mean = sum / static_cast<double>(l.edges - l.missed);
  return l;
}

// The text keyed at `wpm` at 48 kHz (the rate of most sound cards), clean or
// at `snr`, and its key edges: the line read at each tick after the capture's
// blocks (`live`), or after every sample (the detector alone).
Latency measureLatency(double wpm, std::optional<double> snr, bool live) {
  constexpr double liveRate = 48000;
  KeyingStyle style;
  style.wpm = wpm;
  const std::vector<KeyingInterval> keying = keyText(std::string(leadIn) + std::string(mixedText), style);
  BandConditions band;
  band.sampleRate = liveRate;
  band.noise = snr.has_value();
  band.snrDb = snr.value_or(0);
  band.seed = 5;
  const std::vector<float> audio = bandAudio(keying, band);
  // The edges where bandAudio puts them: the first sample of each rise or fall.
  double leadInSeconds = band.leadSeconds;
  for (const KeyingInterval& k : keyText(std::string(leadIn), style)) leadInSeconds += k.milliseconds / 1000;
  std::vector<double> edges;
  std::vector<bool> levels;
  double t = band.leadSeconds;
  for (std::size_t i = 0; i + 1 < keying.size(); ++i) {
    t += keying[i].milliseconds / 1000;
    if (keying[i + 1].mark == keying[i].mark || t < leadInSeconds) continue;
    edges.push_back(std::floor(t * liveRate) / liveRate);
    levels.push_back(keying[i + 1].mark);
  }
  ToneDetector detector(liveRate);
  std::vector<std::pair<double, bool>> changes;
  bool level = false;
  auto note = [&](double now, bool mark) {
    if (mark != level) changes.push_back({now, mark});
    level = mark;
  };
  if (live) {
    playLive(audio, liveRate, detector, note);
  } else {
    for (std::size_t i = 0; i < audio.size(); ++i) {
      detector.feed(&audio[i], 1);
      note(static_cast<double>(i + 1) / liveRate, detector.mark());
    }
  }
  return latencyOf(edges, levels, changes);
}

bool haveMultimon() {
  return runPeer("command -v multimon-ng >/dev/null && command -v sox >/dev/null", nullptr) == 0;
}

// multimon-ng on the same samples, told the dot length; its text as the TEXT
// window would show it (blanks between words, prosigns as it prints them).
std::string multimon(const std::vector<float>& audio, double wpm, const fs::path& dir) {
  const fs::path wav = dir / "case.wav";
  std::string error;
  if (!writeWav16(wav.string(), audio, rate, error)) return "";
  const int dot = static_cast<int>(1200 / wpm + 0.5);
  std::string out;
  runPeer("sox -V1 '" + wav.string() +
              "' -t raw -r 22050 -e signed -b 16 -c 1 - | multimon-ng -q -t raw -a MORSE_CW -d " +
              std::to_string(dot) + " -g " + std::to_string(dot) + " -",
          &out);
  for (char& ch : out)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return out;
}

double cer(const std::string& out) {
  const std::string ref = reference(mixedText);
  return static_cast<double>(alignedDistance(ref, out)) / static_cast<double>(ref.size());
}

// A row of the table: its case and the mean over the seeds of each decoder.
struct Row {
  std::string label;
  Case c;
  double classic = 0, adaptive = 0, peer = 0;
  double liveClassic = 0, liveAdaptive = 0;  // from the line read at the tick
  std::vector<std::future<std::optional<std::string>>> fldigi;
};

void measure(Row& r, int seeds, bool peer, FldigiFarm* farm, const fs::path& dir) {
  Case c = r.c;
  for (int s = 1; s <= seeds; ++s) {
    c.seed = s;
    const std::vector<float> audio = audioOf(c);
    if (farm) {
      // Its own copy of the file: fldigi hears it later, in real time.
      const fs::path wav =
          dir / format("fldigi_%.0f_%.0f_%.1f_%.0f_%d.wav", c.wpm, c.snr, c.fading, c.clicks, s);
      std::string error;
      if (writeWav16(wav.string(), audio, rate, error)) {
        FldigiFarm::Job job;
        job.wav = wav.string();
        job.wpm = c.wpm;
        job.pitch = BandConditions{}.pitch;
        r.fldigi.push_back(farm->decode(job));
      }
    }
    r.classic += cer(decodeAudio(audio, false)) / seeds;
    r.adaptive += cer(decodeAudio(audio, true)) / seeds;
    r.liveClassic += cer(decodeAudio(audio, false, true)) / seeds;
    r.liveAdaptive += cer(decodeAudio(audio, true, true)) / seeds;
    if (peer) r.peer += cer(multimon(audio, c.wpm, dir)) / seeds;
  }
}

// fldigi's mean CER over the seeds; false when it gave no text for one.
// With SKEDOLA_FLDIGI_TEXTS naming a file, each text is added to it, to see
// what a figure is made of.
bool fldigiCer(Row& r, int seeds, double& mean) {
  if (r.fldigi.empty()) return false;
  double sum = 0;
  bool all = static_cast<int>(r.fldigi.size()) == seeds;
  const char* texts = std::getenv("SKEDOLA_FLDIGI_TEXTS");
  int seed = 0;
  for (auto& f : r.fldigi) {
    const std::optional<std::string> text = f.get();
    ++seed;
    if (text) sum += cer(fldigiTextAsShown(*text));
    all &= text.has_value();
    if (std::FILE* out = texts ? std::fopen(texts, "a") : nullptr) {
      std::fprintf(out, "%.0f wpm, SNR %s, seed %d: %s\n%s\n\n", r.c.wpm, r.label.c_str(), seed,
                   text ? format("CER %.1f %%", 100 * cer(fldigiTextAsShown(*text))).c_str() : "no text",
                   text ? text->c_str() : "");
      std::fclose(out);
    }
  }
  mean = sum / seeds;
  return all;
}

void latencyFigures() {
  // From a key edge in the sound to the change of the line: measured on the
  // live path (the capture's blocks, the line read at each tick), and on the
  // detector alone (the line read after every sample).
  for (const auto& [wpm, snr] :
       {std::pair<double, std::optional<double>>{20, std::nullopt}, {20, 10.0}, {30, 10.0}, {20, 0.0}}) {
    const Latency live = measureLatency(wpm, snr, true), alone = measureLatency(wpm, snr, false);
    const std::string name =
        format("audio: sound to line level, %.0f wpm, %s: live mean / worst (detector alone)", wpm,
               snr ? format("%+.0f dB", *snr).c_str() : "clean tone");
    std::string value = format("%.1f / %.1f ms (%.1f / %.1f ms)", 1000 * live.mean, 1000 * live.worst,
                               1000 * alone.mean, 1000 * alone.worst);
    if (live.missed > 0 || alone.missed > 0)
      value += format(", %zu and %zu of %zu edges missed", live.missed, alone.missed, live.edges);
    // The goal is for a signal well above the noise; at 0 dB the figure is told.
    figure(name, value,
           snr.value_or(99) >= 10 ? against("< 20 ms", live.worst < 0.02 && live.missed == 0) : "");
  }
}

std::string pct(double x) { return format("%.1f %%", 100 * x); }

// The CER-against-SNR curves of the table (white noise), one panel a
// speed, drawn by gnuplot (Debian's, bench/setup.sh) as an SVG at `path`
// from the figures just measured. False, and nothing drawn, without it.
struct Curve {
  double wpm, snr;
  double cer[6];  // classic, adaptive, both at the tick, multimon-ng, fldigi (<0: none)
};

bool plotCurves(const std::vector<Curve>& curves, const fs::path& path, const std::string& subtitle,
                const fs::path& dir) {
  if (runPeer("command -v gnuplot >/dev/null", nullptr) != 0) return false;
  const fs::path data = dir / "cer.dat", script = dir / "cer.gp";
  if (std::FILE* f = std::fopen(data.c_str(), "w")) {
    for (double wpm : {20.0, 30.0}) {
      std::fprintf(f,
                   "# %.0f wpm: SNR, classic, adaptive, classic at the tick, adaptive at the tick, "
                   "multimon-ng, fldigi (CER %%)\n",
                   wpm);
      for (const Curve& c : curves) {
        if (c.wpm != wpm) continue;
        std::fprintf(f, "%.0f", c.snr);
        // On a logarithmic scale a perfect copy stands at its floor.
        for (double x : c.cer) std::fprintf(f, x < 0 ? " NaN" : " %.2f", std::max(0.1, 100 * x));
        std::fprintf(f, "\n");
      }
      std::fprintf(f, "\n\n");
    }
    std::fclose(f);
  } else {
    return false;
  }
  if (std::FILE* f = std::fopen(script.c_str(), "w")) {
    std::fprintf(
        f,
        "set terminal svg size 960,440 dynamic font 'sans,11' background rgb 'white'\n"
        "set output '%s'\n"
        "set datafile missing 'NaN'\n"
        "set multiplot layout 1,2 title \"Character error rate against SNR in 2500 Hz, white noise\\n%s\"\n"
        "set logscale y\nset yrange [0.1:100]\nset xrange [-12.5:10.5]\nset grid\n"
        "set xlabel 'SNR (dB in 2500 Hz)'\nset ylabel 'CER (%%, 0.1 = none)'\n"
        "set key bottom left font 'sans,9'\n",
        path.c_str(), subtitle.c_str());
    for (int panel = 0; panel < 2; ++panel)
      std::fprintf(f,
                   "set title '%s wpm'\n"
                   "plot '%s' index %d using 1:3 with linespoints lw 2 title 'adaptive (edges: --decode)', "
                   "'' index %d using 1:2 with linespoints title 'classic (edges)', "
                   "'' index %d using 1:5 with linespoints dt 2 title 'adaptive, line at the tick', "
                   "'' index %d using 1:4 with linespoints dt 2 title 'classic, line at the tick', "
                   "'' index %d using 1:6 with linespoints title 'multimon-ng (dot given)', "
                   "'' index %d using 1:7 with linespoints title 'fldigi (speed given)'\n",
                   panel ? "30" : "20", data.c_str(), panel, panel, panel, panel, panel, panel);
    std::fprintf(f, "unset multiplot\n");
    std::fclose(f);
  } else {
    return false;
  }
  return runPeer("gnuplot '" + script.string() + "'", nullptr) == 0;
}

// The goals of the sound-card chain, on a text and seeds of their own (not
// those of the table above): a contest exchange and a ragchew with figures,
// seeds 101..110, each case its own file per seed.
constexpr std::string_view goalText =
    "TEST EI7M EI7M 5NN 014 TU QRZ? = R 599 023 <BK> GE OM UR 459 459 HR IN KOELN = NAME HANS = "
    "WX SUNNY 21C = RIG 5W ANT VERTICAL = 73 ES GUD DX <SK> DL4XY DE OK1ZZ 2 3 4 0 K";
constexpr std::string_view neighbourText = "CQ TEST DE OK1ZZ OK1ZZ TEST ";
constexpr int goalSeeds[] = {101, 102, 103, 104, 105, 106, 107, 108, 109, 110};

struct GoalCase {
  double wpm = 20, snr = -7, fading = 0;
  double pitch = 700, hint = 0, drift = 0;      // the tone, --pitch (0: none), its drift over the file
  double neighbourOffset = 0, neighbourDb = 0;  // a second station (offset 0: none)
  double pause = 0;                             // seconds of noise before the text
  double tail = 1;                              // and after it
};

std::vector<float> goalAudio(const GoalCase& g, int seed) {
  BandConditions band;
  band.sampleRate = rate;
  band.noise = true;
  band.snrDb = g.snr;
  band.fadingHz = g.fading;
  band.pitch = g.pitch;
  band.driftHz = g.drift;
  band.leadSeconds = 0.5 + g.pause;
  band.tailSeconds = g.tail;
  band.seed = static_cast<std::uint64_t>(seed) * 104729 + static_cast<std::uint64_t>(g.wpm);
  KeyingStyle style;
  style.wpm = g.wpm;
  style.jitter = 0.05;
  style.seed = static_cast<std::uint64_t>(seed);
  if (g.neighbourOffset != 0) {
    band.amplitude = 0.025;  // room under full scale for the neighbour
    KeyingStyle other;
    other.wpm = 26;
    other.jitter = 0.05;
    other.seed = static_cast<std::uint64_t>(seed) + 7;
    std::string text;
    while (text.size() < 12 * goalText.size() / 10) text += neighbourText;
    band.neighbour = keyText(text, other);
    band.neighbourPitch = g.pitch + g.neighbourOffset;
    band.neighbourDb = g.neighbourDb;
  }
  return bandAudio(keyText(std::string(leadIn) + std::string(goalText), style), band);
}

std::vector<KeyingInterval> edgesOf(const std::vector<float>& audio, double hint) {
  std::vector<KeyingInterval> line;
  AudioKeying keying(rate, hint, [&](const KeyingInterval& i) { line.push_back(i); });
  keying.feed(audio.data(), audio.size());
  keying.finish();
  return line;
}

// The classic decoder is the station's own, one at a time; the adaptive one
// is an object of its own.
std::string decodeLine(const std::vector<KeyingInterval>& line, bool adaptive) {
  std::string text;
  TextSink sink = [&text](std::string_view t) { text.append(t); };
  auto decoder = adaptive ? makeAdaptiveDecoder(sink) : makeStationDecoder(sink);
  for (const KeyingInterval& i : line) decoder->take(i);
  decoder->finish();
  return text;
}

double goalCer(const std::string& out) {
  const std::string ref = reference(goalText);
  return static_cast<double>(alignedDistance(ref, out)) / static_cast<double>(ref.size());
}

struct GoalRow {
  std::string name;
  GoalCase g;
  double mean[2] = {}, worst[2] = {};  // classic, adaptive
};

// Every case on every seed, a few at once (the machine is shared).
void runGoals(std::vector<GoalRow>& rows) {
  std::vector<std::pair<std::size_t, int>> jobs;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int seed : goalSeeds) jobs.push_back({r, seed});
  std::vector<std::array<double, 2>> got(jobs.size());
  std::vector<std::vector<KeyingInterval>> lines(jobs.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t j; (j = next++) < jobs.size();) {
      const GoalRow& row = rows[jobs[j].first];
      lines[j] = edgesOf(goalAudio(row.g, jobs[j].second), row.g.hint);
      got[j][1] = goalCer(decodeLine(lines[j], true));
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  for (std::size_t j = 0; j < jobs.size(); ++j) got[j][0] = goalCer(decodeLine(lines[j], false));
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    GoalRow& row = rows[jobs[j].first];
    for (int d = 0; d < 2; ++d) {
      row.mean[d] += got[j][d] / static_cast<double>(std::size(goalSeeds));
      row.worst[d] = std::max(row.worst[d], got[j][d]);
    }
  }
}

void goalFigures(const std::string& which) {
  std::vector<GoalRow> rows;
  auto add = [&](const std::string& name, GoalCase g) { rows.push_back({name, g, {}, {}}); };
  const bool all = which.empty();
  if (all || which == "noise")
    for (double wpm : {20.0, 30.0})
      for (double snr : {-5.0, -6.0, -7.0, -8.0}) add(format("white noise %+.0f dB", snr), {wpm, snr});
  if (all || which == "fading")
    for (double wpm : {20.0, 30.0})
      for (double hz : {0.2, 1.0}) {
        GoalCase g{wpm, 0};
        g.fading = hz;
        add(format("Rayleigh %.1f Hz, 0 dB", hz), g);
      }
  if (all || which == "neighbour")
    for (double offset : {0.0, -100.0, 100.0, 150.0, -150.0, 200.0, 300.0, 400.0}) {
      GoalCase g{20, 0};
      g.hint = 700;
      g.neighbourOffset = offset;
      g.neighbourDb = 20;
      add(offset == 0 ? std::string("--pitch 700, alone, 0 dB")
                      : format("--pitch 700, +20 dB neighbour at %+.0f Hz, 0 dB", offset),
          g);
    }
  if (all || which == "pitch") {
    for (const auto& [pitch, hint, drift] :
         {std::tuple{700.0, 0.0, 0.0}, std::tuple{720.0, 700.0, 0.0}, std::tuple{725.0, 700.0, 0.0},
          std::tuple{750.0, 700.0, 0.0}, std::tuple{700.0, 700.0, 50.0}, std::tuple{700.0, 0.0, 50.0},
          std::tuple{1300.0, 0.0, 0.0}, std::tuple{250.0, 0.0, 0.0}, std::tuple{2200.0, 0.0, 0.0}}) {
      GoalCase g{25, 3};
      g.pitch = pitch;
      g.hint = hint;
      g.drift = drift;
      add(format("tone %.0f Hz%s%s, +3 dB", pitch, hint > 0 ? format(", --pitch %.0f", hint).c_str() : "",
                 drift > 0 ? format(", drifting %+.0f Hz", drift).c_str() : ""),
          g);
    }
  }
  if (all || which == "pause")
    for (double pause : {60.0, 180.0}) {
      GoalCase g{25, 0};
      g.pause = pause;
      g.tail = 10;
      add(format("%.0f s of noise before, 10 s after, 0 dB", pause), g);
    }
  runGoals(rows);
  std::printf("Goal cases: text of %zu characters after a lead-in, seeds %d..%d, %g Hz, SNR in 2500 Hz\n",
              reference(goalText).size(), goalSeeds[0], goalSeeds[std::size(goalSeeds) - 1], rate);
  std::printf("| case | wpm | classic: mean (worst) | adaptive: mean (worst) |\n|---|---|---|---|\n");
  for (const GoalRow& r : rows)
    std::printf("| %s | %.0f | %s (%s) | %s (%s) |\n", r.name.c_str(), r.g.wpm, pct(r.mean[0]).c_str(),
                pct(r.worst[0]).c_str(), pct(r.mean[1]).c_str(), pct(r.worst[1]).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fs::temp_directory_path() / ("bench_audio_" + std::to_string(::getpid()));
  if (argc >= 4) {
    // A last word "fldigi" adds fldigi's text: it hears the file in real time.
    const bool withFldigi = std::string(argv[argc - 1]) == "fldigi";
    if (withFldigi) --argc;
    Case c;
    c.wpm = std::atof(argv[1]);
    c.snr = std::atof(argv[2]);
    c.seed = std::atoi(argv[3]);
    if (argc >= 5) c.fading = std::atof(argv[4]);
    if (argc >= 6) c.clicks = std::atof(argv[5]);
    const auto audio = audioOf(c);
    for (bool live : {false, true})
      for (bool adaptive : {false, true}) {
        const std::string out = decodeAudio(audio, adaptive, live);
        std::printf("%s%s: %s\nCER %.1f %%\n", adaptive ? "adaptive" : "classic",
                    live ? " (line at the tick)" : "", utf8FromCp437(out).c_str(), 100 * cer(out));
      }
    fs::create_directories(dir);
    if (haveMultimon()) {
      const std::string out = multimon(audio, c.wpm, dir);
      std::printf("multimon-ng: %s\nCER %.1f %%\n", out.c_str(), 100 * cer(out));
    }
    std::string why = withFldigi ? FldigiFarm::missing() : "a last word fldigi adds it";
    if (withFldigi && !why.empty()) why += " not installed";
    std::unique_ptr<FldigiFarm> farm = why.empty() ? FldigiFarm::start(1, dir / "fldigi", why) : nullptr;
    std::string error;
    if (farm && writeWav16((dir / "case.wav").string(), audio, rate, error)) {
      std::fflush(stdout);
      const std::optional<std::string> out = farm->decode({(dir / "case.wav").string(), c.wpm, 700}).get();
      if (out)
        std::printf("fldigi: %s\nas shown: %s\nCER %.1f %%\n", out->c_str(), fldigiTextAsShown(*out).c_str(),
                    100 * cer(fldigiTextAsShown(*out)));
      else
        std::printf("fldigi: no text\n");
    } else {
      std::printf("fldigi: left out (%s)\n", why.c_str());
    }
    farm.reset();
    fs::remove_all(dir);
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "goals") {
    goalFigures(argc >= 3 ? argv[2] : "");
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "latency") {
    latencyFigures();
    return 0;
  }
  const bool quick = argc >= 2 && std::string(argv[1]) == "quick";
  const bool wantFldigi = !quick || (argc >= 3 && std::string(argv[2]) == "fldigi");
  const bool peer = haveMultimon();
  fs::create_directories(dir);
  const int seeds = quick ? 1 : benchSeeds;
  std::printf(
      "Text of %zu characters after a lead-in, 5 %% timing jitter, %g Hz, %d seed%s; SNR in 2500 Hz.\n",
      reference(mixedText).size(), rate, seeds, seeds == 1 ? "" : "s");
  if (!peer) std::printf("multimon-ng or sox is not installed (bench/setup.sh): its column is left out\n");

  std::vector<Row> rows;
  const double lowest = quick ? -6 : -12;
  for (double wpm : {20.0, 30.0})
    for (double snr = 10; snr >= lowest; snr -= quick ? 16 : 2) {
      Row r;
      r.label = format("%+.0f", snr);
      r.c.wpm = wpm;
      r.c.snr = snr;
      rows.push_back(std::move(r));
    }
  for (const auto& [name, fading, clicks] :
       {std::tuple{"Rayleigh fading 0.2 Hz", 0.2, 0.0}, std::tuple{"clicks 10/s", 0.0, 10.0}})
    for (double wpm : {20.0, 30.0}) {
      Row r;
      r.label = std::string("0, ") + name;
      r.c.wpm = wpm;
      r.c.fading = fading;
      r.c.clicks = clicks;
      rows.push_back(std::move(r));
    }

  // fldigi takes the files as they are made and hears them while the
  // other decoders run; the table waits for its last one.
  std::unique_ptr<FldigiFarm> farm;
  const std::string fldigiMissing = FldigiFarm::missing();
  if (!wantFldigi) {
    std::printf("fldigi is left out of the quick table (`quick fldigi` puts it in)\n");
  } else if (!fldigiMissing.empty()) {
    std::printf("%s not installed (bench/setup.sh): fldigi's column is left out\n", fldigiMissing.c_str());
  } else {
    std::string why;
    const int files = static_cast<int>(rows.size()) * seeds;
    farm = FldigiFarm::start(std::min(fldigiInstances, files), dir / "fldigi", why);
    if (farm)
      std::printf("fldigi hears the %d files in real time, %d at once\n", files,
                  std::min(fldigiInstances, files));
    else
      std::printf("fldigi could not be run (%s): its column is left out\n", why.c_str());
  }
  std::fflush(stdout);

  for (Row& r : rows) measure(r, seeds, peer, farm.get(), dir);

  std::printf(
      "| wpm | SNR dB | classic | adaptive | classic, line at the tick | adaptive, line at the tick | "
      "multimon-ng "
      "(dot given) | fldigi (speed given, tracking) |\n|---|---|---|---|---|---|---|---|\n");
  std::vector<Curve> curves;
  double twoPercent[2][3] = {{99, 99, 99}, {99, 99, 99}};  // lowest SNR still under 2 %, going down
  bool failedAbove[2][3] = {};
  for (Row& r : rows) {
    double fl = 1;
    const bool haveFl = farm && fldigiCer(r, seeds, fl);
    const std::string peerCell = peer ? pct(r.peer) : "-";
    const std::string flCell = haveFl ? pct(fl) : farm ? "no text" : "-";
    std::printf("| %.0f | %s | %s | %s | %s | %s | %s | %s |\n", r.c.wpm, r.label.c_str(),
                pct(r.classic).c_str(), pct(r.adaptive).c_str(), pct(r.liveClassic).c_str(),
                pct(r.liveAdaptive).c_str(), peerCell.c_str(), flCell.c_str());
    const std::string values = pct(r.classic) + " | " + pct(r.adaptive) + " | " + peerCell + " | " + flCell;
    const int speed = r.c.wpm == 20 ? 0 : 1;
    if (r.c.fading == 0 && r.c.clicks == 0) {
      curves.push_back(
          {r.c.wpm,
           r.c.snr,
           {r.classic, r.adaptive, r.liveClassic, r.liveAdaptive, peer ? r.peer : -1, haveFl ? fl : -1}});
      const double got[3] = {r.classic, r.adaptive, haveFl ? fl : 1};
      for (int d = 0; d < 3; ++d) {
        if (got[d] < 0.02 && !failedAbove[speed][d]) twoPercent[speed][d] = r.c.snr;
        if (got[d] >= 0.02) failedAbove[speed][d] = true;
      }
      if (r.c.snr == -6)
        figure(format("audio CER at -6 dB, %.0f wpm: classic | adaptive | multimon-ng | fldigi", r.c.wpm),
               values, against("< 2 %", std::min(r.classic, r.adaptive) < 0.02));
    } else {
      figure(format("audio CER at 0 dB with %s, %.0f wpm: classic | adaptive | multimon-ng | fldigi",
                    r.label.substr(3).c_str(), r.c.wpm),
             values,
             r.c.fading > 0 ? against("< 20 %", std::min(r.classic, r.adaptive) < 0.2)
                            : against("< 1 %", std::min(r.classic, r.adaptive) < 0.01));
    }
  }
  for (int speed = 0; speed < 2; ++speed) {
    auto dB = [](double x) { return x > 50 ? std::string("none") : format("%+.0f dB", x); };
    figure(
        format("audio: lowest SNR with CER under 2 %%, %d wpm: classic | adaptive | fldigi", speed ? 30 : 20),
        dB(twoPercent[speed][0]) + " | " + dB(twoPercent[speed][1]) + " | " +
            (farm ? dB(twoPercent[speed][2]) : std::string("-")));
  }
  farm.reset();  // before the speed figures below
  {
    // The curves as a picture: SKEDOLA_AUDIO_PLOT names the file (the
    // README's is bench/audio_cer.svg), audio_cer.svg here otherwise.
    const char* named = std::getenv("SKEDOLA_AUDIO_PLOT");
    const fs::path plot = named && *named ? fs::path(named) : fs::current_path() / "audio_cer.svg";
    const std::string subtitle = format("text of %zu characters, 5 %% timing jitter, %g Hz, seed%s 1..%d",
                                        reference(mixedText).size(), rate, seeds == 1 ? "" : "s", seeds);
    figure("audio: CER against SNR, every decoder and peer, drawn",
           plotCurves(curves, plot, subtitle, dir) ? plot.string()
                                                   : std::string("no (gnuplot: bench/setup.sh)"));
  }

  // Noise alone at several levels, ten minutes each (one in quick).
  const double noiseSeconds = quick ? 60 : 600;
  for (double level : {0.001, 0.1, 0.7}) {
    BandConditions band;
    band.sampleRate = rate;
    band.noise = true;
    band.amplitude = level;
    band.snrDb = 0;
    band.seed = 99;
    const std::vector<float> noise = bandNoise(noiseSeconds, band);
    std::size_t printed = 0;
    for (bool adaptive : {false, true}) {
      std::string text = decodeAudio(noise, adaptive);
      std::size_t n = 0;
      for (char ch : text) n += ch != ' ';
      printed = std::max(printed, n);
    }
    figure(format("audio: characters printed from %.0f min of noise alone (rms %.3f)", noiseSeconds / 60,
                  level * std::sqrt(rate / 2 / 2500) / std::sqrt(2.0)),
           format("%zu", printed), against("<= 5", printed <= 5));
  }

  // Speed: the detector alone at 48 kHz, and --decode of a WAV as a whole.
  {
    BandConditions band;
    band.sampleRate = 48000;
    band.noise = true;
    band.snrDb = 0;
    KeyingStyle style;
    const std::vector<float> audio = bandAudio(keyText(std::string(mixedText), style), band);
    const double seconds = static_cast<double>(audio.size()) / band.sampleRate;
    auto start = std::chrono::steady_clock::now();
    ToneDetector detector(band.sampleRate);
    for (std::size_t i = 0; i < audio.size(); i += 256)
      detector.feed(audio.data() + i, std::min<std::size_t>(256, audio.size() - i));
    const double used = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figure("audio: tone detector at 48 kHz, share of one core", format("%.2f %%", 100 * used / seconds),
           against("< 2 %", used / seconds < 0.02));
    const fs::path wav = dir / "speed.wav";
    std::string error;
    writeWav16(wav.string(), audio, band.sampleRate, error);
    const fs::path binary = stationBinary();
    start = std::chrono::steady_clock::now();
    runPeer("'" + binary.string() + "' --decode '" + wav.string() + "' >/dev/null", nullptr);
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figure("audio: --decode of a 48 kHz WAV, times real time", format("%.0f x", seconds / whole),
           against(">= 200 x", seconds / whole >= 200));
  }

  latencyFigures();
  fs::remove_all(dir);
  return 0;
}
