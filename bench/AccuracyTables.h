// The decoding tables every receiver is measured by: character error rate
// over speed, jitter and glitches; signs to lock after a speed jump;
// Farnsworth spacing and weighting. Each cell shows the receivers side by
// side, in the order given.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DecodeCases.h"
#include "Figures.h"

namespace skedola::bench {

// A receiver told the speed the timeline starts at (used by receivers that
// are started at the true speed; the others ignore it).
struct NamedReceiver {
  std::string name;
  // The second argument is the speed in words per minute that at() binds; std::function throws
  // std::bad_function_call if this was left empty.
  std::function<std::string(const std::vector<KeyingInterval>&, double wpm)> receive;
  // The returned Receiver keeps a pointer to this object, not a copy, so it must not outlive it or
  // be held while the vector that owns it may reallocate. The tables use each one within the call
  // it is made for.
  Receiver at(double wpm) const {
    return [this, wpm](const std::vector<KeyingInterval>& t) { return receive(t, wpm); };
  }
};

// rates[receiver][glitch][speed][jitter], in %.
using AccuracyGrid = std::vector<std::vector<std::vector<std::vector<double>>>>;

inline std::string receiverNames(const std::vector<NamedReceiver>& receivers) {
  std::string names;
  // These bars stay unescaped because the names go into the line above a table, not into a cell.
  for (const NamedReceiver& r : receivers) names += (names.empty() ? "" : " | ") + r.name;
  return names;
}

inline AccuracyGrid accuracyTable(const std::vector<NamedReceiver>& receivers) {
  const std::size_t nr = receivers.size(), ng = std::size(glitchRates), ns = std::size(speeds),
                    nj = std::size(jitters);
  // Sized in full up front because the loops below run with the receiver innermost while the grid
  // has it outermost, so cells are filled by index and not in storage order.
  AccuracyGrid grid(nr, std::vector(ng, std::vector(ns, std::vector<double>(nj, 0))));
  std::printf(
      "Character error rate in %% (edit distance / %zu reference characters, mean of %d seeds; "
      "normal jitter, glitches of %.0f ms): %s\n\n",
      reference(mixedText).size(), seeds, glitchMs, receiverNames(receivers).c_str());
  std::printf("| wpm | glitches/s |");
  for (double j : jitters) std::printf(" jitter %.0f %% |", 100 * j);
  std::printf("\n|---:|---:|");
  for (std::size_t j = 0; j < nj; ++j) std::printf("---|");
  std::printf("\n");
  for (std::size_t g = 0; g < ng; ++g)
    for (std::size_t s = 0; s < ns; ++s) {
      std::printf("| %2.0f | %.1f |", speeds[s], glitchRates[g]);
      for (std::size_t j = 0; j < nj; ++j) {
        for (std::size_t r = 0; r < nr; ++r) {
          // One cell plays a timeline per seed and averages them. Seeds are the same for every
          // receiver, so a row compares them on identical keying. Extra characters count as
          // errors, so a rate can pass 100 %.
          const double rate =
              100.0 * errorRate(receivers[r].at(speeds[s]), speeds[s], jitters[j], glitchRates[g]);
          grid[r][g][s][j] = rate;
          // The escaped bar keeps several receivers inside one Markdown cell; only the last one
          // closes the cell.
          std::printf(" %.1f%s", rate, r + 1 < nr ? " \\|" : " |");
        }
        // Output to a file or pipe is buffered in blocks, so without this a long run would show
        // nothing for a while.
        std::fflush(stdout);
      }
      std::printf("\n");
    }
  std::printf("\n");
  return grid;
}

// locks[receiver][jump][jitter]
inline std::vector<std::vector<std::vector<Lock>>> jumpTable(const std::vector<NamedReceiver>& receivers) {
  std::vector<std::vector<std::vector<Lock>>> locks(receivers.size());
  std::printf("Signs after a speed jump until ten in a row are right, mean (worst) of %d seeds: %s\n\n",
              seeds, receiverNames(receivers).c_str());
  std::printf("| jump |");
  for (double j : jumpJitters) std::printf(" jitter %.0f %% |", 100 * j);
  std::printf("\n|---|");
  for (std::size_t j = 0; j < std::size(jumpJitters); ++j) std::printf("---|");
  std::printf("\n");
  // The jump level must exist before locks[r][k] is used; the jitter level then grows by
  // push_back, in the order of jumpJitters.
  for (std::size_t r = 0; r < receivers.size(); ++r) locks[r].resize(std::size(jumps));
  for (std::size_t k = 0; k < std::size(jumps); ++k) {
    std::printf("| %2.0f -> %2.0f wpm |", jumps[k][0], jumps[k][1]);
    for (double jitter : jumpJitters) {
      for (std::size_t r = 0; r < receivers.size(); ++r) {
        // The receiver is told only the speed before the jump. For {25, 12} it gets 25 and has to
        // find 12 by itself.
        const Lock lock = lockAfterJump(receivers[r].at(jumps[k][0]), jumps[k][0], jumps[k][1], jitter);
        locks[r][k].push_back(lock);
        std::printf(" %s%s", formatLock(lock).c_str(), r + 1 < receivers.size() ? " \\|" : " |");
      }
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf("\n");
  return locks;
}

// locks[receiver][speed], from the start-up state, 5 % jitter.
inline std::vector<std::vector<Lock>> startTable(const std::vector<NamedReceiver>& receivers) {
  std::vector<std::vector<Lock>> locks(receivers.size());
  std::printf(
      "Signs from the start (the lead-in \"%s\" first) until ten in a row are right, 5 %% normal "
      "jitter, mean (worst) of %d seeds\n\n| wpm |",
      std::string(leadIn).c_str(), seeds);
  for (const NamedReceiver& r : receivers) std::printf(" %s |", r.name.c_str());
  std::printf("\n|---:|");
  for (std::size_t r = 0; r < receivers.size(); ++r) std::printf("---|");
  std::printf("\n");
  for (double wpm : speeds) {
    std::printf("| %2.0f |", wpm);
    for (std::size_t r = 0; r < receivers.size(); ++r) {
      // The 0.05 must agree with the heading. The ten right signs are not counted: if the third
      // sign is wrong and the next ten are right, that seed reads 3.
      const Lock lock = lockFromStart(receivers[r].at(wpm), wpm, 0.05);
      locks[r].push_back(lock);
      std::printf(" %s |", formatLock(lock).c_str());
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf("\n");
  return locks;
}

struct StyledCase {
  // An overallWpm of 0 means normal spacing, a spacing unit of 1. dashUnits is the dash length in
  // dots, normally 3.
  const char* name;
  double wpm, overallWpm, dashUnits;
};
// For 25 wpm spaced at 12 the gaps take (1500 - 446.4) / 300 = 3.51 s a word, which makes a gap
// unit about 3.85 dots long; spaced at 18 it is about 2.02.
constexpr StyledCase styledCases[] = {
    {"Farnsworth 25 wpm, spaced at 12", 25, 12, 3}, {"Farnsworth 25 wpm, spaced at 18", 25, 18, 3},
    {"weighting 2.5, 20 wpm", 20, 0, 2.5},          {"weighting 4.0, 20 wpm", 20, 0, 4.0},
    {"weighting 4.5, 20 wpm", 20, 0, 4.5},
};

// rates[receiver][case], in %.
inline std::vector<std::vector<double>> styledTable(const std::vector<NamedReceiver>& receivers) {
  std::vector<std::vector<double>> rates(receivers.size());
  std::printf(
      "Farnsworth spacing and weighting (dash : dot), 5 %% normal jitter: character error rate in %%, "
      "mean of %d seeds\n\n| keying |",
      seeds);
  for (const NamedReceiver& r : receivers) std::printf(" %s |", r.name.c_str());
  std::printf("\n|---|");
  for (std::size_t r = 0; r < receivers.size(); ++r) std::printf("---:|");
  std::printf("\n");
  for (const StyledCase& c : styledCases) {
    std::printf("| %s |", c.name);
    for (std::size_t r = 0; r < receivers.size(); ++r) {
      // The receiver is told the character speed, not the slower overall speed.
      const double rate = 100.0 * styledErrorRate(receivers[r].at(c.wpm), c.wpm, c.overallWpm, c.dashUnits);
      // Appended in the order of styledCases, so the index of a case there is also its index here.
      rates[r].push_back(rate);
      std::printf(" %.1f |", rate);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf("\n");
  return rates;
}

}  // namespace skedola::bench
