/*
 * Models a text screen: writes turn bytes into cells at a window-relative cursor, wrapping and
 * scrolling inside the window, while direct cell access uses whole-screen coordinates. Public
 * operations hold the recursive interrupt gate, so they may nest; the private putChar, newLine and
 * scrollUp rely on the guard their caller took. Changes to cells, window or cursor end in touch(),
 * which advances the generation and tells the watcher, while readers use the ConsoleRead guard,
 * which runs no waiting ticks.
 */
#include "platform/Console.h"

#include <atomic>
#include <string>

#include "platform/Gate.h"

namespace skedola {

Console& console() {
  static Console instance;
  return instance;
}

// The generation, the beep count and the watcher survive a reset. The generation steps on instead
// of restarting, so a renderer comparing it with the last value it saw notices the reset.
void Console::reset() {
  InterruptGuard guard;
  grid_ = CellGrid{};
  minX_ = minY_ = 0;
  maxX_ = screenColumns - 1;
  maxY_ = screenRows - 1;
  curX_ = curY_ = 0;
  attr_ = 7;
  cursorVisible_ = true;
  touch();
}

void Console::watch(ConsoleWatcher* watcher) {
  InterruptGuard guard;
  watcher_.store(watcher, std::memory_order_release);
}

// Corners are 1-based and inclusive: 10,5,70,20 is stored as 9,4,69,19. Bad corners leave the
// window and the cursor as they were; good ones send the cursor to the window's top left.
void Console::setWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || x1 > x2 || x2 > screenColumns || y1 < 1 || y1 > y2 || y2 > screenRows) return;
  InterruptGuard guard;
  minX_ = x1 - 1;
  minY_ = y1 - 1;
  maxX_ = x2 - 1;
  maxY_ = y2 - 1;
  curX_ = curY_ = 0;
  touch();
}

void Console::setWindowCorners(int minX, int minY, int maxX, int maxY) {
  InterruptGuard guard;
  minX_ = minX;
  minY_ = minY;
  maxX_ = maxX;
  maxY_ = maxY;
  curX_ = curY_ = 0;
  touch();
}

void Console::clearWindow() {
  InterruptGuard guard;
  // Each setCell touches too, so clearing the full screen moves the generation by 2001: 2000 cells
  // and the final touch.
  for (int r = minY_; r <= maxY_; ++r)
    for (int c = minX_; c <= maxX_; ++c) setCell(c, r, Cell{' ', attr_});
  curX_ = curY_ = 0;
  touch();
}

void Console::gotoXY(int x, int y) {
  InterruptGuard guard;
  // The limits are the window's size, not the screen's: with columns 9 to 69, x may be 1 to 61.
  // Anything outside leaves the cursor alone.
  if (x < 1 || y < 1 || x > maxX_ - minX_ + 1 || y > maxY_ - minY_ + 1) return;
  curX_ = x - 1;
  curY_ = y - 1;
  touch();
}

int Console::whereX() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return curX_ + 1;
}
int Console::whereY() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return curY_ + 1;
}

void Console::setTextColor(int c) {
  InterruptGuard guard;
  // Colours above 15 become the low four bits plus the blink bit: 20 gives 4 | 128 = 132. The mask
  // 0x70 keeps the background, so attribute 0x1F becomes 0x94.
  std::uint8_t fgBlink =
      c > 15 ? static_cast<std::uint8_t>((c & 15) | 128) : static_cast<std::uint8_t>(c & 15);
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | fgBlink);
}

void Console::setTextBackground(int c) {
  InterruptGuard guard;
  // 0x8F keeps blink and foreground; only three bits of c count. Attribute 0x94 with c = 2 becomes
  // 0xA4.
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((c & 7) << 4));
}

std::uint8_t Console::textAttr() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return attr_;
}
void Console::setTextAttr(std::uint8_t attr) {
  InterruptGuard guard;
  attr_ = attr;
}

