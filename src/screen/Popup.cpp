// The popup stack, the menu selector and the message box. The tick opens
// and closes its views on this same stack, so every stack operation runs
// whole under the interrupt gate.
#include "screen/Popup.h"

#include <algorithm>
#include <array>

#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Keys.h"
#include "platform/Pc.h"

namespace skedola {

namespace {

// readKeyCode's codes: a plain key, or an extended key's scan code << 8.
constexpr std::uint16_t codeUp = scanUp << 8;
constexpr std::uint16_t codeDown = scanDown << 8;

// The records of open popups. The tick opens its views inside its handler,
// which must not allocate: the records of the usual depth are made before
// the station starts, their title and cells with room for the whole screen.
// A stack deeper than that takes records from the heap, in the foreground.
constexpr std::size_t pooledPopups = 8;
constexpr std::size_t screenCellBytes = 2 * screenColumns * screenRows;

class PopupPool {
 public:
  PopupPool() {
    for (PopupWindow& r : records_) {
      r.title.reserve(maxTitleLength);
      r.savedCells.reserve(screenCellBytes);
    }
  }
  PopupWindow* take() {
    // With no popup open none of the records is in use, whatever dropped
    // the stack (a fresh start clears it without closing).
    if (ownScreen().popupTop == nullptr) inUse_.fill(false);
    for (std::size_t i = 0; i < pooledPopups; ++i) {
      if (inUse_[i]) continue;
      inUse_[i] = true;
      records_[i].previous = nullptr;
      return &records_[i];
    }
    return new PopupWindow;
  }
  void give(PopupWindow* r) {
    if (r >= records_.data() && r < records_.data() + pooledPopups) {
      inUse_[static_cast<std::size_t>(r - records_.data())] = false;
    } else {
      delete r;
    }
  }

