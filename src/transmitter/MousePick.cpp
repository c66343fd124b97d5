// Mouse picks of the buffer boxes and the macro bar in Transmit mode: a left
// click queues a buffer or macro, the right button shows its text in a view
// while held. Runs in the tick, with nothing queued.
#include "transmitter/MousePick.h"

#include <string_view>

#include "core/StationState.h"
#include "platform/Pc.h"
#include "platform/ShortString.h"
#include "screen/Popup.h"
#include "transmitter/Dispatcher.h"
#include "transmitter/Keyer.h"

namespace skedola {

namespace {

// Driver units: 8 to a cell. The buffer boxes lie on rows 19..21, the macro
// bar on row 22; a box is 6 cells wide, a macro cell 3.
constexpr int bufferRowTop = 144, bufferRowBottom = 160, macroRow = 168;
constexpr int bufferBoxUnits = 48, macroCellUnits = 24;
constexpr int bufferBoxes = 8, macroCells = 16, greetingCell = 16;
constexpr std::string_view bufferViewLabels = "12345678";
constexpr std::string_view macroViewLabels = "0123456789ABCDEF";

constexpr int leftButton = 1, rightButton = 2;

// The queue becomes a space (a letter-gap pause) and the picked text; the
// key is released first, so nothing is left keyed from before.
void queuePick(std::string_view text) {
  auto& s = ownTransmitter();
  stopSending();
  s.txText.push_back(' ');
  s.txText.append(text);
}

void echoPick() {
  copyQueueToEcho();
  ownTransmitter().pickEchoPending = true;
  wakeForeground();
}

void openView(int y1, int y2, std::string_view kind, char label, std::string_view text) {
  setViewOpen(true);
  ShortString<63> title = " * CURRENT ";
  title.append(kind);
  title.push_back(label);
  title.append(" TEXT * ");
  // The view is drawn in its own window; the foreground keeps writing in
  // the window it had.
  const ConsoleState found = console().saveState();
  openPopup(1, y1, 48, y2, title.view(), 9, 10);
  clearWindow();
  writeEcho(text);
  console().restoreState(found);
}

}  // namespace

void transmitClick(std::int16_t x, std::int16_t y, std::uint16_t buttons) {
  const FileState& s = fileState();
  if (x < 0) return;
  const bool bufferRow = y >= bufferRowTop && y <= bufferRowBottom;
  const bool macroBar = y == macroRow;
  const int n = x / bufferBoxUnits + 1;
  const int c = x / macroCellUnits + 1;
  if (buttons == leftButton) {
    if (bufferRow && n <= bufferBoxes) {
      if (n <= s.bufferCount) queuePick(s.buffers[static_cast<std::size_t>(n)].view());
      echoPick();
    } else if (macroBar && c <= macroCells) {
      if (c == greetingCell) {
        queuePick(timeGreeting().view());
      } else {
        queuePick(s.macros[static_cast<std::size_t>(c)].view());
      }
      echoPick();
    }
  } else if (buttons == rightButton && !screenState().viewOpen) {
    if (bufferRow && n <= bufferBoxes) {
      const auto& text = s.buffers[static_cast<std::size_t>(n)];
      if (!text.empty()) openView(9, 18, "BUFFER-", bufferViewLabels[n - 1], text.view());
    } else if (macroBar && c <= macroCells) {
      if (c == greetingCell) {
        openView(19, 21, "MACRO-", macroViewLabels[c - 1], timeGreeting().view());
      } else if (!s.macros[static_cast<std::size_t>(c)].empty()) {
        openView(19, 21, "MACRO-", macroViewLabels[c - 1], s.macros[static_cast<std::size_t>(c)].view());
      }
    }
  }
}

bool pickButtonDown(int n) {
  const ScreenState& s = screenState();
  if (s.buttonsForgotten) {
    if (mouseState().presses == s.forgottenPresses) return false;
    rememberButtons();
  }
  return mouseButtonDown(n);
}

void forgetHeldButtons() {
  if (!screenState().mousePresent) return;
  forgetButtons(mouseState().presses);
}

bool echoShows(char c) { return c != 7 && c != 8 && c != 10 && c != 13; }

void writeEcho(std::string_view text) {
  for (char c : text)
    if (echoShows(c)) writeChar(c);
}

void copyQueueToEcho() {
  auto& s = ownTransmitter();
  const std::size_t m = s.txText.size();
  for (std::size_t i = 0; i < m; ++i) s.txEcho[i + 1] = s.txText[i];
  s.txEchoLength = static_cast<std::int32_t>(m);
}

void closeView() {
  if (!screenState().viewOpen) return;
  setViewOpen(false);
  // The view is never the current window (openView put the window back), so
  // what is current now stays current.
  const ConsoleState found = console().saveState();
  closePopup();
  console().restoreState(found);
}

void showPickEcho() {
  auto& s = ownTransmitter();
  if (!s.pickEchoPending) return;
  s.pickEchoPending = false;
  writeEcho(std::string_view(&s.txEcho[1], static_cast<std::size_t>(s.txEchoLength)));
}

}  // namespace skedola
