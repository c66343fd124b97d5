// A run of two samples is a dot or gap that straddled a sample, a run of
// three a dash or letter gap: looking three samples ahead is enough to put
// every run into its canonical length of one or three.
#include "receiver/NoiseFilter.h"

#include <array>

#include "core/StationState.h"
#include "platform/Pc.h"
#include "screen/MainScreen.h"

namespace skedola {

namespace {

constexpr int patternLength = 32;
constexpr int maxBlanksShown = 4;
constexpr char markCell = '\xFE';  // CP437 254
constexpr char separator[] = "/   ";

struct CorrectionRule {
  std::uint8_t window;  // samples k, k+1, k+2 as bits 2, 1, 0
  std::uint8_t count;   // samples appended
  std::array<std::uint8_t, 3> samples;
  std::uint8_t advance;  // how far k moves on
};

// Indexed by the window; every window has exactly one rule.
constexpr auto correctionRules = std::to_array<CorrectionRule>({
    {0b000, 3, {0, 0, 0}, 3},  // a letter gap stays three
    {0b001, 1, {0, 0, 0}, 2},  // two spaces before a mark become one
    {0b010, 2, {0, 1, 0}, 2},  // one space, one mark: copied
    {0b011, 1, {0, 0, 0}, 1},  // one space before a longer mark
    {0b100, 1, {1, 0, 0}, 1},  // one mark before a longer space
    {0b101, 2, {1, 0, 0}, 2},  // one mark, one space: copied
    {0b110, 1, {1, 0, 0}, 2},  // two marks before a space become one
    {0b111, 3, {1, 1, 1}, 3},  // a dash stays three
});
static_assert(correctionRules.size() == 8);
static_assert([] {
  for (std::size_t i = 0; i < correctionRules.size(); ++i)
    if (correctionRules[i].window != i || correctionRules[i].count > correctionRules[i].advance) return false;
  return true;
}());

}  // namespace

std::uint32_t correctPattern() {
  ReceiverState& s = ownReceiver();
  // Positions beyond the pattern read as spaces.
  auto raw = [&](int k) -> unsigned { return k <= patternLength && s.rawPattern[k] != 0 ? 1u : 0u; };
  auto corrected = [&](int m) -> bool { return m <= patternLength && s.correctedPattern[m] != 0; };

  s.correctedPattern.fill(0);
  int j = 1;
  int k = 1;
  do {
    const CorrectionRule& rule = correctionRules[raw(k) << 2 | raw(k + 1) << 1 | raw(k + 2)];
    for (int i = 0; i < rule.count; ++i, ++j)
      if (j <= patternLength) s.correctedPattern[j] = rule.samples[i];
    k += rule.advance;
  } while (k < patternLength);

  std::uint32_t mask = 0;
  for (int m = 1; m <= j && m <= patternLength; ++m)
    if (corrected(m)) mask = setBit(mask, m - 1);
  // Every corrected sample and one position more, which is always a space.
  drawCorrectedTrace(mask, j);
  return mask;
}

void drawCorrectedTrace(std::uint32_t mask, int positions) {
  ReceiverState& s = ownReceiver();
  selectWindow(correctedWindow);
  gotoXY(s.correctedCursor.x, s.correctedCursor.y);
  int blanks = 0;
  for (int m = 1; m <= positions; ++m) {
    if (m <= patternLength && testBit(mask, m - 1)) {
      blanks = 0;
      writeChar(markCell);
    } else {
      if (blanks < maxBlanksShown) writeChar(' ');
      ++blanks;
    }
  }
  writeText(separator);
  s.correctedCursor = {static_cast<std::uint16_t>(whereX()), static_cast<std::uint16_t>(whereY())};
}

}  // namespace skedola
