// Decoding accuracy of the receiver, through the code path of --decode: a
// fixed mixed text keyed at 10 to 40 wpm with 0, 5 and 10 % timing jitter,
// and the characters the speed tracking needs to lock after a jump.
//
// Jitter j stretches every element and gap by a factor drawn evenly from
// [1 - j, 1 + j]. Every figure is the mean over several seeds.
#include <cstdio>
#include <string>

#include "DecodeCases.h"
#include "Figures.h"
#include "app/Decode.h"

using namespace skedola;
using namespace skedola::bench;

int main() {
  const Receiver station = [](const std::vector<KeyingInterval>& t) { return decodeTimeline(t); };

  std::printf("Character error rate (edit distance / reference length, %zu characters; mean of %d seeds)\n\n",
              reference(mixedText).size(), seeds);
  std::printf("| wpm | jitter 0 %% | jitter 5 %% | jitter 10 %% |\n|---:|---:|---:|---:|\n");
  double sum = 0, worst = -1, worstWpm = 0, worstJitter = 0;
  int cases = 0;
  for (double wpm : speeds) {
    std::printf("| %2.0f |", wpm);
    for (double jitter : jitters) {
      const double rate = errorRate(station, wpm, jitter);
      std::printf(" %5.1f %% |", 100.0 * rate);
      sum += rate;
      ++cases;
      if (rate > worst) {
        worst = rate;
        worstWpm = wpm;
        worstJitter = jitter;
      }
    }
    std::printf("\n");
  }

  std::printf("\nCharacters after a speed jump until ten in a row are right (mean, worst of %d seeds)\n\n",
              seeds);
  std::printf("| jump | jitter 0 %% | jitter 5 %% | jitter 10 %% |\n|---|---:|---:|---:|\n");
  std::vector<std::string> lockRows;
  for (const auto& jump : jumps) {
    std::printf("| %2.0f -> %2.0f wpm |", jump[0], jump[1]);
    std::string row;
    for (double jitter : jitters) {
      const std::string lock = formatLock(lockAfterJump(station, jump[0], jump[1], jitter));
      std::printf(" %s |", lock.c_str());
      row += (row.empty() ? "" : " / ") + lock;
    }
    std::printf("\n");
    lockRows.push_back(row);
  }
  std::printf("\n");

  figure("decode CER, 10..40 wpm, jitter 0..10 %: mean, worst",
         format("%.2f %%, %.1f %% (%.0f wpm, %.0f %%)", 100.0 * sum / cases, 100.0 * worst, worstWpm,
                100.0 * worstJitter));
  for (std::size_t i = 0; i < lockRows.size(); ++i)
    figure(format("signs to lock after %.0f -> %.0f wpm, jitter 0 / 5 / 10 %%: mean (worst)", jumps[i][0],
                  jumps[i][1]),
           lockRows[i]);
  return 0;
}
