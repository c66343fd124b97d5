// The text console as a model: an 80x25 grid of cells (character in code
// page 437 plus attribute), the current window, the cursor and textAttr.
// It knows nothing of terminals; a renderer copies the grid and draws it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

namespace skedola {

constexpr int screenColumns = 80;
constexpr int screenRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellGrid {
  std::array<Cell, screenColumns * screenRows> cells{};
  // 0-based column and row.
  Cell& at(int col, int row) { return cells[row * screenColumns + col]; }
  const Cell& at(int col, int row) const { return cells[row * screenColumns + col]; }
  friend bool operator==(const CellGrid&, const CellGrid&) = default;
};

// What a popup saves and restores (window corners 0-based, cursor 1-based).
struct ConsoleState {
  std::uint8_t windowMinX = 0, windowMinY = 0;
  std::uint8_t windowMaxX = screenColumns - 1, windowMaxY = screenRows - 1;
  std::uint8_t cursorX = 1, cursorY = 1;
  std::uint8_t attr = 7;
};

// Told of every change of the console, on the thread that made it and
// under the interrupt gate: a renderer that sleeps until there is something
// to draw. It must return at once.
class ConsoleWatcher {
 public:
  virtual void consoleChanged() = 0;

 protected:
  ~ConsoleWatcher() = default;
};

// Every operation takes the interrupt gate for its own duration, so a tick
// never sees a half-done write and the renderer never copies one.
class Console {
 public:
  void reset();
  // The one watcher (null: none). Set and cleared under the interrupt gate,
  // so that no change is being told while it goes.
  void watch(ConsoleWatcher* watcher);

  void setWindow(int x1, int y1, int x2, int y2);
  void clearWindow();
  void gotoXY(int x, int y);
  int whereX() const;
  int whereY() const;
  void setTextColor(int c);
  void setTextBackground(int c);
  std::uint8_t textAttr() const;
  void setTextAttr(std::uint8_t attr);
  void writeText(std::string_view text);
  void writeChar(char c);
  void writeInt(long value, int width = 0);
  void writeLine();
  void hideCursor();
  void showCursor();
  bool cursorVisible() const;

  // The window as the popup stack sees it.
  int windowMinX() const;  // 0-based
  int windowMinY() const;
  int windowMaxX() const;
  int windowMaxY() const;
  void setWindowCorners(int minX, int minY, int maxX, int maxY);  // 0-based, unchecked beyond the screen
  ConsoleState saveState() const;
  // The same for the tick, which holds the interrupt gate already (or runs
  // where no other thread does): no second lock each tick.
  ConsoleState saveStateInTick() const {
    ConsoleState s;
    s.windowMinX = static_cast<std::uint8_t>(minX_);
    s.windowMinY = static_cast<std::uint8_t>(minY_);
    s.windowMaxX = static_cast<std::uint8_t>(maxX_);
    s.windowMaxY = static_cast<std::uint8_t>(maxY_);
    s.cursorX = static_cast<std::uint8_t>(curX_ + 1);
    s.cursorY = static_cast<std::uint8_t>(curY_ + 1);
    s.attr = attr_;
    return s;
  }
  void restoreState(const ConsoleState& state);

  // Direct cell access (text video memory), 0-based screen coordinates;
  // outside the screen a read gives a blank and a write is dropped.
  Cell cell(int col, int row) const;
  void setCell(int col, int row, Cell value);
  // The BIOS services: character and attribute at the cursor.
  Cell readAtCursor() const;
  void writeAtCursor(Cell value);

  // For the renderer and tests: a copy of the grid, the cursor on screen
  // (0-based) and a counter that moves on every change.
  CellGrid snapshot() const;
  std::uint64_t generation() const;
  int screenCursorX() const;
  int screenCursorY() const;
  std::uint32_t beeps() const;

 private:
  void putChar(std::uint8_t c);
  void newLine();
  void scrollUp();
  void touch() {
    ++generation_;
    if (ConsoleWatcher* w = watcher_.load(std::memory_order_acquire)) w->consoleChanged();
  }

  CellGrid grid_{};
  int minX_ = 0, minY_ = 0, maxX_ = screenColumns - 1, maxY_ = screenRows - 1;
  int curX_ = 0, curY_ = 0;  // 0-based, relative to the window
  std::uint8_t attr_ = 7;
  bool cursorVisible_ = true;
  std::uint64_t generation_ = 0;
  std::uint32_t beeps_ = 0;
  std::atomic<ConsoleWatcher*> watcher_{nullptr};
};

// The one console of the station.
Console& console();

}  // namespace skedola
