// The adaptive decoder on hand keying of many kinds (HandKeying.h): the
// character error rate of each class of sender over several seeds, beside
// that of a decoder told the sender's true timing; signs until ten in a row
// are right after a change of speed; and the faults of single cases as
// texts.
//
//   bench_hand_keying            the table (seeds 1..5)
//   bench_hand_keying seeds N    the table over seeds 1..N
//   bench_hand_keying show CLASS SEED   both texts of one timeline
//   bench_hand_keying cases      the single cases, each as read
//   bench_hand_keying jump FROM TO JITTER SEED   a jump of decode_accuracy, as read
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DecodeCases.h"
#include "Figures.h"
#include "HandKeying.h"
#include "app/DecodeAdaptive.h"
#include "platform/Cp437.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

// Every class of hand the decoder must read: (name, wpm, end wpm, wobble,
// dash, weight, element, letter, word gap, dot, dash, gap, letter jitter,
// change at, to wpm, glitches a second, glitch length in dots).
const Hand hands[] = {
    {"even hand 20 wpm", 20},
    {"even hand 12 wpm", 12, 0, 0, 3, 0, 1, 3, 7, 0.06, 0.06, 0.06, 0.1},
    {"even hand 35 wpm", 35, 0, 0, 3, 0, 1, 3, 7, 0.04, 0.04, 0.04, 0.06},
    {"even hand 45 wpm", 45, 0, 0, 3, 0, 1, 3, 7, 0.03, 0.03, 0.03, 0.05},
    {"rushed letter gaps 22 wpm", 22, 0, 0, 3, 0, 1, 2.4, 5.5, 0.05, 0.05, 0.05, 0.1},
    {"long letter gaps 18 wpm", 18, 0, 0, 3, 0, 1, 4.2, 9, 0.05, 0.05, 0.05, 0.12},
    {"short dashes 24 wpm", 24, 0, 0, 2.6, 0, 1, 3, 7, 0.06, 0.06, 0.06, 0.1},
    {"long dashes 20 wpm", 20, 0, 0, 4.2, 0, 1, 3, 7, 0.06, 0.06, 0.06, 0.1},
    {"bug 25 wpm", 25, 0, 0, 3.8, 0.1, 1, 3, 7, 0.01, 0.12, 0.02, 0.12},
    {"bug 30 wpm, light dots", 30, 0, 0, 4.2, -0.15, 1, 3.3, 7.5, 0.01, 0.1, 0.02, 0.12},
    {"straight key 14 wpm", 14, 0, 0, 3.3, 0.1, 1, 3.5, 8, 0.12, 0.1, 0.12, 0.15},
    {"straight key 20 wpm", 20, 0, 0, 3.2, 0.15, 1, 3.2, 7.5, 0.1, 0.08, 0.12, 0.15},
    {"drifting 18 -> 28 wpm", 18, 28, 0, 3, 0, 1, 3, 7, 0.06, 0.06, 0.06, 0.1},
    {"drifting 30 -> 20 wpm", 30, 20, 0, 3, 0, 1, 3, 7, 0.06, 0.06, 0.06, 0.1},
    {"swinging 22 wpm +-12 %", 22, 0, 0.12, 3, 0, 1, 3, 7, 0.06, 0.06, 0.06, 0.1},
    {"heavy 30 wpm, dash 3.5, +0.34", 30, 0, 0, 3.5, 0.34, 1, 3, 7, 0.03, 0.03, 0.03, 0.05},
    {"heavy 20 wpm, +0.25", 20, 0, 0, 3, 0.25, 1, 3, 7, 0.05, 0.05, 0.05, 0.08},
    {"light 25 wpm, -0.25", 25, 0, 0, 3, -0.25, 1, 3, 7, 0.05, 0.05, 0.05, 0.08},
    {"light 16 wpm, -0.3", 16, 0, 0, 3, -0.3, 1, 3, 7, 0.05, 0.05, 0.05, 0.08},
    {"start at 8 wpm", 8, 0, 0, 3, 0, 1, 3, 7, 0.05, 0.05, 0.05, 0.08},
    {"start at 50 wpm", 50, 0, 0, 3, 0, 1, 3, 7, 0.03, 0.03, 0.03, 0.05},
    {"change 25 -> 15 wpm", 25, 0, 0, 3, 0, 1, 3, 7, 0.05, 0.05, 0.05, 0.08, 0.5, 15},
    {"change 15 -> 30 wpm", 15, 0, 0, 3, 0, 1, 3, 7, 0.05, 0.05, 0.05, 0.08, 0.5, 30},
    {"change 12 -> 40 wpm", 12, 0, 0, 3, 0, 1, 3, 7, 0.05, 0.05, 0.05, 0.08, 0.5, 40},
    {"change 40 -> 12 wpm", 40, 0, 0, 3, 0, 1, 3, 7, 0.04, 0.04, 0.04, 0.06, 0.5, 12},
    {"clicks 0.3 dot 0.5/s, 12 wpm", 12, 0, 0, 3, 0, 1, 3, 7, 0.05, 0.05, 0.05, 0.08, 0, 0, 0.5, 0.3},
    {"clicks 0.3 dot 0.5/s, 20 wpm", 20, 0, 0, 3, 0, 1, 3, 7, 0.05, 0.05, 0.05, 0.08, 0, 0, 0.5, 0.3},
    {"clicks 0.3 dot 0.5/s, 30 wpm", 30, 0, 0, 3, 0, 1, 3, 7, 0.05, 0.05, 0.05, 0.08, 0, 0, 0.5, 0.3},
    {"clicks 0.3 dot 0.5/s, 40 wpm", 40, 0, 0, 3, 0, 1, 3, 7, 0.04, 0.04, 0.04, 0.06, 0, 0, 0.5, 0.3},
    {"clicks 0.3 dot 0.5/s, straight key 16", 16, 0, 0, 3.3, 0.1, 1, 3.4, 8, 0.1, 0.08, 0.1, 0.12, 0, 0, 0.5,
     0.3},
};

