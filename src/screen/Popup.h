// The popup stack, the menu selector and the message box.
//
// A popup is a framed, titled rectangle over the screen that puts back the
// cells it covered and the console state in force before it opened. Only the
// top popup has a double frame. Frames, titles and saved rectangles go
// straight to the cell grid; only the menu bar uses the cell-at-cursor
// services.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Console.h"

namespace skedola {

// Upper-left, top edge, upper-right, left edge, right edge, lower-left,
// bottom edge, lower-right (code page 437).
using FrameSet = std::array<std::uint8_t, 8>;
constexpr FrameSet singleFrame{218, 196, 191, 179, 179, 192, 196, 217};
constexpr FrameSet doubleFrame{201, 205, 187, 186, 186, 200, 205, 188};

constexpr std::size_t maxTitleLength = 63;

// One open popup; the records are chained from ScreenState::popupTop. They
// come from storage made at start, so that opening one allocates nothing.
struct PopupWindow {
  PopupWindow* previous = nullptr;
  ConsoleState savedState;
  std::string title;  // already cut to maxTitleLength
  std::uint8_t titleAttr = 0;
  std::uint8_t frameAttr = 0;
  std::vector<std::uint8_t> savedCells;  // character, attribute; row after row
  // The whole rectangle, frame included (0-based screen corners), so that a
  // frame redraw or a close lands on this popup whatever window the other
  // side of the gate left selected.
  std::uint8_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Screen positions of the whole rectangle, frame included; 1 <= x1 < x2 <= 80
// and 1 <= y1 < y2 <= 25. Leaves the inside of the frame as the window,
// not cleared.
void openPopup(int x1, int y1, int x2, int y2, std::string_view title, std::uint8_t titleAttr,
               std::uint8_t frameAttr);
// Closes the top popup; nothing when none is open.
void closePopup();
// For the mouse picks (transmitter/), the screen state they change: a
// view open or closed, and the buttons held let go of until a new press
// (the press count moves past `presses`) or read again.
void setViewOpen(bool open);
void forgetButtons(unsigned presses);
void rememberButtons();
// Frees every open popup without touching the screen (a fresh start).
void discardPopups();

// Rows y1..y2 of the current window, the bar over columns x1..x2-1. Returns
// the 0-based row chosen with ENTER, or `initial` on ESC.
std::uint8_t menuSelect(int x1, int y1, int x2, int y2, int initial, std::uint8_t mask,
                        std::string_view hotKeys);
// A one-line red box on row 13; returns the first key read while it shows.
char messageBox(std::string_view text);
// The same box left open as the top popup, for a caller that reads the key
// itself and closes it with closePopup.
void openMessageBox(std::string_view text);

// Building blocks. Positions are 1-based in the current window.
void drawFrame(std::string_view title, const FrameSet& set, std::uint8_t titleAttr, std::uint8_t frameAttr);
void refreshTopFrame(bool onTop);
void growWindow();
void writeTextAt(int x, int y, std::string_view text, std::uint8_t attr);
void fillRunAt(int x, int y, int count, std::uint8_t ch, std::uint8_t attr);
void saveWindowCells(std::span<std::uint8_t> buffer);
void restoreWindowCells(std::span<const std::uint8_t> buffer);
std::uint16_t windowCellsSize();
void saveConsoleState(ConsoleState& record);
void restoreConsoleState(const ConsoleState& record);
void invertBar(int x, int y, int count, std::uint8_t mask);
void invertCell(int x, int y, std::uint8_t mask);
std::uint16_t readKeyCode();
std::uint8_t hotKeyPosition(std::string_view hotKeys, char c);

}  // namespace skedola