void Console::scrollUp() {
  // Rows are copied from the top down, so each is read before it is overwritten. In a window of
  // one row nothing is copied and the row is just blanked.
  for (int r = minY_; r < maxY_; ++r)
    for (int c = minX_; c <= maxX_; ++c) setCell(c, r, cell(c, r + 1));
  for (int c = minX_; c <= maxX_; ++c) setCell(c, maxY_, Cell{' ', attr_});
}

void Console::newLine() {
  // curY_ counts from the window's top, maxY_ from the screen's. With rows 2 to 5, curY_ = 3 is
  // the last row: the text scrolls and the cursor stays. The column is not changed here.
  if (minY_ + curY_ >= maxY_) {
    scrollUp();
  } else {
    ++curY_;
  }
}

void Console::putChar(std::uint8_t c) {
  switch (c) {
    case 13: curX_ = 0; return;
    case 10: newLine(); return;
    case 8:
      if (curX_ > 0) --curX_;
      return;
    case 7: ++beeps_; return;
    default: break;
  }
  setCell(minX_ + curX_, minY_ + curY_, Cell{c, attr_});
  // The wrap comes at once, not with the next character, so a character put in the window's bottom
  // right cell scrolls the window.
  if (minX_ + curX_ >= maxX_) {
    curX_ = 0;
    newLine();
  } else {
    ++curX_;
  }
}

void Console::writeText(std::string_view text) {
  InterruptGuard guard;
  for (char c : text) putChar(static_cast<std::uint8_t>(c));
  touch();
}

void Console::writeChar(char c) {
  InterruptGuard guard;
  putChar(static_cast<std::uint8_t>(c));
  touch();
}

void Console::writeInt(long value, int width) {
  std::string digits = std::to_string(value);
  // The minus sign counts towards the width: -5 in width 4 gets two blanks before it. A longer
  // number is written whole, never cut.
  if (width > 0 && static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  writeText(digits);
}

void Console::writeLine() { writeText("\r\n"); }

void Console::hideCursor() {
  InterruptGuard guard;
  cursorVisible_ = false;
  touch();
}
void Console::showCursor() {
  InterruptGuard guard;
  cursorVisible_ = true;
  touch();
}
bool Console::cursorVisible() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return cursorVisible_;
}

int Console::windowMinX() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return minX_;
}
int Console::windowMinY() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return minY_;
}
int Console::windowMaxX() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return maxX_;
}
int Console::windowMaxY() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return maxY_;
}

ConsoleState Console::saveState() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return saveStateInTick();
}

void Console::restoreState(const ConsoleState& s) {
  InterruptGuard guard;
  // The corners must come first: setting them homes the cursor, and gotoXY checks the saved
  // position against the window then in force.
  setWindowCorners(s.windowMinX, s.windowMinY, s.windowMaxX, s.windowMaxY);
  gotoXY(s.cursorX, s.cursorY);
  attr_ = s.attr;
}

Cell Console::cell(int col, int row) const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  if (col < 0 || col >= screenColumns || row < 0 || row >= screenRows) return Cell{};
  return grid_.at(col, row);
}

void Console::setCell(int col, int row, Cell value) {
  InterruptGuard guard;
  if (col < 0 || col >= screenColumns || row < 0 || row >= screenRows) return;
  grid_.at(col, row) = value;
  touch();
}

Cell Console::readAtCursor() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return cell(minX_ + curX_, minY_ + curY_);
}
void Console::writeAtCursor(Cell value) {
  InterruptGuard guard;
  setCell(minX_ + curX_, minY_ + curY_, value);
}

CellGrid Console::snapshot() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  // The copy is made before the guard lets go, so it is never half written.
  return grid_;
}
std::uint64_t Console::generation() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return generation_;
}
int Console::screenCursorX() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return minX_ + curX_;
}
int Console::screenCursorY() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return minY_ + curY_;
}
std::uint32_t Console::beeps() const {
  InterruptGuard guard{InterruptGuard::ConsoleRead{}};
  return beeps_;
}

}  // namespace skedola
