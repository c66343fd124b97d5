// Transmit mode: the foreground loop of the TRANSMIT window. It feeds and
// edits the queue that the tick sends; every change of the queue, every stop
// and every popup operation is made with the tick held off, so that the tick
// never keys again after a stop and its views never meet our popups.
#include "ui/TransmitMode.h"

#include <array>
#include <cstring>
#include <optional>

#include "core/Lines.h"
#include "core/StationState.h"
#include "files/ConfigFile.h"
#include "platform/Gate.h"
#include "platform/Keys.h"
#include "platform/Pc.h"
#include "screen/MainScreen.h"
#include "screen/Popup.h"
#include "transmitter/Keyer.h"
#include "transmitter/KeyingProtocol.h"
#include "transmitter/MousePick.h"
#include "transmitter/NetKeyer.h"
#include "transmitter/Ptt.h"
#include "ui/HelpTestExit.h"

namespace skedola {

namespace {

constexpr int windowWidth = transmitWindow.x2 - transmitWindow.x1 - 1;  // 69 text columns
constexpr std::uint8_t titleAttr = 11, frameAttr = 15, textColour = 15;
constexpr int speedColumn = 64, portColumn = 71;  // in the status window
constexpr std::size_t queueCapacity = 255;
constexpr std::int32_t echoCapacity = 3000;

bool queueable(std::uint8_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return true;
  switch (key) {
    case '.':
    case ',':
    case '/':
    case '=':
    case '?':
    case ' ':
    case '%':
    case keyCtrlA:
    case keyTab:
    case keyCtrlS:
    case keyCtrlT: return true;
    default: return false;
  }
}

std::uint8_t upperCase(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 32) : key;
}

void openTransmitWindow() {
  openPopup(transmitWindow.x1, transmitWindow.y1, transmitWindow.x2, transmitWindow.y2, " *** TRANSMIT *** ",
            titleAttr, frameAttr);
  clearWindow();
  setTextColor(textColour);
}

// The echo store keeps the newest characters: past 3000 the oldest go, so a
// redraw shows the latest text.
void storeEcho(char c) {
  auto& s = ownTransmitter();
  if (s.txEchoLength >= echoCapacity) {
    std::memmove(&s.txEcho[1], &s.txEcho[2], echoCapacity - 1);
    s.txEcho[echoCapacity] = c;
    s.txEchoLength = echoCapacity;
    return;
  }
  ++s.txEchoLength;
  s.txEcho[static_cast<std::size_t>(s.txEchoLength)] = c;
}

// The network started this transmit mode and no key of the operator has
// come since: it ends by itself when everything is sent.
bool networkSession = false;
bool enteringForNetwork = false;

// Queues and echoes one typed character; false when the queue is full.
bool queueKey(std::uint8_t key) {
  InterruptGuard guard;
  auto& s = ownTransmitter();
  showPickEcho();
  // A line feed left alone at the end would make an escape of the key.
  if (!s.txText.empty() && s.txText.back() == queueEscape) s.txText.pop_back();
  if (s.txText.size() >= queueCapacity) return false;
  storeEcho(static_cast<char>(key));
  writeChar(static_cast<char>(key));
  const bool keyerIdle = s.txText.empty();
  s.txText.push_back(static_cast<char>(key));
  // The first element starts now, not at the next tick of the old phase.
  if (keyerIdle) tickNow();
  return true;
}

// ESC: stops what is queued; true when nothing was queued (leave).
bool escape() {
  InterruptGuard guard;
  auto& s = ownTransmitter();
  showPickEcho();
  // Whatever the mouse holds, it refills nothing after this.
  forgetHeldButtons();
  if (s.txText.empty()) return true;
  stopSending();
  return false;
}

void takeBack() {
  InterruptGuard guard;
  auto& s = ownTransmitter();
  showPickEcho();
  if (s.txText.empty()) return;
  const int x = whereX(), y = whereY();
  if (s.txEchoLength > 0) --s.txEchoLength;
  const bool shown = echoShows(s.txText.view().back());
  s.txText.pop_back();
  // The last of network text may be an escape: it goes whole.
  if (!s.txText.empty() && s.txText.back() == queueEscape) s.txText.pop_back();
  if (s.txText.empty()) stopSending();  // also cuts off a character begun
  if (!shown) return;                   // nothing of it on screen to erase
  if (x > 1) {
    gotoXY(x - 1, y);
    writeChar(' ');
    gotoXY(x - 1, y);
  } else if (y > 1) {
    // The character taken back ends the row above.
    gotoXY(windowWidth, y - 1);
    writeChar(' ');
    gotoXY(windowWidth, y - 1);
  }
}

void loadBuffer(int n) {
  InterruptGuard guard;
  auto& s = ownTransmitter();
  showPickEcho();
  // Released first: the new queue starts at its first step with the key up.
  stopSending();
  s.txText.push_back(' ');
  s.txText.append(fileState().buffers[static_cast<std::size_t>(n)].view());
  tickNow();  // the keyer is idle after the stop: it starts at once
  copyQueueToEcho();
  writeEcho(s.txText.view());
}

void clearTransmitWindow() {
  InterruptGuard guard;
  showPickEcho();
  clearWindow();
}

void transmitPortKey(int n) {
  PortChange change;
  {
    InterruptGuard guard;
    // A key held on the old port is let go there; the element goes on, keyed
    // on the new port from the next tick.
    change = selectTransmitPort(n);
    if (!change.chosen) return;
    noteConfigChanged();
  }
  // Test mode's DTR is not left up on what is now the transmit port.
  if (change.testDtrDropped) endTestMode();
  refreshTransmitWindow(portColumn, n);
}

void keyboardHelp() {
  {
    InterruptGuard guard;
    showPickEcho();
    closeView();
    // Sending pauses at the end of the element being keyed (the tick ends
    // it at its time) and goes on with the next one.
    setMode(OperatingMode::Idle);
  }
  showKeyboardHelp();
}

void enter() {
  InterruptGuard guard;
  auto& s = ownTransmitter();
  // Text from the network that started transmit mode is kept and sent.
  const bool network = netKeyingTakeStart();
  networkSession = network && enteringForNetwork;
  setMode(OperatingMode::Transmit);
  s.txEchoLength = 0;
  showPickEcho();  // with the echo empty: forgets a pick left from an earlier visit
  openTransmitWindow();
  if (!network) stopSending();
}

void leaveLocked() {
  stopSending();
  closeView();
  closePopup();
  netKeyingLeftTransmit();
  setMode(OperatingMode::Receive);
}

void leave() {
  InterruptGuard guard;
  leaveLocked();
}

// While waiting for a key: the echo and the speed of network text shown,
// and a transmit mode the network started left when all is sent (or the
// network ends the station). True when it was left.
bool serveNetwork() {
  InterruptGuard guard;
  showPickEcho();
  std::array<char, 128> text;
  for (std::size_t n; (n = takeNetKeyingEcho(text.data(), text.size())) > 0;) {
    for (std::size_t i = 0; i < n; ++i) {
      storeEcho(text[i]);
      if (echoShows(text[i])) writeChar(text[i]);
    }
  }
  bool ptt = false;
  if (takePttChange(ptt)) showPtt(ptt);
  if (takeNetSpeedChange()) refreshTransmitWindow(speedColumn, transmitSpeedFigure());
  if (netKeyingExitRequested() || (networkSession && netKeyingIdle())) {
    leaveLocked();
    return true;
  }
  return false;
}

// A port lost while sending is told as keyboard help is shown: sending
// pauses at the end of the element being keyed and goes on where it
// stopped.
void tellLostPorts() {
  for (const std::string& text : takeLostPortNotices()) {
    {
      InterruptGuard guard;
      showPickEcho();
      closeView();
      setMode(OperatingMode::Idle);
    }
    messageBox(text);
    setMode(OperatingMode::Transmit);
  }
  // The machine's alerts (a recording that failed) pause sending the same way.
  for (std::string alert = takeAlert(); !alert.empty(); alert = takeAlert()) {
    {
      InterruptGuard guard;
      showPickEcho();
      closeView();
      setMode(OperatingMode::Idle);
    }
    messageBox(alert);
    setMode(OperatingMode::Transmit);
  }
}

// The next key, or nothing when transmit mode was left meanwhile.
std::optional<std::uint8_t> waitKey() {
  while (!keyPressed()) {
    if (serveNetwork()) return std::nullopt;
    tellLostPorts();
    waitForInput();
  }
  // The operator takes over: the station no longer leaves by itself.
  networkSession = false;
  {
    InterruptGuard guard;
    netKeyingOperatorTookOver();
  }
  return readKey();
}

}  // namespace

