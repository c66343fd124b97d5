/*
 * Checks popups, the message box and the bar menu on a simulated console. Opening a popup redraws
 * the frame of the one it covers and selects its own inside as window; closing must bring back
 * cells, window, cursor and attribute, which is checked against snapshots taken beforehand. Keys
 * are scripted ahead of a call that waits for them, and the timer's afterTick hook looks at the
 * screen meanwhile. The stack of open popups hangs off the shared station state, so the fixture
 * clears up before and after a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StationState.h"
#include "platform/Pc.h"
#include "platform/sim/SimMachine.h"
#include "screen/Popup.h"
#include "support/Screen.h"

namespace skedola {
namespace {

using test::attrAt;
using test::charAt;
using test::rowText;

bool sameState(const ConsoleState& a, const ConsoleState& b) {
  return a.windowMinX == b.windowMinX && a.windowMinY == b.windowMinY && a.windowMaxX == b.windowMaxX &&
         a.windowMaxY == b.windowMaxY && a.cursorX == b.cursorX && a.cursorY == b.cursorY && a.attr == b.attr;
}

class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeroStationState();
    console().reset();
    sim.install();
  }
  // Runs even when a failed assertion ends a test with a popup still open, so that none is carried
  // into the next test.
  void TearDown() override { discardPopups(); }

  // A screen where every cell differs from its neighbours, so a cell put
  // back in the wrong place shows.
  static void paintBackground() {
    // Characters run from 33 to 122, below the frame codes from 179 up, so background cannot pass
    // for a frame. The cell to the right has the next code and the one below is seven further,
    // modulo 90.
    for (int r = 0; r < screenRows; ++r)
      for (int c = 0; c < screenColumns; ++c)
        console().setCell(c, r,
                          Cell{static_cast<std::uint8_t>('!' + (r * 7 + c) % 90),
                               static_cast<std::uint8_t>((r + c) % 128)});
  }

  void scriptKeys(const std::vector<int>& codes) {
    // Codes from 256 up carry the scan code in the high byte: 0x4800 becomes extended key 72. Keys
    // come one per tick, starting at the tick after the present one.
    std::uint64_t tick = sim.now();
    for (int code : codes) {
      if (code >= 256) {
        sim.input.scriptExtended(++tick, static_cast<std::uint8_t>(code / 256));
      } else {
        sim.input.scriptKey(++tick, static_cast<std::uint8_t>(code));
      }
    }
  }

  SimMachine sim;
};

TEST_F(PopupTest, StackedPopupsSwapFramesAndPutEverythingBack) {
  paintBackground();
  setWindow(3, 2, 60, 20);
  gotoXY(5, 4);
  console().setTextAttr(0x1E);
  const CellGrid before = console().snapshot();
  const ConsoleState stateBefore = console().saveState();

  // The arguments after the title are its attribute, 11, and the frame's, 12. The window is the
  // inside, columns 11 to 38 and rows 6 to 11, which reads 10, 5, 37, 10 counted from 0.
  openPopup(10, 5, 39, 12, "FIRST", 11, 12);
  EXPECT_EQ(console().windowMinX(), 10);
  EXPECT_EQ(console().windowMinY(), 5);
  EXPECT_EQ(console().windowMaxX(), 37);
  EXPECT_EQ(console().windowMaxY(), 10);
  EXPECT_EQ(charAt(10, 5), 201);
  EXPECT_EQ(charAt(39, 5), 187);
  EXPECT_EQ(charAt(10, 12), 200);
  EXPECT_EQ(charAt(39, 12), 188);
  EXPECT_EQ(charAt(10, 8), 186);
  EXPECT_EQ(charAt(39, 8), 186);
  EXPECT_EQ(charAt(11, 12), 205);
  EXPECT_EQ(attrAt(10, 5), 12);
  EXPECT_EQ(rowText(5, 22, 26), "FIRST");
  EXPECT_EQ(attrAt(22, 5), 11);
  // The inside is the caller's: not cleared.
  EXPECT_EQ(console().cell(15, 7), before.at(15, 7));

  console().setTextAttr(0x07);
  clearWindow();
  writeText("first popup text");
  gotoXY(3, 2);
  const CellGrid firstShown = console().snapshot();
  const ConsoleState firstState = console().saveState();

  openPopup(20, 8, 50, 16, "SECOND", 14, 15);
  // The covered popup: single frame, title in the frame's attribute.
  EXPECT_EQ(charAt(10, 5), 218);
  EXPECT_EQ(charAt(39, 5), 191);
  EXPECT_EQ(charAt(10, 12), 192);
  EXPECT_EQ(charAt(10, 8), 179);
  EXPECT_EQ(charAt(11, 5), 196);
  EXPECT_EQ(rowText(5, 22, 26), "FIRST");
  EXPECT_EQ(attrAt(22, 5), 12);
  EXPECT_EQ(charAt(20, 8), 201);
  EXPECT_EQ(charAt(50, 16), 188);
  EXPECT_EQ(attrAt(20, 8), 15);

  // The snapshot holds the double frame and the title in its own colour, so closing must turn the
  // first popup back into the active one as well as restore the cells under the second.
  closePopup();
  EXPECT_EQ(console().snapshot(), firstShown);
  EXPECT_TRUE(sameState(console().saveState(), firstState));

  closePopup();
  EXPECT_EQ(console().snapshot(), before);
  EXPECT_TRUE(sameState(console().saveState(), stateBefore));
  EXPECT_EQ(station().popupTop, nullptr);

  // Nothing open: closing is harmless.
  closePopup();
  EXPECT_EQ(console().snapshot(), before);
  EXPECT_TRUE(sameState(console().saveState(), stateBefore));
}

// The tick opens views while the foreground may have another window
// selected; the covered frame must still be redrawn on its own popup.
TEST_F(PopupTest, CoveredFrameIsRedrawnOnItsOwnRectangleWhateverWindowIsCurrent) {
  paintBackground();
  const CellGrid before = console().snapshot();
  openPopup(5, 2, 75, 7, " *** TRANSMIT *** ", 11, 15);
  clearWindow();
  setWindow(4, 24, 78, 24);  // a status field written in between
  const CellGrid statusRow = console().snapshot();

  openPopup(1, 9, 48, 18, " VIEW ", 9, 10);
  EXPECT_EQ(charAt(5, 2), 218);
  const CellGrid withView = console().snapshot();
  for (int row = 22; row < screenRows; ++row)
    for (int col = 0; col < screenColumns; ++col) EXPECT_EQ(withView.at(col, row), statusRow.at(col, row));
  closePopup();
  EXPECT_EQ(charAt(5, 2), 201);
  EXPECT_EQ(console().snapshot(), statusRow);
  // Row 24 counted from 0: the window of the status field is selected again, not the inside of the
  // first popup.
  EXPECT_EQ(console().windowMinY(), 23);

  setWindow(6, 3, 74, 6);
  closePopup();
  EXPECT_EQ(console().snapshot(), before);
}

TEST_F(PopupTest, TitlesAreCentredAndCut) {
  struct Case {
    std::string title;
    int firstColumn;
    std::string shown;
  };
  const std::string longTitle = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // A title starts at frame column (30 - length) div 2 + 1, and adding 9 gives the screen column.
  // For ABC that is 27 div 2 + 1 = 14, screen column 23. The long title is cut to 28, the width
  // between the corners.
  const std::vector<Case> cases = {
      {"ABCDEFGHIJKLMNOPQRST", 6 + 9, "ABCDEFGHIJKLMNOPQRST"},  // (30 - 20) div 2 + 1 = frame column 6
      {"ABC", 14 + 9, "ABC"},                                   // odd cell to the right
      {longTitle, 2 + 9, longTitle.substr(0, 28)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    openPopup(10, 3, 39, 6, c.title, 11, 12);
    EXPECT_EQ(rowText(3, c.firstColumn, c.firstColumn + static_cast<int>(c.shown.size()) - 1), c.shown);
    EXPECT_EQ(charAt(c.firstColumn - 1, 3), c.firstColumn > 11 ? 205 : 201);
    EXPECT_EQ(charAt(39, 3), 187);
    closePopup();
  }

  // Seventy letters would fit between the corners here, but 63 are kept. They start at column (80
  // - 63) div 2 + 1 = 9.
  const std::string seventy(70, 'T');
  openPopup(1, 1, 80, 3, seventy, 11, 12);
  EXPECT_EQ(station().popupTop->title.size(), 63u);
  EXPECT_EQ(rowText(1, 9, 71), std::string(63, 'T'));
  EXPECT_EQ(charAt(8, 1), 205);
  EXPECT_EQ(charAt(72, 1), 205);
  closePopup();
}

TEST_F(PopupTest, RectangleOffTheScreenIsRefused) {
  // Left, top, right, bottom. Besides rectangles one step over an edge of the screen there are
  // some one column wide, one row high and with left beyond right.
  const std::vector<std::array<int, 4>> bad = {
      {0, 1, 10, 5},  {1, 1, 81, 5}, {10, 1, 10, 5}, {1, 0, 10, 5},
      {1, 5, 10, 26}, {1, 5, 10, 5}, {12, 1, 10, 5},
  };
  for (const auto& r : bad) {
    EXPECT_THROW(openPopup(r[0], r[1], r[2], r[3], "X", 1, 2), FatalError);
    EXPECT_EQ(station().popupTop, nullptr);
  }
  openPopup(1, 1, 80, 25, "", 1, 2);  // the whole screen is allowed
  EXPECT_EQ(charAt(80, 25), 188);
  closePopup();
}

TEST_F(PopupTest, DirectWritesStayInsideTheWindowAndRow) {
  setWindow(11, 6, 20, 8);
  gotoXY(2, 2);
  // The window is ten columns wide, so text from column 8 has room for ABC in screen columns 18 to
  // 20; the rest is dropped, not wrapped.
  writeTextAt(8, 1, "ABCDEFG", 0x1F);
  EXPECT_EQ(rowText(6, 18, 21), "ABC ");
  EXPECT_EQ(attrAt(20, 6), 0x1F);
  EXPECT_EQ(attrAt(21, 6), 7);
  fillRunAt(9, 3, 5, 'x', 0x2F);
  EXPECT_EQ(rowText(8, 19, 21), "xx ");
  // Columns 0 and 11 and rows 0 and 4 lie outside the window, and a count of 0 is empty. No other
  // write uses y, so finding none shows that these five calls wrote nothing.
  fillRunAt(0, 1, 3, 'y', 1);
  fillRunAt(1, 4, 3, 'y', 1);
  fillRunAt(11, 1, 3, 'y', 1);
  fillRunAt(1, 1, 0, 'y', 1);
  writeTextAt(1, 0, "y", 1);
  EXPECT_EQ(test::screenText().find('y'), std::string::npos);
  EXPECT_EQ(whereX(), 2);
  EXPECT_EQ(whereY(), 2);
  // Two bytes a cell for ten columns by three rows, 60 in all.
  EXPECT_EQ(windowCellsSize(), 2 * 10 * 3);
}

TEST_F(PopupTest, MessageBoxGeometry) {
  struct Case {
    int length;
    int left, right;
  };
  // Boxes are centred on column 40 and have an odd width: 24 letters plus 7 give 31, and 23
  // letters are rounded up to the same. 72 letters need 79, the widest box here, so 100 are cut.
  const std::vector<Case> cases = {{24, 25, 55}, {23, 25, 55}, {72, 1, 79}, {100, 1, 79}, {1, 36, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    console().reset();
    console().setTextAttr(0x1E);
    const CellGrid before = console().snapshot();
    std::string text;
    for (int i = 0; i < c.length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    if (c.length == 24) text = "No buffer file available";

    std::vector<std::uint8_t> row13;
    // The box is gone again when messageBox returns, so it has to be examined while the call waits
    // for the key.
    sim.timer.afterTick = [&](std::uint64_t) {
      row13.clear();
      for (int col = 1; col <= 80; ++col) row13.push_back(charAt(col, 13));
      EXPECT_EQ(charAt(c.left, 12), 201);
      EXPECT_EQ(charAt(c.right, 14), 188);
      EXPECT_EQ(attrAt(c.left, 12), 78);
      EXPECT_EQ(attrAt(c.left + 1, 13), 79);
      EXPECT_EQ(attrAt(c.right - 1, 13), 79);
      EXPECT_EQ(rowText(12, 37, 43), "Message");
      EXPECT_EQ(attrAt(37, 12), 79);
      if (c.left > 1) {
        EXPECT_EQ(before.at(c.left - 2, 12), console().cell(c.left - 2, 12));
        EXPECT_EQ(before.at(c.right, 12), console().cell(c.right, 12));
      }
    };
    sim.input.scriptKey(sim.now() + 1, 'k');
    EXPECT_EQ(messageBox(text), 'k');
    // The hook holds references to this round's locals and must go before they do.
    sim.timer.afterTick = nullptr;

    ASSERT_EQ(row13.size(), 80u);
    const int inner = c.right - c.left - 3;  // cells from the third inner column
    const std::string expected = text.substr(0, static_cast<std::size_t>(std::min<int>(inner, c.length)));
    EXPECT_EQ(std::string(row13.begin() + c.left + 2, row13.begin() + c.left + 2 + expected.size()),
              expected);
    EXPECT_EQ(row13[c.right - 1], 186);  // the text never runs onto the frame
    EXPECT_EQ(console().snapshot(), before);
    EXPECT_EQ(textAttr(), 0x1E);
    EXPECT_EQ(station().popupTop, nullptr);
  }
}

TEST_F(PopupTest, MessageBoxTextStartsInColumn28) {
  sim.input.scriptKey(1, 'x');
  sim.timer.afterTick = [](std::uint64_t) {
    EXPECT_EQ(rowText(13, 25, 55), std::string(1, char(186)) + "  No buffer file available   " + char(186));
  };
  messageBox("No buffer file available");
}

TEST_F(PopupTest, MenuSelectKeys) {
  constexpr int up = 0x4800, down = 0x5000, other = 0x4B00;
  struct Case {
    const char* name;
    int initial;
    std::string hotKeys;
    std::vector<int> keys;
    int result;
  };
  // Rows count from 0 and the bar stops at the first and last. ESC gives back the initial row
  // wherever the bar stands, and a hot key moves the bar but leaves the choice to ENTER. D is
  // fourth in its string and there are three rows, so it is ignored. A negative initial row
  // becomes 0 on ENTER, but on ESC comes back as 255, the byte value of -1.
  const std::vector<Case> cases = {
      {"down down enter", 1, "", {down, down, 13}, 2},   {"down down esc", 1, "", {down, down, 27}, 1},
      {"up at the top", 0, "", {up, up, 13}, 0},         {"other extended key", 1, "", {other, 13}, 1},
      {"hot key lower case", 0, "ABC", {'b', 13}, 1},    {"hot key upper case", 0, "ABC", {'C', 13}, 2},
      {"letter not listed", 2, "ABC", {'z', 13}, 2},     {"hot key past last row", 0, "ABCD", {'d', 13}, 0},
      {"hot key then esc", 0, "ABC", {'c', 27}, 0},      {"negative initial", -1, "", {13}, 0},
      {"negative initial esc", -1, "", {down, 27}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console().reset();
    setWindow(50, 2, 74, 7);
    writeText("row one\r\nrow two\r\nrow three");
    const CellGrid before = console().snapshot();
    scriptKeys(c.keys);
    EXPECT_EQ(menuSelect(5, 1, 22, 3, c.initial, 64, c.hotKeys), c.result);
    EXPECT_EQ(console().snapshot(), before);  // the bar is gone
    EXPECT_TRUE(console().cursorVisible());
  }
}

TEST_F(PopupTest, MenuBarCoversItsColumnsOnTheSelectedRow) {
  setWindow(50, 2, 74, 7);
  // Down, Down, then ENTER: look at the screen just before ENTER arrives.
  scriptKeys({0x5000, 0x5000, 13});
  std::vector<std::vector<std::uint8_t>> rows;
  sim.timer.afterTick = [&](std::uint64_t tick) {
    // The clock starts at 0, so scriptKeys has placed ENTER at tick 3.
    if (tick != 3) return;
    EXPECT_FALSE(console().cursorVisible());
    for (int row = 2; row <= 4; ++row) {
      std::vector<std::uint8_t> attrs;
      for (int col = 53; col <= 72; ++col) attrs.push_back(attrAt(col, row));
      rows.push_back(attrs);
    }
  };
  EXPECT_EQ(menuSelect(5, 1, 22, 3, 1, 64, ""), 2);
  sim.timer.afterTick = nullptr;
  ASSERT_EQ(rows.size(), 3u);
  // Element i stands for column 53 + i, which leaves cells on both sides to show that the bar does
  // not run over. The bar combines its attribute with the cell's by XOR: 7 ^ 64 is 71.
  std::vector<std::uint8_t> bar(20, 7);
  for (int i = 1; i <= 17; ++i) bar[i] = 7 ^ 64;  // columns 54..70: 5..21 of the window
  EXPECT_EQ(rows[0], std::vector<std::uint8_t>(20, 7));
  EXPECT_EQ(rows[1], std::vector<std::uint8_t>(20, 7));
  EXPECT_EQ(rows[2], bar);
}

TEST_F(PopupTest, KeyCodesAndHotKeyPositions) {
  sim.input.scriptKey(1, 'a');
  sim.input.scriptExtended(2, 72);
  sim.input.scriptExtended(3, 80);
  EXPECT_EQ(readKeyCode(), 'a');
  EXPECT_EQ(readKeyCode(), 0x4800);
  EXPECT_EQ(readKeyCode(), 0x5000);

  // Positions count from 1, with 0 for a key that is not found. The key is raised to upper case,
  // and of two matches the first counts.
  EXPECT_EQ(hotKeyPosition("ABC", 'b'), 2);
  EXPECT_EQ(hotKeyPosition("ABC", 'A'), 1);
  EXPECT_EQ(hotKeyPosition("ABCB", 'B'), 2);
  EXPECT_EQ(hotKeyPosition("abc", 'a'), 0);  // the string is not converted
  EXPECT_EQ(hotKeyPosition("", 'a'), 0);
}

}  // namespace
}  // namespace skedola