// Glitched classes are judged by their own figure at the end, on the plain error rate; the others
// go by the difference from the true timing.
bool isGlitched(const Hand& h) { return h.glitchRate > 0; }
// A changeAt left at 0 means no change of speed. The drifting hands set an end speed instead, so
// they count as unchanged here and get no figure for signs after a change.
bool isChange(const Hand& h) { return h.changeAt > 0; }

const std::string handText = std::string(mixedText);

// Errors per 100 characters of the reference, its spaces counted in the length: a distance of 3
// over 200 characters gives 1.5. The reference must not be empty, as its size is the divisor.
double cer(const std::string& ref, const std::string& got) {
  return 100.0 * alignedDistance(ref, got) / static_cast<double>(ref.size());
}

// One case of the "cases" mode. The text is compared with the decoder's output character for
// character, without going through reference(), so it has to be spelled exactly as the decoder
// should print it, single spaces included.
struct Single {
  const char* name;
  std::vector<KeyingInterval> timeline;
  std::string text;
};

KeyingStyle plain(double wpm) {
  KeyingStyle s;
  s.wpm = wpm;
  return s;
}

// Appends b to a and adds up neighbours of the same kind, so that marks and spaces keep
// alternating across the seam: a space of 480 ms followed by one of 320 ms becomes one space of
// 800 ms. As each interval is compared with the last one written, equal neighbours inside b merge
// too.
std::vector<KeyingInterval> joined(std::vector<KeyingInterval> a, const std::vector<KeyingInterval>& b) {
  for (const KeyingInterval& i : b) {
    if (!a.empty() && a.back().mark == i.mark) {
      a.back().milliseconds += i.milliseconds;
    } else {
      a.push_back(i);
    }
  }
  return a;
}

// A mark of `ms` in the middle of every `every`th space (clicks) or a hole
// in every `every`th mark.
std::vector<KeyingInterval> flipEvery(const std::vector<KeyingInterval>& t, bool inMarks, int every,
                                      double ms) {
  std::vector<KeyingInterval> out;
  int seen = 0;
  for (const KeyingInterval& i : t) {
    // The count comes last in the condition, so only intervals of the wanted kind that are longer
    // than twice the disturbance are numbered; `every` counts those and not all intervals. With ms
    // = 16, anything up to 32 ms passes unchanged and uncounted.
    if (i.mark == inMarks && i.milliseconds > 2 * ms && ++seen % every == 0) {
      // The total length stays the same: a space of 100 ms split by a click of 16 ms becomes 42 ms
      // of space, 16 ms of mark and 42 ms of space.
      const double half = (i.milliseconds - ms) / 2;
      out = joined(out, {{i.mark, half}, {!i.mark, ms}, {i.mark, half}});
    } else {
      out = joined(out, {i});
    }
  }
  return out;
}

