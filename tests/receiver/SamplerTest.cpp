/*
 * Feeds the sampler one line level at a time and reads back what it leaves in the station record,
 * the screen traces and the received-text hook. A run of spaces drives most of it: the third
 * closes the open character and hands over its text, and a later one, set by the word separation,
 * adds a single blank. Tests that walk a table call SetUp again for each row, because the record,
 * screen and received texts carry over from sample to sample.
 */
#include <gtest/gtest.h>

#include <string>

#include "ReceiverRig.h"
#include "core/Lines.h"
#include "receiver/Sampler.h"
#include "support/Screen.h"

namespace skedola {
namespace {

using test::attrAt;
using test::rowText;

class SamplerTest : public test::ReceiverRig {
 protected:
  static std::string trace(std::string_view levels) {
    std::string out;
    for (char c : levels) out += c == '1' ? '\xFE' : ' ';
    return out;
  }
  // rawPattern is read from position 1, which is where the sampler stores the first sample of a
  // character.
  static std::string stored(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += static_cast<char>('0' + station().rawPattern[i]);
    return out;
  }
};

TEST_F(SamplerTest, SilenceAfterStartUpClosesAnEmptyCharacterAndPrintsOneWordBlank) {
  samples("000");
  for (int col = 4; col <= 6; ++col) EXPECT_EQ(attrAt(col, 2), 4) << col;  // three red blanks
  EXPECT_EQ(attrAt(7, 2), 7);
  EXPECT_EQ(rowText(6, 4, 11), "    /   ");
  EXPECT_EQ(attrAt(11, 6), 11);
  EXPECT_TRUE(station().characterClosed);
  EXPECT_TRUE(received().empty());

  samples("000");
  EXPECT_TRUE(received().empty());
  sample(false);
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].text, " ");
  EXPECT_EQ(station().textCursor.x, 2);

  // Eight more spaces take the run to fifteen, so a blank repeated at each further multiple of
  // seven would be caught here.
  samples("00000000");
  EXPECT_EQ(received().size(), 1u);
  EXPECT_EQ(attrAt(7, 2), 7);  // the trace stands still while nothing is open
}

TEST_F(SamplerTest, StoresAtMostThreeSamplesOfEachRunAndClosesOnTheThirdSpace) {
  struct Case {
    std::string levels;
    std::string storedBeforeClose;
    std::string text;
  };
  // In the second row the gap of two is kept whole, the dash of five is cut to three and two
  // closing spaces follow: 100, 111, 00.
  const Case cases[] = {
      {"111111000", "11100", "T"},       // a six-sample mark
      {"10011111000", "10011100", "A"},  // dot, two-sample gap, five-sample dash
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    SetUp();
    samples(std::string_view(c.levels).substr(0, c.levels.size() - 1));
    // One position more than expected is read, to show that nothing was stored beyond the cut
    // runs.
    EXPECT_EQ(stored(static_cast<int>(c.storedBeforeClose.size()) + 1), c.storedBeforeClose + "0");
    EXPECT_EQ(station().patternIndex, c.storedBeforeClose.size() + 1);
    EXPECT_FALSE(station().characterClosed);

    sample(false);
    EXPECT_TRUE(station().characterClosed);
    EXPECT_EQ(station().patternIndex, 1);
    EXPECT_EQ(stored(32), std::string(32, '0'));
    EXPECT_EQ(receivedText(), c.text);
    // The trace is not cut: it shows every sample, so its width follows levels and not the stored
    // pattern.
    EXPECT_EQ(rowText(2, 4, 3 + static_cast<int>(c.levels.size())), trace(c.levels));
  }
}

TEST_F(SamplerTest, WordBlankFollowsOnTheWordSeparationSpaceSampleOnly) {
  struct Case {
    int wordSeparation;
    int blankOnSample;
  };
  // The mark is sample 1, so space number n falls on sample n + 1: a separation of 7 gives the
  // blank on sample 8.
  for (const Case c : {Case{7, 8}, Case{3, 4}, Case{20, 21}}) {
    SCOPED_TRACE(c.wordSeparation);
    SetUp();
    station().wordSeparation = static_cast<std::uint8_t>(c.wordSeparation);
    // Thirty spaces outlast the longest separation, 20, so a second blank would show in the count
    // below.
    samples("1" + std::string(30, '0'));
    ASSERT_EQ(received().size(), 2u);
    EXPECT_EQ(received()[0].text, "E");
    EXPECT_EQ(received()[0].sample, 4);
    // The letter first; with a separation of 3 both come on the same sample.
    EXPECT_EQ(received()[1].text, " ");
    EXPECT_EQ(received()[1].sample, c.blankOnSample);
  }
}

