// Spots of the skimmer on generated bands (platform/sim/SkimBand: made-up
// calls keying CQ, contest calls and exchanges at their own speeds, pitches
// and strengths over white noise), through the station binary as an
// operator runs it: `skedola --skim FILE --spots --mycall ...`.
//
// Precision: spots whose call is a station of the band and whose frequency
// is that station's (within 150 Hz, the spot's 0.1 kHz and the skimmer's
// reading); the calls keyed only as the other station of an exchange count
// as false. Recall: the stations at +3 dB or more that keyed at least two
// overs with a CQ (or TEST), spotted. There is no peer: no Debian program
// spots from audio.
//
//   bench_spots_accuracy                 3 seeds of 30 stations in 8 kHz audio and of 300 in 192 kHz I/Q
//   bench_spots_accuracy quick           one seed of each, shorter
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Figures.h"
#include "platform/sim/BandAudio.h"
#include "platform/sim/SkimBand.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

namespace fs = std::filesystem;

struct Band {
  const char* name;
  bool iq;
  double rate;
  std::size_t stations;
  double seconds;
};

// Overs a station keyed whole within the file that called anyone.
int cqOvers(const BandStation& s, double seconds) {
  const std::string text = bandText(s, seconds);
  std::size_t at = 0;
  int cq = 0;
  for (std::size_t k = 0; at < text.size() && !s.overs.empty(); ++k) {
    const std::string& over = s.overs[k % s.overs.size()];
    if (text.compare(at, over.size(), over) != 0) break;
    if (over.find("CQ") != std::string::npos || over.find("TEST") != std::string::npos) ++cq;
    at += over.size() + 1;
  }
  return cq;
}

struct Tally {
  int spots = 0, correct = 0, eligible = 0, found = 0;
  std::vector<std::string> falseSpots, missed;
};

void runBand(const Band& b, int seed, const fs::path& dir, const fs::path& binary, Tally& total) {
  const double low = b.iq ? -b.rate * 0.45 : 300, high = b.iq ? b.rate * 0.45 : 2700;
  const double spacing = b.iq ? 400 : 70;
  const std::vector<BandStation> stations = planBand(b.stations, low, high, spacing, -3, 20, seed);
  BandSetup setup;
  setup.sampleRate = b.rate;
  setup.iq = b.iq;
  setup.seconds = b.seconds;
  setup.seed = seed;
  const fs::path file = dir / (std::string(b.name) + "-" + std::to_string(seed) + ".wav");
  {
    const std::string bytes = b.iq ? iqWav16Bytes(renderBandIq(stations, setup), b.rate)
                                   : wav16Bytes(renderBandAudio(stations, setup), b.rate);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = binary.string() + " --skim " + file.string() + " --spots --mycall QZ9QZ";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (p && std::fgets(buffer, sizeof buffer, p)) out += buffer;
  if (p) pclose(p);
  fs::remove(file);

  std::map<std::string, const BandStation*> byCall;
  for (const BandStation& s : stations) byCall[s.call] = &s;
  std::set<std::string> spotted;
  Tally t;
  const std::regex line("DX de QZ9QZ-#: +(-?[0-9.]+)  ([A-Z0-9/]+) ");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    const double hz = std::stod((*it)[1]) * 1000;
    const std::string call = (*it)[2];
    ++t.spots;
    const auto s = byCall.find(call);
    if (s != byCall.end() && std::fabs(s->second->frequencyHz - hz) <= 150) {
      ++t.correct;
      spotted.insert(call);
    } else {
      t.falseSpots.push_back(format("%s %s at %.1f kHz", b.name, call.c_str(), hz / 1000));
    }
  }
  for (const BandStation& s : stations) {
    if (s.snrDb < 3 || cqOvers(s, b.seconds) < 2) continue;
    ++t.eligible;
    if (spotted.count(s.call)) {
      ++t.found;
    } else {
      t.missed.push_back(
          format("%s %s %.0f Hz %.1f dB %.0f wpm", b.name, s.call.c_str(), s.frequencyHz, s.snrDb, s.wpm));
    }
  }
  std::printf(
      "%-6s seed %d: %3zu stations, %3d spots, %3d right; %3d calling CQ twice at >= +3 dB, %3d spotted\n",
      b.name, seed, stations.size(), t.spots, t.correct, t.eligible, t.found);
  std::fflush(stdout);
  total.spots += t.spots;
  total.correct += t.correct;
  total.eligible += t.eligible;
  total.found += t.found;
  total.falseSpots.insert(total.falseSpots.end(), t.falseSpots.begin(), t.falseSpots.end());
  total.missed.insert(total.missed.end(), t.missed.begin(), t.missed.end());
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const fs::path binary = stationBinary();
  if (binary.empty()) return 1;
  const fs::path dir = fs::temp_directory_path() / ("skedola-spots-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const Band bands[] = {{"audio", false, 8000, 30, quick ? 60.0 : 120.0},
                        {"iq", true, 192000, 300, quick ? 40.0 : 60.0}};
  const int seeds = quick ? 1 : 3;
  for (const Band& b : bands) {
    Tally total;
    for (int seed = 1; seed <= seeds; ++seed) runBand(b, seed, dir, binary, total);
    const double precision = total.spots ? 100.0 * total.correct / total.spots : 100;
    const double recall = total.eligible ? 100.0 * total.found / total.eligible : 100;
    for (const std::string& f : total.falseSpots) std::printf("  false spot: %s\n", f.c_str());
    for (const std::string& m : total.missed) std::printf("  not spotted: %s\n", m.c_str());
    figure(format("spot precision, %s (%d seeds, %d spots)", b.name, seeds, total.spots),
           format("%.1f %%", precision), against(">= 99.5 %", precision >= 99.5));
    figure(format("spot recall, %s (%d stations calling CQ twice at >= +3 dB)", b.name, total.eligible),
           format("%.1f %%", recall), against(">= 95 %", recall >= 95));
  }
  fs::remove_all(dir);
  return 0;
}
