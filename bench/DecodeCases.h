// The keying timelines the decoding benchmarks play, what the TEXT window
// should show for them, and how a decoded text is scored against that. One
// header so that every receiver measured gets the very same timelines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Timeline.h"
#include "platform/sim/PracticeSignal.h"

namespace skedola::bench {

constexpr int seeds = 3;
constexpr double speeds[] = {8, 12, 16, 20, 25, 30, 35, 40, 45};
// Normally distributed: the standard deviation of each element's stretch.
constexpr double jitters[] = {0.0, 0.05, 0.10, 0.15, 0.20};
// Glitches: flips of the line of glitchMs, at random times at this rate.
constexpr double glitchRates[] = {0.0, 0.5};
constexpr double glitchMs = 10;
// Jumps are measured at these jitters only.
constexpr double jumpJitters[] = {0.0, 0.05, 0.10};

// Keyed first at the same speed, so that the error rate is that of a
// receiver that has found the speed; what it makes of the lead-in is free.
constexpr std::string_view leadIn = "VVV VVV VVV ";
constexpr std::string_view mixedText =
    "CQ CQ DE QX2RTA QX2RTA <AR> K QX2RTA DE QY5KOL/P = GM OM TNX FER CALL = UR RST 579 5NN = "
    "NAME PETR = QTH BRNO, LOC JN89 = RIG 100W ANT DIPOLE = HW? <KN> QY5KOL/P DE QX2RTA = "
    "R R FB PETR. WX 12C <BK> 1234567890 TNX FER QSO 73 <SK> QY5KOL/P DE QX2RTA";
constexpr std::string_view beforeJump = "VVV VVV VVV PARIS PARIS PARIS";
constexpr std::string_view afterJump =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 1234567890 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
constexpr double jumps[][2] = {{25, 12}, {25, 40}, {12, 40}, {12, 25}, {40, 20}};

struct Expected {
  std::string_view sign;
  std::string_view text;
};
// What the TEXT window shows for the signs that are not shown as themselves.
constexpr Expected shownAs[] = {
    {"=", " = "},    {"-", " - "},    {"+", " AR"},    {"<AR>", " AR"},   {"<SK>", " SK"},
    {"<KN>", " KN"}, {"<BK>", " BK"}, {"<AS>", " AS"}, {"<SN>", " \xFB"}, {"<BT>", " = "},
};

// Every sign the sender can key, for receivers that give dots and dashes.
constexpr std::string_view allSigns[] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",    "K",    "L",    "M",    "N",    "O",    "P",    "Q",
    "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "0",    "1",    "2",    "3",    "4",    "5",    "6",    "7",
    "8", "9", ".", ",", "?", "/", "=", "-", "+", "<AR>", "<SK>", "<KN>", "<BK>", "<AS>", "<SN>", "<BT>",
};

// The text the receiver should write for a keyed text: each sign as the
// TEXT window shows it, one blank for each word gap.
inline std::string reference(std::string_view text) {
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

// How the TEXT window shows a sign given as dots and dashes; the sign for
// an unknown pattern (CP437 176) when no sign has that pattern.
inline std::string shownForPattern(std::string_view pattern) {
  for (std::string_view sign : allSigns) {
    const std::vector<KeyedSymbol> keyed = parseKeyedText(sign);
    if (keyed.size() == 1 && keyed[0].pattern == pattern) return reference(sign);
  }
  return "\xB0";
}

// Edit distance of `ref` against `output`, where whatever the output holds
// before the reference begins costs nothing. `matched`, when given, tells
// for each reference character whether the best alignment found it.
inline int alignedDistance(const std::string& ref, const std::string& output,
                           std::vector<bool>* matched = nullptr) {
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

// A receiver under test: a timeline in, the text of its TEXT window out.
using Receiver = std::function<std::string(const std::vector<KeyingInterval>&)>;

// Flips of the line of glitchMs at random times, `rate` a second on
// average (a Poisson process), each cut at the end of the interval it
// falls into.
inline std::vector<KeyingInterval> withGlitches(const std::vector<KeyingInterval>& timeline, double rate,
                                                std::uint64_t seed) {
  if (!(rate > 0)) return timeline;
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 12345;
  auto uniform = [&] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;
  };
  auto nextGap = [&] { return -std::log(uniform()) * 1000.0 / rate; };
  std::vector<KeyingInterval> out;
  auto push = [&](bool mark, double ms) {
    if (!(ms > 0)) return;
    if (!out.empty() && out.back().mark == mark) {
      out.back().milliseconds += ms;
    } else {
      out.push_back({mark, ms});
    }
  };
  double next = nextGap(), now = 0;
  for (const KeyingInterval& i : timeline) {
    double at = now;
    const double end = now + i.milliseconds;
    while (next < end) {
      push(i.mark, next - at);
      const double flip = std::min(glitchMs, end - next);
      push(!i.mark, flip);
      at = next + flip;
      next += flip + nextGap();
    }
    push(i.mark, end - at);
    now = end;
  }
  return out;
}

inline KeyingStyle normalStyle(double wpm, double jitter, int seed) {
  KeyingStyle style;
  style.wpm = wpm;
  style.jitter = jitter;
  style.jitterShape = JitterShape::Normal;
  style.seed = static_cast<std::uint64_t>(seed);
  return style;
}

inline std::vector<KeyingInterval> mixedTimeline(double wpm, double jitter, double glitches, int seed) {
  return withGlitches(keyText(std::string(leadIn) + std::string(mixedText), normalStyle(wpm, jitter, seed)),
                      glitches, static_cast<std::uint64_t>(seed));
}

// Character error rate of a timeline.
inline double errorRate(const Receiver& receive, const std::vector<KeyingInterval>& timeline) {
  const std::string ref = reference(mixedText);
  return static_cast<double>(alignedDistance(ref, receive(timeline))) / static_cast<double>(ref.size());
}

// Character error rate (edit distance over the reference length), the mean
// over the seeds.
inline double errorRate(const Receiver& receive, double wpm, double jitter, double glitches = 0) {
  double sum = 0;
  for (int seed = 1; seed <= seeds; ++seed)
    sum += errorRate(receive, mixedTimeline(wpm, jitter, glitches, seed));
  return sum / seeds;
}

// Farnsworth spacing: characters at `wpm`, letter and word gaps stretched
// so that the whole text goes at `overallWpm` (the common formula of the
// word PARIS: 31 units of elements, 19 of gaps).
inline double farnsworthSpacingUnit(double wpm, double overallWpm) {
  const double gapsSeconds = (60.0 * wpm - 37.2 * overallWpm) / (overallWpm * wpm);
  return gapsSeconds / 19.0 / (1.2 / wpm);
}

// Mixed text with Farnsworth spacing or weighting, 5 % normal jitter.
inline double styledErrorRate(const Receiver& receive, double wpm, double overallWpm, double dashUnits) {
  double sum = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    KeyingStyle style = normalStyle(wpm, 0.05, seed);
    style.spacingUnit = overallWpm > 0 ? farnsworthSpacingUnit(wpm, overallWpm) : 1.0;
    style.dashUnits = dashUnits;
    sum += errorRate(receive, keyText(std::string(leadIn) + std::string(mixedText), style));
  }
  return sum / seeds;
}