void transmitMode() {
  auto& s = ownTransmitter();
  enter();
  showCursor();
  if (screenState().mousePresent) mouseShow();

  bool leaving = false;
  do {
    const std::optional<std::uint8_t> key = waitKey();
    if (!key) {
      hideCursor();
      if (screenState().mousePresent) mouseHide();
      return;
    }
    s.txKey = upperCase(*key);
    if (queueable(s.txKey)) {
      if (!queueKey(s.txKey)) flushKeyboard();
    } else if (s.txKey == keyEsc) {
      leaving = escape();
    } else if (s.txKey == keyBackspace) {
      takeBack();
    } else if (s.txKey == 0) {
      s.txScanCode = readKey();
      const std::uint8_t code = s.txScanCode;
      if (code == scanAltH) {
        keyboardHelp();
      } else if (code >= scanF1 && code <= scanF8) {
        loadBuffer(code - scanF1 + 1);
      } else if (code == scanDel) {
        clearTransmitWindow();
      } else if (code == scanUp || code == scanDown) {
        changeTxSpeed(code);
        refreshTransmitWindow(speedColumn, transmitSpeedFigure());
      } else if (code >= scanAlt1 && code <= scanAlt4) {
        transmitPortKey(code - scanAlt1 + 1);
      }
    }
  } while (!(s.txKey == keyEsc && leaving));

  leave();
  hideCursor();
  if (screenState().mousePresent) mouseHide();
}

void networkTransmitMode() {
  enteringForNetwork = true;
  transmitMode();
  enteringForNetwork = false;
}

void flushKeyboard() {
  while (keyPressed()) readKey();
}

void refreshTransmitWindow(int column, int value) {
  InterruptGuard guard;
  auto& s = ownTransmitter();
  showPickEcho();
  closeView();
  closePopup();
  selectWindow(statusWindow);
  setTextColor(textColour);
  gotoXY(column, 1);
  writeInt(value, column == speedColumn ? 3 : 0);
  openTransmitWindow();
  writeEcho(std::string_view(&s.txEcho[1], static_cast<std::size_t>(s.txEchoLength)));
}

}  // namespace skedola
