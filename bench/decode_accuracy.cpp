// Decoding accuracy of the receiver, through the code path of --decode: a
// fixed mixed text keyed at 10 to 40 wpm with 0, 5 and 10 % timing jitter,
// and the characters the speed tracking needs to lock after a jump.
//
// Jitter j stretches every element and gap by a factor drawn evenly from
// [1 - j, 1 + j]. Every figure is the mean over several seeds.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/Decode.h"
#include "platform/sim/PracticeSignal.h"

using namespace skedola;

namespace {

constexpr int seeds = 5;
// Keyed first at the same speed, so that the error rate is that of a
// receiver that has found the speed; what it makes of the lead-in is free.
constexpr std::string_view leadIn = "VVV VVV VVV ";
constexpr std::string_view mixedText =
    "CQ CQ DE QX2RTA QX2RTA <AR> K QX2RTA DE QY5KOL/P = GM OM TNX FER CALL = UR RST 579 5NN = "
    "NAME PETR = QTH BRNO, LOC JN89 = RIG 100W ANT DIPOLE = HW? <KN> QY5KOL/P DE QX2RTA = "
    "R R FB PETR. WX 12C <BK> 1234567890 TNX FER QSO 73 <SK> QY5KOL/P DE QX2RTA";
constexpr std::string_view afterJump =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";

struct Expected {
  std::string_view sign;
  std::string_view text;
};
// What the TEXT window shows for the signs that are not shown as themselves.
constexpr Expected shownAs[] = {
    {"=", " = "},    {"-", " - "},    {"+", " AR"},    {"<AR>", " AR"},   {"<SK>", " SK"},
    {"<KN>", " KN"}, {"<BK>", " BK"}, {"<AS>", " AS"}, {"<SN>", " \xFB"}, {"<BT>", " = "},
};

// The text the receiver should write for a keyed text: each sign as the
// decoder shows it, one blank for each word gap.
std::string reference(std::string_view text) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    std::string_view sign = text.substr(i, 1);
    if (text[i] == '<') sign = text.substr(i, text.find('>', i) - i + 1);
    i += sign.size() - 1;
    std::string_view shown = sign;
    for (const Expected& e : shownAs)
      if (e.sign == sign) shown = e.text;
    out += shown;
  }
  return out;
}

// Edit distance of `reference` against `output`, where whatever the output
// holds before the reference begins costs nothing. `matched`, when given,
// tells for each reference character whether the best alignment found it.
int alignedDistance(const std::string& ref, const std::string& output, std::vector<bool>* matched = nullptr) {
  const std::size_t n = ref.size(), m = output.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = 1; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (ref[i - 1] != output[j - 1])});
  if (matched) {
    matched->assign(n, false);
    std::size_t i = n, j = m;
    while (i > 0 && j > 0) {
      if (d[i][j] == d[i - 1][j - 1] + (ref[i - 1] != output[j - 1])) {
        (*matched)[i - 1] = ref[i - 1] == output[j - 1];
        --i;
        --j;
      } else if (d[i][j] == d[i - 1][j] + 1) {
        --i;
      } else {
        --j;
      }
    }
  }
  return d[n][m];
}

double errorRate(double wpm, double jitter) {
  const std::string ref = reference(mixedText);
  double sum = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    KeyingStyle style;
    style.wpm = wpm;
    style.jitter = jitter;
    style.seed = static_cast<std::uint64_t>(seed);
    const std::string out = decodeTimeline(keyText(std::string(leadIn) + std::string(mixedText), style));
    sum += static_cast<double>(alignedDistance(ref, out)) / static_cast<double>(ref.size());
  }
  return sum / seeds;
}

struct Lock {
  double mean = 0;
  int worst = 0;
  int never = 0;
};

// Characters (blanks not counted) after the jump until ten in a row are right.
Lock lockAfterJump(double from, double to, double jitter) {
  const std::string before = "VVV VVV VVV PARIS PARIS PARIS";
  const std::string ref = reference(before) + " " + reference(afterJump);
  const std::size_t jumpAt = reference(before).size() + 1;
  Lock lock;
  int counted = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    KeyingStyle style;
    style.wpm = from;
    style.jitter = jitter;
    style.seed = static_cast<std::uint64_t>(seed);
    std::vector<KeyingInterval> timeline = keyText(before, style);
    timeline.back().milliseconds += 4 * 1200.0 / to;  // a word gap at the new speed
    style.wpm = to;
    style.seed += 100;
    for (const KeyingInterval& i : keyText(afterJump, style)) timeline.push_back(i);

    std::vector<bool> matched;
    alignedDistance(ref, decodeTimeline(timeline), &matched);
    int signs = 0, run = 0, lockedAfter = -1;
    for (std::size_t i = jumpAt; i < ref.size(); ++i) {
      if (ref[i] == ' ') continue;
      run = matched[i] ? run + 1 : 0;
      ++signs;
      if (run == 10) {
        lockedAfter = signs - 10;
        break;
      }
    }
    if (lockedAfter < 0) {
      ++lock.never;
      continue;
    }
    lock.mean += lockedAfter;
    lock.worst = std::max(lock.worst, lockedAfter);
    ++counted;
  }
  if (counted > 0) lock.mean /= counted;
  return lock;
}

}  // namespace

int main() {
  const double jitters[] = {0.0, 0.05, 0.10};
  std::printf("Character error rate (edit distance / reference length, %zu characters; mean of %d seeds)\n\n",
              reference(mixedText).size(), seeds);
  std::printf("| wpm | jitter 0 %% | jitter 5 %% | jitter 10 %% |\n|---:|---:|---:|---:|\n");
  for (double wpm : {10.0, 15.0, 20.0, 25.0, 30.0, 35.0, 40.0}) {
    std::printf("| %2.0f |", wpm);
    for (double jitter : jitters) std::printf(" %5.1f %% |", 100.0 * errorRate(wpm, jitter));
    std::printf("\n");
    std::fflush(stdout);
  }

  std::printf("\nCharacters after a speed jump until ten in a row are right (mean, worst of %d seeds)\n\n",
              seeds);
  std::printf("| jump | jitter 0 %% | jitter 5 %% | jitter 10 %% |\n|---|---:|---:|---:|\n");
  const double jumps[][2] = {{25, 12}, {25, 40}, {12, 40}};
  for (const auto& jump : jumps) {
    std::printf("| %2.0f -> %2.0f wpm |", jump[0], jump[1]);
    for (double jitter : jitters) {
      const Lock lock = lockAfterJump(jump[0], jump[1], jitter);
      if (lock.never == seeds) {
        std::printf(" never |");
      } else if (lock.never > 0) {
        std::printf(" %4.1f (%d), %d never |", lock.mean, lock.worst, lock.never);
      } else {
        std::printf(" %4.1f (%d) |", lock.mean, lock.worst);
      }
    }
    std::printf("\n");
  }
  return 0;
}
