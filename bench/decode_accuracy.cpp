// Decoding accuracy of both receivers, the classic one through the code
// path of --decode (the station in simulated time) and the adaptive one on
// the intervals: a mixed text after a short lead-in, keyed at 8 to 45 wpm
// with 0 to 20 % normally distributed timing jitter, with and without
// glitches; speed jumps; Farnsworth spacing and weighting.
//
// --show WPM JITTER GLITCHES SEED prints both texts of one timeline;
// "grid", "jumps", "start" or "styled" prints that table only.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AccuracyTables.h"
#include "app/Decode.h"
#include "app/DecodeAdaptive.h"
#include "platform/Cp437.h"

using namespace skedola;
using namespace skedola::bench;

int main(int argc, char** argv) {
  std::vector<NamedReceiver> receivers = {
      {"adaptive", [](const std::vector<KeyingInterval>& t, double) { return decodeTimelineAdaptive(t); }},
      {"classic", [](const std::vector<KeyingInterval>& t, double) { return decodeTimeline(t); }},
  };
  // --adaptive first: the adaptive decoder only, which takes seconds.
  if (argc >= 2 && std::string(argv[1]) == "--adaptive") {
    receivers.pop_back();
    --argc;
    ++argv;
  }
  if (argc == 6 && std::string(argv[1]) == "--show") {
    const auto timeline =
        mixedTimeline(std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]), std::atoi(argv[5]));
    std::printf("%-10s [%s]\n", "reference", reference(mixedText).c_str());
    for (const NamedReceiver& r : receivers)
      std::printf("%-10s [%s]\n", r.name.c_str(), utf8FromCp437(r.receive(timeline, 0)).c_str());
    return 0;
  }
  const bool only = argc == 2;  // "grid", "jumps", "start" or "styled"
  auto wanted = [&](const char* part) { return !only || std::string(argv[1]) == part; };

  if (wanted("grid")) {
    const AccuracyGrid grid = accuracyTable(receivers);
    for (std::size_t r = 0; r < receivers.size(); ++r) {
      double sum = 0, worst = 0, clean = 0;
      int cells = 0;
      for (std::size_t g = 0; g < std::size(glitchRates); ++g)
        for (std::size_t s = 0; s < std::size(speeds); ++s)
          for (std::size_t j = 0; j < std::size(jitters); ++j) {
            sum += grid[r][g][s][j];
            worst = std::max(worst, grid[r][g][s][j]);
            ++cells;
            if (g == 0 && j == 0) clean = std::max(clean, grid[r][g][s][j]);
          }
      figure(receivers[r].name +
                 ": decode CER, 8..45 wpm, jitter 0..20 %, glitches none / 0.5 per s: mean, worst",
             format("%.2f %%, %.1f %%", sum / cells, worst));
      figure(receivers[r].name + ": decode CER without jitter or glitches, worst over 8..45 wpm",
             format("%.1f %%", clean), r == 0 ? against("0.0 %", clean == 0) : "");
    }
  }
  if (wanted("jumps")) {
    const auto locks = jumpTable(receivers);
    for (std::size_t r = 0; r < receivers.size(); ++r) {
      int worst = 0;
      bool never = false;
      for (const auto& jump : locks[r])
        for (const Lock& l : jump) {
          worst = std::max(worst, l.worst);
          never = never || l.never > 0;
        }
      figure(receivers[r].name +
                 ": signs after a jump until ten in a row are right, worst of every jump and jitter",
             never ? std::string("never (some runs)") : format("%d", worst),
             r == 0 ? against("<= 5", !never && worst <= 5) : "");
    }
  }
  if (wanted("start")) {
    const auto locks = startTable(receivers);
    for (std::size_t r = 0; r < receivers.size(); ++r) {
      int worst = 0;
      bool never = false;
      for (const Lock& l : locks[r]) {
        worst = std::max(worst, l.worst);
        never = never || l.never > 0;
      }
      figure(receivers[r].name +
                 ": signs from the start-up state until ten in a row are right, worst over 8..45 wpm",
             never ? std::string("never (some runs)") : format("%d", worst));
    }
  }
  if (wanted("styled")) {
    const auto rates = styledTable(receivers);
    for (std::size_t r = 0; r < receivers.size(); ++r) {
      double worst = 0;
      for (double v : rates[r]) worst = std::max(worst, v);
      figure(receivers[r].name + ": decode CER with Farnsworth spacing or weighting 2.5..4.5, worst",
             format("%.1f %%", worst), r == 0 ? against("< 1 %", worst < 1) : "");
    }
  }
  return 0;
}