std::vector<Single> singles() {
  std::string paris = "VVV";
  for (int i = 0; i < 10; ++i) paris += " PARIS";
  std::vector<KeyingInterval> heavyLine;
  {
    // Dash 3.5 dots, marks +0.34 dot, gaps -0.34 dot.
    const Hand h{"heavy", 30, 0, 0, 3.5, 0.34, 1, 3, 7, 0, 0, 0, 0};
    // The four jitters of this hand are 0, which leaves the long dash and the added weight as the
    // only things out of the ordinary.
    heavyLine = keyByHand("TEST 5NN TEST HIS SHE 55", h, 1).line;
  }
  // The second half of the last case. At 15 wpm a dot lasts 1200 / 15 = 80 ms, so the 4 * 80 put
  // before this text is a space of four slow dots, which joined() adds to whatever space the first
  // half ends with.
  KeyingStyle slow = plain(15);
  slow.seed = 2;
  return {
      {"clicks of 16 ms in every 4th space, 12 wpm", flipEvery(keyText(paris, plain(12)), false, 4, 16),
       paris},
      {"holes of 16 ms in every 4th mark, 12 wpm", flipEvery(keyText(paris, plain(12)), true, 4, 16), paris},
      {"heavy weight 30 wpm", heavyLine, "TEST 5NN TEST HIS SHE 55"},
      {"PARIS at 12 wpm from start-up", keyText("PARIS PARIS", plain(12)), "PARIS PARIS"},
      {"VVV at 10 wpm from start-up", keyText("VVV VVV", plain(10)), "VVV VVV"},
      {"45 wpm from start-up", keyText("CQ TEST DE QX2RTA", plain(45)), "CQ TEST DE QX2RTA"},
      {"55 wpm from start-up", keyText("CQ TEST DE QX2RTA", plain(55)), "CQ TEST DE QX2RTA"},
      {"25 -> 15 wpm",
       joined(keyText("CQ CQ TEST DE QX2RTA", plain(25)),
              joined({{false, 4 * 80.0}}, keyText("CQ CQ TEST", slow))),
       "CQ CQ TEST DE QX2RTA CQ CQ TEST"},
  };
}

}  // namespace

