/*
 * Draws the main screen on a simulated console and compares characters, colours, window and text
 * attribute with what is expected. The fixture clears the shared station state and console before
 * each test; the test sets a few station fields, draws the whole screen or one part and reads the
 * cells back. rowText, charAt, attrAt, gotoXY and setWindow count from 1, while setCell and the
 * windowMin and windowMax calls count from 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StationState.h"
#include "platform/Pc.h"
#include "platform/sim/SimMachine.h"
#include "screen/MainScreen.h"
#include "support/Screen.h"

namespace skedola {
namespace {

using test::attrAt;
using test::charAt;
using test::rowText;

// Layout rows written with stand-ins for the frame characters:
// { } [ ] corners, ~ horizontal, | vertical.
std::string cp437(std::string row) {
  for (char& c : row) {
    switch (c) {
      case '{': c = static_cast<char>(218); break;
      case '}': c = static_cast<char>(191); break;
      case '[': c = static_cast<char>(192); break;
      case ']': c = static_cast<char>(217); break;
      case '~': c = static_cast<char>(196); break;
      case '|': c = static_cast<char>(179); break;
      default: break;
    }
  }
  return row;
}

// clang-format off
const std::vector<std::string> startupLayout = {
//  1        10        20        30        40        50        60        70        80
//  |        |         |         |         |         |         |         |         |
   "{~~~~~~~~~~~~~~~~ INPUT ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~} ",
   "|                                                                             | ",
   "|                                                                             | ",
   "[~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~] ",
   "{~~~~~~~~~~~~~~~~ CORRECTED ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~} ",
   "|                                                                             | ",
   "|                                                                             | ",
   "[~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~] ",
   "{~~~~~~~~~~~~~~~~ TEXT ~~~~~~~~~~~~~~~~~~~~~~~~} {~~~~~~~~~~~~~~~~~~~~~~~~~~~~} ",
   "|                                              | |  S K E D O L A v 2.5       | ",
   "|                                              | |       ** Q Z 9 Q Z **      | ",
   "|                                              | |~~~~~~~~~~~~~~~~~~~~~~~~~~~~| ",
   "|                                              | |       Alt-H  for help      | ",
   "|                                              | [~~~~~~~~~~~~~~~~~~~~~~~~~~~~] ",
   "|                                              | {~~~~~~~ CORRESPONDENT ~~~~~~} ",
   "|                                              | |  HIS CALL :                | ",
   "|                                              | |  HIS RST  :  599           | ",
   "[~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~] |  HIS NAME :                | ",
   "{~~~~}{~~~~}{~~~~}{~~~~}{~~~~}{~~~~}{~~~~}{~~~~} [~~~~~~~~~~~~~~~~~~~~~~~~~~~~] ",
   "| F1 || F2 || F3 || F4 || F5 || F6 || F7 || F8 |  BUFFERS FILE:  ....  (ALT-B)  ",
   "[~~~~][~~~~][~~~~][~~~~][~~~~][~~~~][~~~~][~~~~]  MACROS  FILE:  ....  (ALT-M)  ",
   " 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F   CONFIG  FILE:  none           ",
   "{~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~} ",
   "| SPEED: 70   SYNCHRO: AUTO F  RX: COM3/CTS    WORD-SEP:  7   TX:  70/COM2    | ",
   "[~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~] ",
};
// clang-format on

// The colour of every visible character on the start-up screen.
int startupColour(int col, int row) {
  // Order matters, as later conditions lean on earlier ones: row 16 is 12 at column 20 but 15 at
  // column 60. Column 49 can fall through to an unrelated colour, which is harmless since blanks
  // are not looked up.
  if (row <= 4) return 13;
  if (row <= 8) return 14;
  if (row <= 18 && col <= 48) return 12;
  if (row <= 14 && col >= 50) return 7;
  if (row <= 19 && col >= 50) return 15;
  if (row <= 21 && col <= 48) return 8;
  if (row <= 22 && col >= 51) return 15;
  if (row == 22) return col == 47 ? 15 : 8;
  return 15;
}

class MainScreenTest : public ::testing::Test {
 protected:
  // Period 10, separation 7 and speed 70 are the figures in the status line of startupLayout.
  // Macro slot 2 is filled here, and MacroBarLoadedAndNot counts on it.
  void SetUp() override {
    zeroStationState();
    console().reset();
    sim.install();
    StationState& s = station();
    s.samplePeriod = 10;
    s.wordSeparation = 7;
    s.txSpeed = 70;
    s.macros[2] = "599";
  }
  SimMachine sim;
};

TEST_F(MainScreenTest, StartupScreenMatchesTheLayout) {
  ASSERT_EQ(startupLayout.size(), 25u);
  hideCursor();
  drawMainScreen();
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    const std::string expected = cp437(startupLayout[static_cast<std::size_t>(row - 1)]);
    ASSERT_EQ(expected.size(), 80u);
    EXPECT_EQ(rowText(row), expected);
    for (int col = 1; col <= 80; ++col) {
      // A blank shows no foreground, so only its background is checked.
      if (charAt(col, row) != ' ') {
        EXPECT_EQ(attrAt(col, row), startupColour(col, row)) << "column " << col;
      }
      EXPECT_EQ(attrAt(col, row) & 0xF0, 0) << "column " << col;  // background untouched
    }
  }
  EXPECT_EQ(console().windowMinX(), 0);
  EXPECT_EQ(console().windowMinY(), 0);
  EXPECT_EQ(console().windowMaxX(), 79);
  EXPECT_EQ(console().windowMaxY(), 24);
  EXPECT_EQ(textAttr(), 15);
}

TEST_F(MainScreenTest, StatusFieldsSitWhereTheirWritersExpectThem) {
  // Speed figure times sample period is 700 in both cases: period 10 shows 70 in the layout,
  // period 5 shows 140 here.
  station().samplePeriod = 5;
  station().wordSeparation = 12;
  station().txSpeed = 125;
  drawMainScreen();
  EXPECT_EQ(rowText(24, 3, 11), "SPEED:140");
  EXPECT_EQ(rowText(24, 58, 59), "12");
  EXPECT_EQ(rowText(24, 67, 74), "125/COM2");

  // The restart marker over the figure and indicator leaves the hundreds.
  setWindow(statusWindow.x1, statusWindow.y1, statusWindow.x2, statusWindow.y2);
  // Window column 7 is screen column 10. The figure 140 fills columns 9 to 11, so the dots over 10
  // to 12 leave its 1 standing.
  gotoXY(7, 1);
  writeText("...");
  EXPECT_EQ(rowText(24, 9, 12), "1...");
  // And the other fields land on their own columns.
  gotoXY(36, 1);
  // The same offset of three puts 36, 38, 21 and 71 at screen columns 39, 41, 24 and 74. MANUAL
  // has six letters and so covers AUTO F completely.
  writeText("4");
  gotoXY(38, 1);
  writeText("DCD ");
  gotoXY(21, 1);
  writeText("MANUAL");
  gotoXY(71, 1);
  writeText("1");
  EXPECT_EQ(rowText(24, 15, 44), "SYNCHRO: MANUAL  RX: COM4/DCD ");
  EXPECT_EQ(rowText(24, 63, 74), "TX: 125/COM1");
}

TEST_F(MainScreenTest, KeepsTheBackgroundAndSurvivesAZeroSamplePeriod) {
  // A period of 0 gives no speed, so the figure is three blanks. Of attribute 0x17 the background
  // 1 is kept and the foreground becomes 15, hence 0x1F.
  station().samplePeriod = 0;
  console().setTextAttr(0x17);
  drawMainScreen();
  EXPECT_EQ(rowText(24, 3, 11), "SPEED:   ");
  EXPECT_EQ(textAttr(), 0x1F);
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(attrAt(col, row) & 0xF0, 0x10) << col << "," << row;
}

TEST_F(MainScreenTest, BoxesWithTwoColumnsOrRowsHaveOnlyCorners) {
  // Box coordinates are relative to this window, whose first cell is screen column 11, row 6: the
  // box from 2, 2 to 3, 5 covers columns 12 and 13 of rows 7 to 10.
  setWindow(11, 6, 30, 15);
  drawBox(2, 2, 3, 5, 10);  // two columns
  EXPECT_EQ(rowText(7, 12, 13), cp437("{}"));
  EXPECT_EQ(rowText(8, 12, 13), cp437("||"));
  EXPECT_EQ(rowText(9, 12, 13), cp437("||"));
  EXPECT_EQ(rowText(10, 12, 13), cp437("[]"));
  drawBox(6, 2, 10, 3, 9);  // two rows
  EXPECT_EQ(rowText(7, 16, 20), cp437("{~~~}"));
  EXPECT_EQ(rowText(8, 16, 20), cp437("[~~~]"));
  EXPECT_EQ(attrAt(16, 7), 9);
  EXPECT_EQ(textAttr(), 9);
  drawBox(12, 2, 13, 3, 14);  // two of each
  EXPECT_EQ(rowText(7, 22, 23), cp437("{}"));
  EXPECT_EQ(rowText(8, 22, 23), cp437("[]"));
}

TEST_F(MainScreenTest, BoxesNeverWriteColumn80NorScroll) {
  // A stray write would replace an X in column 80, and a scroll would move the R out of the top
  // left corner.
  for (int row = 0; row < screenRows; ++row) console().setCell(79, row, Cell{'X', 7});
  console().setCell(0, 0, Cell{'R', 7});
  drawBox(1, 23, 79, 25, 15);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(charAt(80, row), 'X') << row;
  EXPECT_EQ(charAt(1, 1), 'R');
  EXPECT_EQ(charAt(79, 25), 217);

  // A box that does not fit the window writes nothing.
  const CellGrid before = console().snapshot();
  // This window has 49 columns. The first box reaches column 50, and the second is one column
  // wide, with no room for two corners.
  setWindow(1, 19, 49, 21);
  drawBox(45, 1, 50, 3, 10);
  drawBox(3, 2, 3, 3, 10);
  EXPECT_EQ(console().snapshot(), before);
}

TEST_F(MainScreenTest, BufferBoxesLoadedAndNot) {
  StationState& s = station();
  // Box n starts at column 6n - 5, so column 9 belongs to the empty F2 and column 33 to the filled
  // F6. The count is still 0 for this first drawing.
  s.buffers[1] = "CQ CQ DE QZ9QZ";
  s.buffers[3] = "TU 73";
  s.buffers[6] = "beyond the count";
  drawMainScreen();
  // Not loaded: all eight, each by its contents.
  EXPECT_EQ(rowText(20, 1, 48), cp437("| F1 || F2 || F3 || F4 || F5 || F6 || F7 || F8 |"));
  EXPECT_EQ(attrAt(1, 19), 10);
  EXPECT_EQ(attrAt(9, 20), 8);
  EXPECT_EQ(attrAt(33, 21), 10);

  s.bufferCount = 3;
  // A small window is selected to show that the boxes land on the full screen anyway. With a count
  // of 3, F4 to F8 are blanked although buffer 6 holds text.
  setWindow(5, 5, 20, 10);
  drawBufferBoxes(true);
  EXPECT_EQ(rowText(19, 1, 49), cp437("{~~~~}{~~~~}{~~~~}                               "));
  EXPECT_EQ(rowText(20, 1, 49), cp437("| F1 || F2 || F3 |                               "));
  EXPECT_EQ(rowText(21, 1, 49), cp437("[~~~~][~~~~][~~~~]                               "));
  EXPECT_EQ(rowText(20, 50, 79), " BUFFERS FILE:  ....  (ALT-B) ");
  const std::vector<std::pair<int, int>> colours = {{1, 10}, {3, 10},  {6, 10}, {7, 8},
                                                    {9, 8},  {13, 10}, {16, 10}};
  for (auto [col, attr] : colours) {
    EXPECT_EQ(attrAt(col, 19), attr) << col;
    EXPECT_EQ(attrAt(col, 20) & 0x0F, attr) << col;
  }
  EXPECT_EQ(console().windowMaxX(), 79);  // full screen again
  EXPECT_EQ(console().windowMaxY(), 24);
  EXPECT_EQ(console().windowMinX(), 0);
}

TEST_F(MainScreenTest, MacroBarLoadedAndNot) {
  StationState& s = station();
  // Slot i has its label in column 3i - 1: slot 1 is label 0 in column 2, slot 15 is E in column
  // 44 and slot 16 is F in column 47.
  s.macros[1] = "QZ9QZ";
  s.macros[4] = "RIG";
  s.macros[15] = "BK";
  drawMainScreen();
  // Not loaded: 0..E dim whatever the slots hold, F bright.
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(attrAt(3 * i - 1, 22), 8) << i;
  EXPECT_EQ(attrAt(47, 22), 15);

  // Loaded: bright exactly where a slot holds text, over the row as it was.
  console().setCell(0, 21, Cell{'*', 7});
  // The star in column 1 must survive, which it would not if the row were cleared first.
  drawMacroBar(true);
  EXPECT_EQ(rowText(22, 1, 48), "*0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F ");
  for (int i = 1; i <= 15; ++i) {
    const bool filled = i == 1 || i == 2 || i == 4 || i == 15;
    EXPECT_EQ(attrAt(3 * i - 1, 22), filled ? 15 : 8) << i;
  }
  EXPECT_EQ(attrAt(47, 22), 15);
  EXPECT_EQ(rowText(22, 51, 69), "CONFIG  FILE:  none");
}

TEST(MainScreenTables, Labels) {
  // Element 0 is skipped because slots and function keys count from 1. The limit of 28 is the
  // width inside the frame from column 50 to 79 of the layout.
  EXPECT_EQ(std::string(macroLabels.begin() + 1, macroLabels.end()), "0123456789ABCDEF");
  EXPECT_EQ(std::string(bufferLabels.begin() + 1, bufferLabels.end()), "12345678");
  for (std::string_view line : infoLines) EXPECT_LE(line.size(), 28u);
}

}  // namespace
}  // namespace skedola
