// Speed and memory of `skedola --decode FILE --decoder adaptive` on a
// 100-hour timeline: the mixed text of the accuracy benchmark at 20 wpm
// with 5 % normal jitter, over and over, written once to a temporary file.
// The figures are the hours of keying decoded per hour of wall time (the
// child's, from start to end) and the child's peak resident set. The
// classic decoder, which plays the timeline tick by tick, is timed on one
// hour of it for comparison.
//
//   bench_adaptive_throughput          100 hours (a file of about 250 MB)
//   bench_adaptive_throughput quick    10 hours
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DecodeCases.h"
#include "Figures.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

namespace fs = std::filesystem;

constexpr double speedTarget = 300000;  // times real time
constexpr double memoryTargetMb = 30;

// A timeline file of at least `hours` of keying; its exact length in hours.
double writeTimeline(const fs::path& file, double hours) {
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (!out) return 0;
  double ms = 0;
  for (int seed = 1; ms < hours * 3600e3; ++seed) {
    std::string block;
    for (const KeyingInterval& i : keyText(std::string(mixedText) + " ", normalStyle(20, 0.05, seed))) {
      block += formatInterval(i);
      ms += i.milliseconds;
    }
    block += formatInterval({false, 1200.0 / 20 * 7});  // a word gap before the next round
    ms += 1200.0 / 20 * 7;
    std::fwrite(block.data(), 1, block.size(), out);
  }
  return std::fclose(out) == 0 ? ms / 3600e3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const fs::path binary = stationBinary();
  if (binary.empty()) return 1;
  const fs::path dir = fs::temp_directory_path() / ("skedola-throughput-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const double wanted = quick ? 10 : 100;
  const double hours = writeTimeline(dir / "long.timeline", wanted);
  const double oneHour = writeTimeline(dir / "hour.timeline", 1);
  if (hours <= 0 || oneHour <= 0) {
    std::fprintf(stderr, "cannot write the timelines in %s\n", dir.c_str());
    fs::remove_all(dir);
    return 1;
  }
  const auto bytes = fs::file_size(dir / "long.timeline");

  const DecodeRun adaptive = runDecode(binary, dir / "long.timeline", "adaptive");
  const DecodeRun classic = runDecode(binary, dir / "hour.timeline", "classic");
  fs::remove_all(dir);

  const std::string what = format("%.0f-hour timeline (%.0f MB)", hours, static_cast<double>(bytes) / 1e6);
  if (!adaptive.ok) {
    figure("--decode --decoder adaptive of a " + what, "FAILED (the tool did not end with status 0)",
           "NOT met");
    return 1;
  }
  const double times = hours * 3600 / adaptive.seconds;
  std::printf("adaptive: %.1f hours in %.2f s, %.0f x real time, peak %.1f MB\n", hours, adaptive.seconds,
              times, adaptive.peakMb);
  figure("--decode --decoder adaptive of a " + what + ": times real time",
         format("%.0f x (%.2f s)", times, adaptive.seconds),
         against(format(">= %.0f x", speedTarget), times >= speedTarget));
  figure("--decode --decoder adaptive of a " + what + ": peak memory (RSS)",
         format("%.1f MB", adaptive.peakMb),
         against(format("< %.0f MB", memoryTargetMb), adaptive.peakMb < memoryTargetMb));
  if (classic.ok) {
    std::printf("classic: %.1f hours in %.2f s, %.0f x real time, peak %.1f MB\n", oneHour, classic.seconds,
                oneHour * 3600 / classic.seconds, classic.peakMb);
    figure("--decode --decoder classic of a 1-hour timeline: times real time",
           format("%.0f x (%.2f s)", oneHour * 3600 / classic.seconds, classic.seconds));
  }
  return 0;
}