// Picks a mode from the first argument and falls back to the table, which takes each class of hand
// through all seeds, prints its row and keeps the worst values for the four figures at the end. A
// mode given with the wrong number of arguments also ends up at the table.
int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "table";
  if (what == "cases") {
    for (const Single& s : singles()) {
      const std::string got = utf8FromCp437(decodeTimelineAdaptive(s.timeline));
      // A case read wrongly is only marked in the output; the exit status stays 0.
      std::printf("%-44s [%s]%s\n", s.name, got.c_str(), got == s.text ? "" : "  WRONG");
    }
    return 0;
  }
  if (what == "jump" && argc == 6) {
    // A jump of the decoding benchmark (DecodeCases.h), as read.
    const auto t =
        jumpTimeline(std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]), std::atoi(argv[5]));
    std::printf("reference [%s %s]\nadaptive  [%s]\n", reference(beforeJump).c_str(),
                reference(afterJump).c_str(), utf8FromCp437(decodeTimelineAdaptive(t)).c_str());
    return 0;
  }
  if (what == "show" && argc == 4) {
    // CLASS is the number in the first column of the table, counted from 0: `show 21 3` prints the
    // hand changing from 25 to 15 wpm with seed 3. The timeline is made with the same arguments as
    // in the table's loop, so a bad row can be looked at here.
    const Hand& h = hands[std::atoi(argv[2])];
    const HandTimeline t = keyByHand(handText, h, static_cast<std::uint64_t>(std::atoi(argv[3])));
    std::printf("%s\nreference  [%s]\nadaptive   [%s]\ntrue timing[%s]\n", h.name,
                reference(handText).c_str(), utf8FromCp437(decodeTimelineAdaptive(t.line)).c_str(),
                utf8FromCp437(readWithTrueTiming(t)).c_str());
    return 0;
  }
  // "seeds" without a number keeps the default of 5.
  const int seedCount = what == "seeds" && argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string ref = reference(handText);
  std::printf(
      "Hand keying, the mixed text from the first sign (no lead-in), seeds 1..%d: character error rate in "
      "%%, "
      "mean (worst seed); the longest run of signs read wrong, worst seed; signs after a change until ten in "
      "a row are right, worst seed\n\n",
      seedCount);
  std::printf(
      "| # | sender | adaptive | true timing | over it | longest wrong run | after a change |\n"
      "|---:|---|---:|---:|---:|---:|---:|\n");
  // The difference from the true timing is negative wherever the adaptive decoder does better, so
  // its maximum has to start well below 0; starting at 0 would hide such a result. Error rates
  // themselves cannot be negative.
  double worstOver = -100, worstGlitched = 0;
  int worstLock = 0, worstBurst = 0;
  bool never = false;
  for (std::size_t c = 0; c < std::size(hands); ++c) {
    const Hand& h = hands[c];
    double sum = 0, worst = 0, sumTrue = 0;
    int lockWorst = 0, lockNever = 0, burst = 0;
    for (int seed = 1; seed <= seedCount; ++seed) {
      const HandTimeline t = keyByHand(handText, h, static_cast<std::uint64_t>(seed));
      // Scored as it comes, in CP437 with one byte a sign. The conversion to UTF-8 is for printing
      // only, since signs of several bytes would upset the count and the positions.
      const std::string got = decodeTimelineAdaptive(t.line);
      const double rate = cer(ref, got);
      sum += rate;
      worst = std::max(worst, rate);
      // The same timeline read with the sender's timing known. Subtracting this rate leaves out
      // the errors that the unsteady hand itself causes.
      sumTrue += cer(ref, readWithTrueTiming(t));
      std::vector<bool> matched;
      // Run again for the flags, one for each character of the reference, which both the longest
      // wrong run and the count after a change need.
      alignedDistance(ref, got, &matched);
      // The longest run of signs read wrong: how long a disturbance lasts.
      for (std::size_t i = 0, run = 0; i < ref.size(); ++i) {
        // A space neither lengthens nor ends a run: in "A BC" with A and B wrong and C right, the
        // run goes 1, 2, 0 and the burst is 2.
        if (ref[i] == ' ') continue;
        run = matched[i] ? 0 : run + 1;
        burst = std::max(burst, static_cast<int>(run));
      }
      if (isChange(h)) {
        // The reference position of the first sign after the change.
        std::size_t from = 0;
        // changeSign counts signs from 0 without spaces, while `from` is an index with them. In
        // "CQ DE" a changeSign of 2 skips C, Q and the space and stops at D, index 3.
        for (int signs = 0; from < ref.size(); ++from) {
          if (ref[from] == ' ') continue;
          if (signs++ == t.changeSign) break;
        }
        Lock lock;
        // A result of 0 is taken as a seed that never got ten in a row right. Such seeds are
        // counted apart, so lockWorst speaks only for those that recovered.
        if (countLock(ref, matched, from, lock) == 0) {
          ++lockNever;
        } else {
          lockWorst = std::max(lockWorst, lock.worst);
        }
      }
    }
    const double mean = sum / seedCount, meanTrue = sumTrue / seedCount;
    std::string lock = "";
    // One failing seed is enough to replace the number by "never", with the count of such seeds in
    // brackets. Classes without a change leave the cell empty.
    if (isChange(h)) lock = lockNever > 0 ? format("never (%d)", lockNever) : format("%d", lockWorst);
    std::printf("| %zu | %s | %.2f (%.1f) | %.2f | %+.2f | %d | %s |\n", c, h.name, mean, worst, meanTrue,
                mean - meanTrue, burst, lock.c_str());
    // Shows each row as soon as it is done, even when the output goes to a pipe or a file and
    // would otherwise wait in the buffer.
    std::fflush(stdout);
    if (isGlitched(h)) {
      worstGlitched = std::max(worstGlitched, mean);
    } else {
      worstOver = std::max(worstOver, mean - meanTrue);
    }
    // Taken over all classes, the glitched ones included, unlike the two error rates above.
    worstBurst = std::max(worstBurst, burst);
    if (isChange(h)) {
      worstLock = std::max(worstLock, lockWorst);
      never = never || lockNever > 0;
    }
  }
  std::printf("\n");
  figure("adaptive on hand keying: CER over that of the true timing, worst class (mean of seeds)",
         format("%+.2f points", worstOver), against("<= +0.5", worstOver <= 0.5));
  figure("adaptive on hand keying: CER with clicks and holes up to 0.3 dot at 0.5/s, worst class",
         format("%.2f %%", worstGlitched), against("< 1 %", worstGlitched < 1));
  figure("adaptive on hand keying: longest run of signs read wrong, worst class and seed",
         format("%d", worstBurst), against("<= 5", worstBurst <= 5));
  // The flag has to take part in the verdict: a class that recovered in no seed leaves lockWorst
  // at 0, which by itself would count as meeting the target.
  figure("adaptive on hand keying: signs after a change of speed until ten in a row are right, worst",
         never ? std::string("never (some runs)") : format("%d", worstLock),
         against("<= 5", !never && worstLock <= 5));
  return 0;
}
