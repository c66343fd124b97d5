// Keying against independent decoders: a fixed text sent with
// `skedola --encode TEXT --tx-speed N --sidetone-wav f.wav` at several
// speeds, and the side tone decoded by Debian's multimon-ng (MORSE_CW) and
// morse2ascii. Does each read the text back?
//
// The side tone file begins at the first key-down, so sox puts a second of
// silence on both ends (both decoders judge the signal against the quiet
// around it) and, for multimon-ng, converts it to raw 22050 Hz. multimon-ng
// is told the dot length, as its operator would set it.
//
// As a control, the same text keyed with ideal PARIS timing at the same dot
// length is rendered by the same tone shaper and decoded the same way: where
// the control fails too, the limit is the decoder's, not the keying's.
//
//   bench_keying_readback
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DecodeCases.h"
#include "Figures.h"
#include "platform/Timeline.h"
#include "platform/WavWriter.h"
#include "platform/sim/PracticeSignal.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view text = "CQ CQ DE QX2RTA QX2RTA PSE K UR RST 599 5NN TNX FER QSO 73";
constexpr int txSpeeds[] = {20, 40, 0, 70, 100, 140};  // 0: the start-up counts

bool have(const char* tool) { return runPeer(std::string("command -v ") + tool + " >/dev/null") == 0; }

std::string quoted(const fs::path& p) {
  std::string q = "'";
  q += p.string();
  q += '\'';
  return q;
}

// A 16-bit mono WAV of a keying timeline, shaped as the side tone is.
void writeWav(const fs::path& path, const std::vector<KeyingInterval>& timeline) {
  const unsigned rate = WavWriter::sampleRate;
  ToneShaper tone(rate);
  std::vector<std::int16_t> samples;
  double at = 0;  // [s]
  for (const KeyingInterval& i : timeline) {
    tone.gate(i.mark, speakerFrequency(500));
    at += i.milliseconds / 1000.0;
    while (samples.size() < static_cast<std::size_t>(at * rate))
      samples.push_back(static_cast<std::int16_t>(tone.next() * 22937.0f));
  }
  tone.gate(false, 0);
  while (!tone.silent()) samples.push_back(static_cast<std::int16_t>(tone.next() * 22937.0f));

  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::string lastLine(const std::string& s) {
  std::istringstream in(s);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  return last;
}

std::string normalised(std::string s, bool keepBlanks) {
  std::string out;
  for (char c : s) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (keepBlanks && !out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// "yes", "letters yes, word gaps lost" or the character error rate.
std::string verdict(const std::string& decoded) {
  const std::string want = normalised(std::string(text), true), got = normalised(decoded, true);
  if (got == want) return "yes";
  const std::string wantLetters = normalised(std::string(text), false),
                    gotLetters = normalised(decoded, false);
  if (gotLetters == wantLetters) return "letters yes, word gaps lost";
  const int d = alignedDistance(want, got);
  return format("no (CER %.0f %%)", 100.0 * d / static_cast<double>(want.size()));
}

// The peers found on this machine; a peer that is missing is left out.
struct Peers {
  bool multimon = have("multimon-ng");
  bool morse2ascii = have("morse2ascii");
};
const Peers& peers() {
  static const Peers p;
  return p;
}
constexpr const char* notInstalled = "left out: not installed (bench/setup.sh)";

struct Readback {
  std::string multimon, morse2ascii;
};

Readback decode(const fs::path& wav, const fs::path& dir, int dotMs) {
  const fs::path padded = dir / "padded.wav";
  Readback r;
  if (runPeer("sox " + quoted(wav) + " " + quoted(padded) + " pad 1 1") != 0)
    return {"sox failed", "sox failed"};
  std::string out;
  if (peers().multimon) {
    runPeer("sox " + quoted(padded) +
                " -t raw -r 22050 -e signed -b 16 -c 1 - | multimon-ng -q -t raw -a MORSE_CW -d " +
                std::to_string(dotMs) + " -g " + std::to_string(dotMs) + " -",
            &out);
    r.multimon = lastLine(out);
  }
  if (peers().morse2ascii) {
    runPeer("morse2ascii " + quoted(padded), &out);
    r.morse2ascii = lastLine(out);
  }
  return r;
}

}  // namespace

int main() {
  const fs::path binary = stationBinary();
  if (binary.empty()) return 1;
  if (!have("sox") || (!peers().multimon && !peers().morse2ascii)) {
    // Nothing to read the keying back with: the figure is left out, not failed.
    std::printf("sox and multimon-ng or morse2ascii are needed: bench/setup.sh installs them\n");
    figure("--encode read back by multimon-ng and morse2ascii",
           std::string(notInstalled) + ": " + (have("sox") ? "multimon-ng, morse2ascii" : "sox"));
    return 0;
  }
  // A peer that is missing is named, never scored as a decoder that read nothing.
  auto judged = [](bool installed, const std::string& decoded) {
    return installed ? verdict(decoded) : std::string(notInstalled);
  };
  auto shown = [](bool installed, const std::string& decoded) {
    return installed ? verdict(decoded) + ": `" + decoded + "`" : std::string(notInstalled);
  };
  std::string tmpl = (fs::temp_directory_path() / "skedola-readback-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());

  std::printf("Text: \"%.*s\"\n\n", static_cast<int>(text.size()), text.data());
  std::printf(
      "| TX speed | dot | multimon-ng | morse2ascii | ideal keying: multimon-ng | ideal: morse2ascii |\n");
  std::printf("|---|---:|---|---|---|---|\n");
  for (int speed : txSpeeds) {
    const fs::path wav = dir / "sent.wav";
    std::string command = quoted(binary) + " --encode '" + std::string(text) + "'";
    if (speed) command += " --tx-speed " + std::to_string(speed);
    command += " --sidetone-wav " + quoted(wav);
    std::string keying;
    std::vector<KeyingInterval> timeline;
    std::string error;
    if (runPeer(command, &keying) != 0 || !parseTimeline(keying, "encode", timeline, error)) {
      std::fprintf(stderr, "--encode failed: %s\n", error.c_str());
      return 1;
    }
    double dot = 1e9;
    for (const KeyingInterval& i : timeline)
      if (i.mark) dot = std::min(dot, i.milliseconds);
    const int dotMs = static_cast<int>(dot + 0.5);

    const Readback sent = decode(wav, dir, dotMs);
    KeyingStyle ideal;
    ideal.wpm = 1200.0 / dot;
    const fs::path control = dir / "ideal.wav";
    writeWav(control, keyText(text, ideal));
    const Readback perfect = decode(control, dir, dotMs);

    const std::string name = speed ? format("TX %d", speed) : std::string("TX start-up (70)");
    const bool m = peers().multimon, a = peers().morse2ascii;
    std::printf("| %s | %.1f ms (%.0f wpm) | %s | %s | %s | %s |\n", name.c_str(), dot, 1200.0 / dot,
                shown(m, sent.multimon).c_str(), shown(a, sent.morse2ascii).c_str(),
                judged(m, perfect.multimon).c_str(), judged(a, perfect.morse2ascii).c_str());
    figure(format("--encode read back at %s (dot %.1f ms, %.0f wpm): multimon-ng | morse2ascii", name.c_str(),
                  dot, 1200.0 / dot),
           judged(m, sent.multimon) + " | " + judged(a, sent.morse2ascii) + " (ideal keying: " +
               judged(m, perfect.multimon) + " | " + judged(a, perfect.morse2ascii) + ")");
  }
  std::printf("\n");
  fs::remove_all(dir);
  return 0;
}