 private:
  std::array<PopupWindow, pooledPopups> records_{};
  std::array<bool, pooledPopups> inUse_{};
};

PopupPool pool;

int windowWidth() { return console().windowMaxX() - console().windowMinX() + 1; }
int windowHeight() { return console().windowMaxY() - console().windowMinY() + 1; }

// Moving the window corners leaves the cursor where it stands on the screen,
// as the PC console does; only a cursor that falls outside the new window
// goes to its upper-left cell.
void setCornersKeepingCursor(int minX, int minY, int maxX, int maxY) {
  Console& con = console();
  const int screenX = con.screenCursorX();
  const int screenY = con.screenCursorY();
  con.setWindowCorners(minX, minY, maxX, maxY);
  con.gotoXY(screenX - minX + 1, screenY - minY + 1);
}

}  // namespace

void growWindow() {
  InterruptGuard guard;
  Console& con = console();
  setCornersKeepingCursor(con.windowMinX() - 1, con.windowMinY() - 1, con.windowMaxX() + 1,
                          con.windowMaxY() + 1);
}

void writeTextAt(int x, int y, std::string_view text, std::uint8_t attr) {
  InterruptGuard guard;
  const int w = windowWidth();
  if (x < 1 || x > w || y < 1 || y > windowHeight() || text.empty()) return;
  const int count = std::min(static_cast<int>(std::min<std::size_t>(text.size(), screenColumns)), w - x + 1);
  const int col = console().windowMinX() + x - 1;
  const int row = console().windowMinY() + y - 1;
  for (int i = 0; i < count; ++i)
    console().setCell(col + i, row, Cell{static_cast<std::uint8_t>(text[i]), attr});
}

void fillRunAt(int x, int y, int count, std::uint8_t ch, std::uint8_t attr) {
  InterruptGuard guard;
  const int w = windowWidth();
  if (x < 1 || x > w || y < 1 || y > windowHeight() || count <= 0) return;
  count = std::min(count, w - x + 1);
  const int col = console().windowMinX() + x - 1;
  const int row = console().windowMinY() + y - 1;
  for (int i = 0; i < count; ++i) console().setCell(col + i, row, Cell{ch, attr});
}

std::uint16_t windowCellsSize() {
  InterruptGuard guard;
  const int w = windowWidth();
  const int h = windowHeight();
  if (w <= 0 || h <= 0) return 0;
  return static_cast<std::uint16_t>(2 * w * h);
}

void saveWindowCells(std::span<std::uint8_t> buffer) {
  InterruptGuard guard;
  const Console& con = console();
  std::size_t i = 0;
  for (int r = con.windowMinY(); r <= con.windowMaxY(); ++r) {
    for (int c = con.windowMinX(); c <= con.windowMaxX(); ++c) {
      if (i + 2 > buffer.size()) return;
      const Cell cell = con.cell(c, r);
      buffer[i++] = cell.ch;
      buffer[i++] = cell.attr;
    }
  }
}

void restoreWindowCells(std::span<const std::uint8_t> buffer) {
  InterruptGuard guard;
  Console& con = console();
  std::size_t i = 0;
  for (int r = con.windowMinY(); r <= con.windowMaxY(); ++r) {
    for (int c = con.windowMinX(); c <= con.windowMaxX(); ++c) {
      if (i + 2 > buffer.size()) return;
      con.setCell(c, r, Cell{buffer[i], buffer[i + 1]});
      i += 2;
    }
  }
}

void saveConsoleState(ConsoleState& record) { record = console().saveState(); }
void restoreConsoleState(const ConsoleState& record) { console().restoreState(record); }

void drawFrame(std::string_view title, const FrameSet& set, std::uint8_t titleAttr, std::uint8_t frameAttr) {
  InterruptGuard guard;
  const int w = windowWidth();
  const int h = windowHeight();
  fillRunAt(1, 1, 1, set[0], frameAttr);
  fillRunAt(2, 1, w - 2, set[1], frameAttr);
  fillRunAt(w, 1, 1, set[2], frameAttr);
  title = title.substr(0, static_cast<std::size_t>(std::max(w - 2, 0)));
  // The odd cell of a centred title goes to the right.
  writeTextAt((w - static_cast<int>(title.size())) / 2 + 1, 1, title, titleAttr);
  for (int row = 2; row <= h - 1; ++row) {
    fillRunAt(1, row, 1, set[3], frameAttr);
    fillRunAt(w, row, 1, set[4], frameAttr);
  }
  fillRunAt(1, h, 1, set[5], frameAttr);
  fillRunAt(2, h, w - 2, set[6], frameAttr);
  fillRunAt(w, h, 1, set[7], frameAttr);
  Console& con = console();
  setCornersKeepingCursor(con.windowMinX() + 1, con.windowMinY() + 1, con.windowMaxX() - 1,
                          con.windowMaxY() - 1);
}

void refreshTopFrame(bool onTop) {
  InterruptGuard guard;
  const PopupWindow* top = ownScreen().popupTop;
  if (top == nullptr) return;
  // Drawn on the popup's own rectangle, and the console state put back, so
  // a window selected elsewhere is neither framed nor lost.
  const ConsoleState state = console().saveState();
  console().setWindowCorners(top->minX, top->minY, top->maxX, top->maxY);
  if (onTop) {
    drawFrame(top->title, doubleFrame, top->titleAttr, top->frameAttr);
  } else {
    drawFrame(top->title, singleFrame, top->frameAttr, top->frameAttr);
  }
  console().restoreState(state);
}

void openPopup(int x1, int y1, int x2, int y2, std::string_view title, std::uint8_t titleAttr,
               std::uint8_t frameAttr) {
  InterruptGuard guard;
  if (x1 < 1 || x1 >= x2 || x2 > screenColumns || y1 < 1 || y1 >= y2 || y2 > screenRows) {
    throw FatalError("popup rectangle " + std::to_string(x1) + "," + std::to_string(y1) + " - " +
                     std::to_string(x2) + "," + std::to_string(y2) + " does not fit the screen");
  }
  title = title.substr(0, maxTitleLength);
  refreshTopFrame(false);
  PopupWindow* record = pool.take();
  record->previous = ownScreen().popupTop;
  saveConsoleState(record->savedState);
  record->title.assign(title);
  record->titleAttr = titleAttr;
  record->frameAttr = frameAttr;
  setWindow(x1, y1, x2, y2);
  record->minX = static_cast<std::uint8_t>(x1 - 1);
  record->minY = static_cast<std::uint8_t>(y1 - 1);
  record->maxX = static_cast<std::uint8_t>(x2 - 1);
  record->maxY = static_cast<std::uint8_t>(y2 - 1);
  record->savedCells.resize(windowCellsSize());
  saveWindowCells(record->savedCells);
  drawFrame(record->title, doubleFrame, titleAttr, frameAttr);
  ownScreen().popupTop = record;
}

void setViewOpen(bool open) { ownScreen().viewOpen = open; }

void forgetButtons(unsigned presses) {
  ScreenState& s = ownScreen();
  s.forgottenPresses = presses;
  s.buttonsForgotten = true;
}

void rememberButtons() { ownScreen().buttonsForgotten = false; }

void closePopup() {
  InterruptGuard guard;
  PopupWindow* record = ownScreen().popupTop;
  if (!record) return;
  // The whole rectangle again: what growWindow gives from the inside, taken
  // from the record so that the cells go back where they came from.
  console().setWindowCorners(record->minX, record->minY, record->maxX, record->maxY);
  restoreWindowCells(record->savedCells);
  restoreConsoleState(record->savedState);
  ownScreen().popupTop = record->previous;
  pool.give(record);
  refreshTopFrame(true);
}

void discardPopups() {
  InterruptGuard guard;
  while (PopupWindow* top = ownScreen().popupTop) {
    ownScreen().popupTop = top->previous;
    pool.give(top);
  }
}

void invertCell(int x, int y, std::uint8_t mask) {
  InterruptGuard guard;
  if (x < 1 || x > windowWidth() || y < 1 || y > windowHeight()) return;
  Console& con = console();
  con.gotoXY(x, y);
  Cell cell = con.readAtCursor();
  cell.attr ^= mask;
  con.writeAtCursor(cell);
}

void invertBar(int x, int y, int count, std::uint8_t mask) {
  InterruptGuard guard;
  for (int i = 0; i < count; ++i) invertCell(x + i, y, mask);
}

std::uint16_t readKeyCode() {
  const std::uint8_t c = readKey();
  if (c != 0) return c;
  return static_cast<std::uint16_t>(256 * readKey());
}

std::uint8_t hotKeyPosition(std::string_view hotKeys, char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const std::size_t p = hotKeys.find(c);
  if (p == std::string_view::npos || p >= 255) return 0;
  return static_cast<std::uint8_t>(p + 1);
}

std::uint8_t menuSelect(int x1, int y1, int x2, int y2, int initial, std::uint8_t mask,
                        std::string_view hotKeys) {
  hideCursor();
  const int barWidth = x2 - x1;
  const int lastRow = y2 - y1;
  int sel = initial < 0 ? 0 : initial;
  invertBar(x1, y1 + sel, barWidth, mask);
  std::uint16_t key = 0;
  int shown = sel;
  do {
    key = readKeyCode();
    if (key < 256) {
      const int p = hotKeyPosition(hotKeys, static_cast<char>(key));
      if (p >= 1 && p - 1 <= lastRow) {
        invertBar(x1, y1 + sel, barWidth, mask);
        sel = p - 1;
        invertBar(x1, y1 + sel, barWidth, mask);
      }
    } else {
      invertBar(x1, y1 + sel, barWidth, mask);
      if (key == codeUp && sel > 0) --sel;
      if (key == codeDown && sel < lastRow) ++sel;
      invertBar(x1, y1 + sel, barWidth, mask);
    }
    shown = sel;
    if (key == keyEsc) sel = initial;
  } while (key != keyEsc && key != keyEnter);
  invertBar(x1, y1 + shown, barWidth, mask);
  showCursor();
  return static_cast<std::uint8_t>(sel);
}

void openMessageBox(std::string_view text) {
  const int h = static_cast<int>(std::min<std::size_t>((text.size() + 1) / 2 + 3, 39));
  InterruptGuard guard;
  openPopup(40 - h, 12, 40 + h, 14, "Message", 79, 78);
  setTextBackground(4);
  setTextColor(15);
  clearWindow();
  writeTextAt(3, 1, text, textAttr());
}

char messageBox(std::string_view text) {
  const std::uint8_t remembered = textAttr();
  openMessageBox(text);
  const char c = static_cast<char>(readKey());
  InterruptGuard guard;
  closePopup();
  console().setTextAttr(remembered);
  return c;
}

}  // namespace skedola