TEST_F(SamplerTest, AMarkAfterTheWordBlankStartsTheNextWord) {
  samples("1" + std::string(10, '0') + "111" + std::string(10, '0'));
  EXPECT_EQ(receivedText(), "E T ");
  EXPECT_EQ(rowText(10, 4, 7), "E T ");
  EXPECT_EQ(attrAt(4, 10), 11);
}

TEST_F(SamplerTest, AFullPatternIgnoresMarksAndEndsOnThreeMoreSpaces) {
  std::string dots;
  for (int i = 0; i < 15; ++i) dots += "10";
  samples(dots + "1");  // positions 1..31
  ASSERT_EQ(station().patternIndex, 32);
  const TextCursor before = station().inputCursor;
  // The 31 samples have already filled the speed history, which would hide a further entry; back
  // at 1, any recording moves the index.
  station().syncHistoryIndex = 1;

  sample(true);  // ignored altogether
  EXPECT_EQ(station().inputCursor.x, before.x);
  EXPECT_EQ(station().syncHistoryIndex, 1);
  EXPECT_EQ(station().patternIndex, 32);

  // Had the mark reset the count, the two spaces after it would not be enough to close the
  // character.
  samples("01");  // a space stored at 32, then a mark that does not reset the space count
  EXPECT_EQ(station().spaceRun, 1);
  samples("0");
  EXPECT_FALSE(station().characterClosed);
  samples("0");
  EXPECT_TRUE(station().characterClosed);
  EXPECT_EQ(receivedText(), "\xB0");  // sixteen dots are no sign
}

TEST_F(SamplerTest, RecordsForSpeedTrackingExactlyWhatTheTraceShows) {
  // Six samples, three of the nine spaces and the last mark make ten entries, so the next free
  // index is 11.
  samples("1101110000000001");
  // The three spaces that close the character count; the pause after them not.
  EXPECT_EQ(station().syncHistoryIndex, 11);
  std::string recorded;
  for (int i = 1; i <= 10; ++i) recorded += static_cast<char>('0' + station().syncHistory[i]);
  EXPECT_EQ(recorded, "1101110001");

  // Only nine of these twenty marks fit, at 11 to 19.
  samples(std::string(20, '1'));
  EXPECT_EQ(station().syncHistoryIndex, 20);  // full at 19 samples
  EXPECT_EQ(station().syncHistory[20], 0);

  SetUp();
  station().autoSync = false;
  samples("1101110001");
  EXPECT_EQ(station().syncHistoryIndex, 1);
}

TEST_F(SamplerTest, ReadsTheLineChosenAtTheTimeOfTheSample) {
  sim.serial.port(3).status = 0x20;  // DSR
  // Called directly because sample() would overwrite the status with a CTS level.
  takeSample();
  EXPECT_EQ(station().markRun, 0);
  selectReceiveLine(5);
  takeSample();
  EXPECT_EQ(station().markRun, 1);
  EXPECT_EQ(rowText(2, 4, 5), " \xFE");
}

TEST_F(SamplerTest, AnAbsentPortIsNeverReadAndItsLineCountsAsSpace) {
  chooseReceivePort(0);
  sim.serial.port(3).status = 0x10;
  // Counted after the port is chosen, so only accesses made by the samples can make a difference.
  const auto accesses = sim.serial.accesses();
  samples("0000000");
  EXPECT_EQ(sim.serial.accesses(), accesses);
  EXPECT_EQ(station().markRun, 0);
  EXPECT_TRUE(station().characterClosed);
  EXPECT_EQ(receivedText(), " ");
}

TEST_F(SamplerTest, EverySampleRestartsTheTickCount) {
  station().sampleTickCount = 12;
  takeSample();
  EXPECT_EQ(station().sampleTickCount, 0);
}

}  // namespace
}  // namespace skedola
