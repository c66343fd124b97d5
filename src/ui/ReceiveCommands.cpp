// The receive-mode keyboard: every waiting key is handled, in the order
// typed, with its feedback in the status line.
#include "ui/ReceiveCommands.h"

#include <array>
#include <cctype>
#include <cstdint>

#include "core/Lines.h"
#include "core/Speeds.h"
#include "core/StationState.h"
#include "files/BufferMacroFiles.h"
#include "files/ConfigFile.h"
#include "platform/Gate.h"
#include "platform/Keys.h"
#include "platform/Pc.h"
#include "receiver/AdaptiveReceiver.h"
#include "receiver/Sampler.h"
#include "receiver/SpeedTracker.h"
#include "screen/MainScreen.h"
#include "transmitter/NetKeyer.h"
#include "transmitter/Ptt.h"
#include "ui/Correspondent.h"
#include "ui/HelpTestExit.h"
#include "ui/SkimmerView.h"
#include "ui/TransmitMode.h"

namespace skedola {

namespace {

// Feedback columns inside the status window (screen column = window column + 3).
constexpr int portColumn = 36;
constexpr int lineColumn = 38;
constexpr int wordSepColumn = 55;
constexpr int txSpeedColumn = 64;

constexpr std::uint8_t minWordSeparation = 3;
constexpr std::uint8_t maxWordSeparation = 20;

void selectStatusWindow() {
  selectWindow(statusWindow);
  setTextColor(15);
}

void showWordSeparation() {
  gotoXY(wordSepColumn, 1);
  writeInt(receiverState().wordSeparation, 2);
}

void narrowerWordSeparation() {
  const std::uint8_t blanks = receiverState().wordSeparation;
  if (blanks <= minWordSeparation) return;
  setWordSeparation(static_cast<std::uint8_t>(blanks - 1));
  showWordSeparation();
}

void widerWordSeparation() {
  const std::uint8_t blanks = receiverState().wordSeparation;
  if (blanks >= maxWordSeparation) return;
  setWordSeparation(static_cast<std::uint8_t>(blanks + 1));
  showWordSeparation();
}

bool adaptive() { return receiverState().decoder == DecoderChoice::Adaptive; }

// With the adaptive decoder F9 holds its speed (MANUAL) and Up and Down
// then move it; Home restarts either. AUTO F and AUTO S mean nothing to it.
void speedUpIfManual() {
  if (adaptive()) {
    stepAdaptiveSpeed(-1);
  } else if (!receiverState().autoSync) {
    manualSpeedUp();
  }
}

void speedDownIfManual() {
  if (adaptive()) {
    stepAdaptiveSpeed(1);
  } else if (!receiverState().autoSync) {
    manualSpeedDown();
  }
}

void restartReceiver() {
  if (adaptive()) {
    restartAdaptive();
  } else {
    restartSync();
  }
}

void autoSyncKey() {
  if (adaptive()) {
    toggleAdaptiveHold();
  } else {
    toggleAutoSync();
  }
}

void syncRateKey() {
  if (!adaptive()) toggleSyncRate();
}

void clearTextWindow() {
  // The tick writes decoded text here and moves textCursor; keep it out
  // until both the window and the cursor are fresh.
  InterruptGuard guard;
  selectWindow(textWindow);
  clearWindow();
  resetTextCursor();
}

// A port or line chosen while another source (the sound card) feeds the
// receiver: the receiver goes back to the serial line.
bool backToSerialLine() { return receiveFromSerialLine(); }

// Alt-9: back to the sound card after a port or line was chosen. Nothing
// that the configuration file keeps changes (it keeps the port and line
// last chosen), and without a sound card the key means nothing.
void soundCardKey() {
  if (!receiveFromSource()) return;
  showReceiveSource();
  selectStatusWindow();
}

void receivePortKey(int n) {
  // A port the machine does not have is neither chosen nor touched.
  const PortChange change = selectReceivePort(n);
  if (!change.chosen) return;
  noteConfigChanged();
  if (backToSerialLine()) {
    showReceiveSource();
    selectStatusWindow();
  } else {
    gotoXY(portColumn, 1);
    writeInt(n);
  }
  // Moved onto the transmit port, test mode's DTR would key the transmitter.
  if (change.testDtrDropped) endTestMode();
}

void receiveLineKey(int bit) {
  noteConfigChanged();
  selectReceiveLine(bit);
  if (backToSerialLine()) {
    showReceiveSource();
    selectStatusWindow();
    return;
  }
  gotoXY(lineColumn, 1);
  writeText(receiveLineName());
  writeChar(' ');  // "RI" must also wipe the third letter of a longer name
}

struct ExtendedCommand {
  std::uint8_t scanCode;
  void (*run)();
};

constexpr auto extendedCommands = std::to_array<ExtendedCommand>({
    {scanAltT, toggleTestMode},
    {scanAltH, showHelp},
    {scanAltX, exitDialog},
    {scanAltB, bufferFileMenu},
    {scanAltM, macroFileMenu},
    {scanAltD, switchDecoder},
    {scanF9, autoSyncKey},
    {scanF10, transmitMode},
    {scanHome, restartReceiver},
    {scanUp, speedUpIfManual},
    {scanLeft, narrowerWordSeparation},
    {scanRight, widerWordSeparation},
    {scanEnd, clearCorrespondent},
    {scanDown, speedDownIfManual},
    {scanDel, clearTextWindow},
    {scanCtrlF9, syncRateKey},
    {scanAlt9, soundCardKey},
    {scanAltS, skimmerView},
});
static_assert(extendedCommands.size() == 18);

void extendedKey(std::uint8_t code) {
  if (code >= scanAlt1 && code <= scanAlt4) {
    receivePortKey(code - scanAlt1 + 1);
    return;
  }
  if (code >= scanAlt5 && code <= scanAlt8) {
    receiveLineKey(code - scanAlt5 + 4);  // CTS, DSR, RI, DCD: status bits 4..7
    return;
  }
  for (const ExtendedCommand& command : extendedCommands) {
    if (command.scanCode == code) {
      command.run();
      return;
    }
  }
}

// The network asks for transmit mode, or to end the station.
void serveNetwork() {
  bool start = false;
  {
    InterruptGuard guard;
    if (netKeyingExitRequested()) {
      requestQuit();
      return;
    }
    bool ptt = false;
    if (takePttChange(ptt)) showPtt(ptt);
    start = netKeyingStartsTransmit();
    if (!start && takeNetSpeedChange()) {
      selectStatusWindow();
      gotoXY(txSpeedColumn, 1);
      writeInt(transmitSpeedFigure(), 3);
    }
  }
  if (start) networkTransmitMode();
}

}  // namespace

void receiveCommands() {
  serveNetwork();
  refreshReceiveSource();
  while (keyPressed()) {
    selectStatusWindow();
    const int key = std::toupper(readKey());
    switch (key) {
      case ' ': transmitMode(); break;
      case keyEnter: correspondentDialog(); break;
      case keyEsc: exitDialog(); break;
      case 0: extendedKey(readKey()); break;
      default: break;  // no meaning in receive mode
    }
  }
}

}  // namespace skedola
