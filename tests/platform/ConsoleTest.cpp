/*
 * Checks the text console by what its calls leave behind: screen cells, cursor, colour attribute
 * and beep count. The fixture resets the console before each test, so windows and colours do not
 * carry over. rowText() takes a row and its first and last column on the whole screen, while the
 * cursor position counts from the window's corner.
 */
#include <gtest/gtest.h>

#include "platform/Console.h"
#include "support/Screen.h"

namespace skedola {
namespace {

using test::rowText;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { console().reset(); }
  Console& con = console();
};

TEST_F(ConsoleTest, WritesWrapAtTheWindowEdgeAndScrollBelowTheLastRow) {
  con.setWindow(3, 2, 6, 3);  // 4 columns, 2 rows
  con.writeText("ABCDEFGHIJ");
  // ABCD then EFGH filled the window; IJ scrolled it up one row.
  EXPECT_EQ(rowText(2, 3, 6), "EFGH");
  EXPECT_EQ(rowText(3, 3, 6), "IJ  ");
  EXPECT_EQ(con.whereX(), 3);
  EXPECT_EQ(con.whereY(), 2);
  EXPECT_EQ(rowText(2, 1, 2), "  ");  // nothing outside the window
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursor) {
  con.setWindow(1, 1, 80, 25);
  con.writeText("AB\rC\nD\bE");
  EXPECT_EQ(rowText(1, 1, 2), "CB");
  // A line feed keeps the column, so D lands in column 2; the backspace then lets E overwrite it.
  EXPECT_EQ(rowText(2, 1, 3), " E ");
  con.writeChar(7);
  EXPECT_EQ(con.beeps(), 1u);
}

TEST_F(ConsoleTest, InvalidWindowsAndPositionsAreIgnored) {
  con.setWindow(10, 10, 20, 12);
  con.setWindow(0, 1, 5, 5);
  con.setWindow(5, 5, 81, 5);
  con.setWindow(6, 5, 5, 5);
  // Counted from zero, so 9 is column 10 of the first window.
  EXPECT_EQ(con.windowMinX(), 9);
  con.gotoXY(5, 2);
  con.gotoXY(12, 1);  // outside: ignored
  EXPECT_EQ(con.whereX(), 5);
  EXPECT_EQ(con.whereY(), 2);
}

TEST_F(ConsoleTest, ColoursAndBlink) {
  con.setTextAttr(0);
  con.setTextBackground(12);  // AND 7
  con.setTextColor(140);      // 12 plus blink
  // 12 AND 7 is 4, which gives 0x40 as background; 140 is 128 for blink plus 12.
  EXPECT_EQ(con.textAttr(), 0x80 | 0x40 | 12);
  con.setTextColor(2);
  EXPECT_EQ(con.textAttr(), 0x40 | 2);
}

TEST_F(ConsoleTest, WriteIntRightAligns) {
  con.writeInt(70, 3);
  con.writeInt(140, 2);
  // The width is a minimum: 140 keeps its three digits in a field of two.
  EXPECT_EQ(rowText(1, 1, 6), " 70140");
}

TEST_F(ConsoleTest, BottomRightCellScrollsButColumn79DoesNot) {
  con.writeText("X");
  con.gotoXY(79, 25);
  con.writeChar('a');
  EXPECT_EQ(rowText(1, 1, 1), "X");
  con.writeChar('b');  // column 80 of row 25: wraps below the last row
  // The scroll moved row 25 up to row 24.
  EXPECT_EQ(rowText(24, 79, 80), "ab");
}

}  // namespace
}  // namespace skedola