inline std::vector<KeyingInterval> jumpTimeline(double from, double to, double jitter, int seed) {
  KeyingStyle style = normalStyle(from, jitter, seed);
  std::vector<KeyingInterval> timeline = keyText(beforeJump, style);
  timeline.back().milliseconds += 4 * 1200.0 / to;  // a word gap at the new speed
  style.wpm = to;
  style.seed += 100;
  for (const KeyingInterval& i : keyText(afterJump, style)) timeline.push_back(i);
  return timeline;
}

struct Lock {
  double mean = 0;  // over the seeds that locked
  int worst = 0;
  int never = 0;  // seeds that did not lock within the text after the jump
};

// Adds one seed's reading to `lock`: the signs (blanks not counted) from
// `from` until ten in a row are right; 1 when it locked, else 0.
inline int countLock(const std::string& ref, const std::vector<bool>& matched, std::size_t from, Lock& lock) {
  int signs = 0, run = 0;
  for (std::size_t i = from; i < ref.size(); ++i) {
    if (ref[i] == ' ') continue;
    run = matched[i] ? run + 1 : 0;
    ++signs;
    if (run == 10) {
      lock.mean += signs - 10;
      lock.worst = std::max(lock.worst, signs - 10);
      return 1;
    }
  }
  ++lock.never;
  return 0;
}

// Characters (blanks not counted) after the jump until ten in a row are right.
inline Lock lockAfterJump(const Receiver& receive, double from, double to, double jitter) {
  const std::string ref = reference(beforeJump) + " " + reference(afterJump);
  const std::size_t jumpAt = reference(beforeJump).size() + 1;
  Lock lock;
  int counted = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::vector<bool> matched;
    alignedDistance(ref, receive(jumpTimeline(from, to, jitter, seed)), &matched);
    counted += countLock(ref, matched, jumpAt, lock);
  }
  if (counted > 0) lock.mean /= counted;
  return lock;
}

// Characters from the first of the lead-in until ten in a row are right:
// how soon a receiver finds the speed from its start-up state.
inline Lock lockFromStart(const Receiver& receive, double wpm, double jitter) {
  const std::string ref = reference(std::string(leadIn) + std::string(mixedText));
  Lock lock;
  int counted = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::vector<bool> matched;
    alignedDistance(ref, receive(mixedTimeline(wpm, jitter, 0, seed)), &matched);
    counted += countLock(ref, matched, 0, lock);
  }
  if (counted > 0) lock.mean /= counted;
  return lock;
}

inline std::string formatLock(const Lock& lock) {
  char buf[64];
  if (lock.never == seeds) return "never";
  if (lock.never > 0) {
    std::snprintf(buf, sizeof buf, "%.1f (%d), %d never", lock.mean, lock.worst, lock.never);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f (%d)", lock.mean, lock.worst);
  }
  return buf;
}

}  // namespace skedola::bench
