// Hand keying of many kinds, for the adaptive decoder: operators' styles,
// bugs, straight keys, drifting and changing speed, heavy and light weight,
// clicks and holes. Each interval carries the lengths the sender meant at
// that moment, so that a decoder told the sender's true timing can read the
// same timeline beside the one under test.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Timeline.h"
#include "platform/sim/PracticeSignal.h"
#include "receiver/Decoder.h"

namespace skedola::bench {

struct Hand {
  const char* name;
  double wpm;
  double endWpm = 0;  // drifts linearly to this over the text (0: stays)
  double wobble = 0;  // and swings by this share either way, every 20 s
  double dashDots = 3;
  double weight = 0;  // dots added to every mark and taken from every gap
  double elementGap = 1, letterGap = 3, wordGap = 7;
  double dotJitter = 0.05, dashJitter = 0.05, gapJitter = 0.05;  // relative, normal
  double letterJitter = 0.08;                                    // the gaps between characters vary more
  // Speed changes: at this share of the words, the sender goes to `changeWpm`
  // (another operator in the same contact).
  double changeAt = 0, changeWpm = 0;
  // Clicks and holes: flips of the line, this many a second, up to this
  // many dots long.
  double glitchRate = 0, glitchDots = 0;
};

// One interval with what its sender meant.
struct HandInterval {
  KeyingInterval interval;
  double dotMs;     // the sender's dot at that moment
  double shortMs;   // marks: the dot; spaces: the element gap
  double longMs;    // marks: the dash; spaces: the letter gap
  double longerMs;  // spaces: the word gap
  int sign;         // the sign (of the parsed text) it belongs to or follows
};

struct HandTimeline {
  std::vector<HandInterval> intervals;  // as keyed, before any glitch
  std::vector<KeyingInterval> line;     // as received, glitches and all
  std::vector<double> changeAt;         // times of the speed changes (ms)
  int changeSign = -1;                  // the first sign after the change
};

class HandRandom {
 public:
  explicit HandRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 777) {}
  double uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;
  }
  double normal() {
    return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * 3.14159265358979323846 * uniform());
  }

 private:
  std::uint64_t state_;
};

inline HandTimeline keyByHand(std::string_view text, const Hand& hand, std::uint64_t seed) {
  HandRandom rng(seed);
  const std::vector<KeyedSymbol> symbols = parseKeyedText(text);
  int words = 1, signs = 0;
  for (const KeyedSymbol& s : symbols) {
    words += s.pattern.empty() ? 1 : 0;
    signs += s.pattern.empty() ? 0 : 1;
  }
  HandTimeline out;
  double now = 0;
  int word = 0, sign = 0;
  bool changed = false;
  auto stretched = [&](double ms, double jitter) { return ms * std::max(0.3, 1 + jitter * rng.normal()); };
  auto wpmNow = [&] {
    double wpm = hand.wpm;
    if (hand.endWpm > 0) wpm += (hand.endWpm - hand.wpm) * sign / std::max(1, signs);
    if (changed) wpm = hand.changeWpm;
    return wpm * (1 + hand.wobble * std::sin(2 * 3.14159265358979323846 * now / 20000));
  };
  auto push = [&](bool mark, double ms, double dot, double s, double l, double w) {
    if (!out.intervals.empty() && out.intervals.back().interval.mark == mark) {
      out.intervals.back().interval.milliseconds += ms;  // a pause after a word gap
    } else {
      out.intervals.push_back({{mark, ms}, dot, s, l, w, sign});
    }
    now += ms;
  };
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    const KeyedSymbol& symbol = symbols[k];
    if (symbol.pattern.empty()) {
      ++word;
      if (hand.changeAt > 0 && !changed && word >= hand.changeAt * words) {
        changed = true;
        out.changeAt.push_back(now);
        out.changeSign = sign;
      }
      continue;
    }
    const double dot = 1200.0 / wpmNow();
    const double w = hand.weight * dot;
    const double element = hand.elementGap * dot - w, letter = hand.letterGap * dot - w,
                 wordGap = hand.wordGap * dot - w;
    for (std::size_t e = 0; e < symbol.pattern.size(); ++e) {
      const bool dash = symbol.pattern[e] == '-';
      const double ms =
          dash ? stretched(hand.dashDots * dot + w, hand.dashJitter) : stretched(dot + w, hand.dotJitter);
      push(true, ms, dot, dot + w, hand.dashDots * dot + w, 0);
      if (e + 1 < symbol.pattern.size())
        push(false, stretched(element, hand.gapJitter), dot, element, letter, wordGap);
    }
    // The gap after the sign: a word gap where a blank follows.
    const bool wordNext = k + 1 < symbols.size() && symbols[k + 1].pattern.empty();
    if (k + 1 < symbols.size()) {
      const double gap = wordNext ? wordGap + (symbols[k + 1].pauseUnits > 7 ? 20 * dot : 0) : letter;
      push(false, stretched(gap, hand.letterJitter), dot, element, letter, wordGap);
    } else {
      push(false, letter, dot, element, letter, wordGap);
    }
    ++sign;
  }

  // The line as received: flips of it at random times.
  auto add = [&](bool mark, double ms) {
    if (!(ms > 0)) return;
    if (!out.line.empty() && out.line.back().mark == mark) {
      out.line.back().milliseconds += ms;
    } else {
      out.line.push_back({mark, ms});
    }
  };
  double next = hand.glitchRate > 0 ? -std::log(rng.uniform()) * 1000 / hand.glitchRate : 1e300;
  double at = 0;
  for (const HandInterval& h : out.intervals) {
    double from = at;
    const double end = at + h.interval.milliseconds;
    while (next < end) {
      const double flip = std::min(h.dotMs * hand.glitchDots * (0.5 + 0.5 * rng.uniform()), end - next);
      add(h.interval.mark, next - from);
      add(!h.interval.mark, flip);
      from = next + flip;
      next += flip + -std::log(rng.uniform()) * 1000 / hand.glitchRate;
    }
    add(h.interval.mark, end - from);
    at = end;
  }
  return out;
}

// A decoder told the sender's true timing: each mark a dot or a dash, each
// space an element, letter or word gap, by the lengths meant at that
// moment (the point halfway between them in the logarithm). Reads the
// timeline as keyed, without glitches.
inline std::string readWithTrueTiming(const HandTimeline& t) {
  std::string out;
  std::uint32_t mask = 0;
  int at = 0;
  auto close = [&] {
    if (mask == 0) return;
    ShortString<6> text;
    decodePattern(mask, text);
    out += text.view();
    mask = 0;
    at = 0;
  };
  for (const HandInterval& h : t.intervals) {
    const double ms = h.interval.milliseconds;
    if (h.interval.mark) {
      const int length = ms * ms > h.shortMs * h.longMs ? 3 : 1;
      for (int k = 0; k < length && at + k < 32; ++k) mask |= 1u << (at + k);
      at += length + 1;
    } else if (ms * ms >= h.longMs * h.longerMs) {
      close();
      out += ' ';
    } else if (ms * ms >= h.shortMs * h.longMs) {
      close();
    }
  }
  close();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace skedola::bench
