// The help popups, test mode and the exit dialog with its offer to save.
#include "ui/HelpTestExit.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Lines.h"
#include "core/StationState.h"
#include "files/ConfigFile.h"
#include "files/Settings.h"
#include "platform/Gate.h"
#include "platform/Keys.h"
#include "platform/Pc.h"
#include "screen/MainScreen.h"
#include "screen/Popup.h"
#include "spots/Spotted.h"
#include "transmitter/NetKeyer.h"
#include "transmitter/Ptt.h"

namespace skedola {

namespace {

constexpr std::uint8_t heading = 5;  // magenta
constexpr std::uint8_t entry = 2;    // green

struct HelpLine {
  std::uint8_t colour;
  std::string_view text;
};

// Inside 45 columns: no line may fill a row, or its line end would leave
// a blank row below it.
constexpr int helpWidth = 45;

constexpr auto helpLines = std::to_array<HelpLine>({
    {heading, "    RECEIVER:"},
    {entry, "    \x18\x19        -  manual synchro UP/DOWN"},
    {entry, "    \x1b\x1a        -  word separation"},
    {entry, "    ENTER     -  correspondent window"},
    {entry, "    ALT-1..4  -  RX port COM1..4"},
    {entry, "    ALT-5..7  -  RX modem to CTS/DSR/RI/DCD"},
    {entry, "    ALT-B     -  buffers file menu"},
    {entry, "    ALT-H     -  help"},
    {entry, "    ALT-M     -  macros file menu"},
    {entry, "    ALT-T     -  test mode"},
    {entry, "    F9(CtrF9) -  synchro AUTO/MANUAL (F/S)"},
    {entry, "    F10/SPACE -  toggle TX mode"},
    {entry, "    DEL       -  clear text window"},
    {entry, "    END       -  clear CORRESPONDENT window"},
    {entry, "    HOME      -  retrive synchro loop"},
    {entry, "    ESC/ALT-X -  exit"},
    {heading, "    TRANSMITTER:"},
    {entry, "    \x18\x19       -  CW speed UP / DOWN"},
    {entry, "    F1..8    -  send buffer 1..8"},
    {entry, "    ALT-1..4 -  TX port COM1..4"},
    {entry, "    ALT-H    -  help"},
    {entry, "    DEL      -  clear TRANSMIT window"},
    {entry, "    ESC      -  TX stop / toggle RX mode"},
});
static_assert(helpLines.size() == 23);

constexpr auto keyboardHelpLines = std::to_array<HelpLine>({
    {heading, "    KEYBOARD :"},
    {entry, "    \x18\x19       -  CW speed UP / DOWN"},
    {entry, "    F1..8    -  send buffer 1..8"},
    {entry, "    CTRL-A   -  send \"AR\""},
    {entry, "    CTRL-T   -  send \"TU\""},
    {entry, "    CTRL-S   -  send \"SK\""},
    {entry, "    TAB      -  send \"understood\""},
    {entry, "    ALT-1..4 -  TX port COM1..4"},
    {entry, "    ALT-H    -  keyboard help"},
    {entry, "    DEL      -  clear TRANSMIT window"},
    {entry, "    ESC      -  TX stop / toggle RX mode"},
    {entry, "    MOUSE_L  -  send buffer / macro"},
    {entry, "    MOUSE_R  -  view buffer / macro"},
});
static_assert(keyboardHelpLines.size() == 13);

template <std::size_t N>
constexpr bool fitsRows(const std::array<HelpLine, N>& lines) {
  for (const HelpLine& line : lines)
    if (line.text.size() >= helpWidth) return false;
  return true;
}
static_assert(fitsRows(helpLines) && fitsRows(keyboardHelpLines));

constexpr std::string_view testMarker = " *** T E S T *** ";
static_assert(testMarker.size() == 17);
constexpr int testMarkerColumn = 57;
constexpr int testMarkerRow = 12;
constexpr int infoRuleLength = 19;  // columns 57..75 of the information box's rule

constexpr std::uint8_t blinkingLightRed = 140;
constexpr std::uint8_t lightGrey = 7;
constexpr char ruleChar = static_cast<char>(196);

template <std::size_t N>
void writeHelpLines(const std::array<HelpLine, N>& lines) {
  for (std::size_t i = 0; i < N; ++i) {
    setTextColor(lines[i].colour);
    writeText(lines[i].text);
    if (i + 1 < N) writeLine();  // the last row has no line end: no scroll
  }
}

// One whole key: an extended key's second code is read too, so that nothing
// of it is left to be taken for another key.
std::uint8_t readWholeKey() {
  const std::uint8_t key = readKey();
  if (key == 0) readKey();
  return key;
}

bool isYes(std::uint8_t key) { return key == 'Y' || key == 'y' || key == keyEnter; }

// A one-line question in its own popup; true for Y, y or ENTER.
bool askYesNo(int y1, std::string_view title, std::string_view question) {
  openPopup(21, y1, 62, y1 + 2, title, 12, 14);
  clearWindow();
  gotoXY(2, 1);
  writeText(question);
  gotoXY(35, 1);  // on the "Y" of "(Y/N)"
  return isYes(readWholeKey());
}

void eraseTestMarker() {
  selectWindow(wholeScreen);
  setTextColor(lightGrey);
  gotoXY(testMarkerColumn, testMarkerRow);
  for (int i = 0; i < infoRuleLength; ++i) writeChar(ruleChar);
}

}  // namespace

void showHelp() { showHelpWithNotices({}); }

void showHelpWithNotices(const std::vector<std::string>& notices) {
  setMode(OperatingMode::Idle);
  openPopup(31, 1, 77, 25, " *** HELP *** ", 11, 12);
  clearWindow();
  writeHelpLines(helpLines);
  if (notices.empty()) readWholeKey();
  for (const std::string& notice : notices) {
    openMessageBox(notice);
    readWholeKey();
    closePopup();
  }
  closePopup();
  setMode(OperatingMode::Receive);
}

void showKeyboardHelp() {
  const ScreenState& s = screenState();
  setMode(OperatingMode::Idle);
  hideCursor();
  if (s.mousePresent) mouseHide();
  openPopup(30, 10, 76, 24, " *** KEYBOARD HELP *** ", 11, 12);
  clearWindow();
  writeHelpLines(keyboardHelpLines);
  readWholeKey();
  closePopup();
  showCursor();
  if (s.mousePresent) mouseShow();
  setMode(OperatingMode::Transmit);
}

void toggleTestMode() {
  DialogState& s = ownDialogs();
  if (!s.testMode) {
    // DTR of the transmit port is the key: test mode never raises it.
    if (!setTestDtr(true)) {
      const OperatingMode was = controlState().mode;
      setMode(OperatingMode::Idle);
      messageBox("COM" + std::to_string(receivePort()) + " is the TX port too: test mode would key it");
      setMode(was);
      return;
    }
    s.testMode = true;
    selectWindow(wholeScreen);
    setTextColor(blinkingLightRed);
    gotoXY(testMarkerColumn, testMarkerRow);
    writeText(testMarker);
  } else {
    speakerOff();
    s.testMode = false;
    eraseTestMarker();
    setTestDtr(false);
  }
}

void endTestMode() {
  DialogState& s = ownDialogs();
  if (!s.testMode) return;
  s.testMode = false;
  const ConsoleState found = console().saveState();
  eraseTestMarker();
  console().restoreState(found);
}

void exitDialog() {
  setMode(OperatingMode::Idle);
  showCursor();
  const bool quit = askYesNo(12, " EXIT ", "  Do you really want to quit ?  (Y/N) ");
  closePopup();
  if (!quit) {
    hideCursor();
    setMode(OperatingMode::Receive);
    return;
  }
  requestQuit();
  if (fileState().configChanged || settingsChanged()) {
    // The question stays up while the file is written; shutdown clears the
    // screen next, so closing it afterwards only frees it.
    if (askYesNo(14, " SAVE ", "  Save changes to .CFG file  ?  (Y/N) ")) writeConfigFile();
    closePopup();
  }
}

namespace {

// "COM2", "COM2 and COM3", "COM1, COM2 and COM3".
std::string portList(const std::vector<int>& coms) {
  std::string text;
  for (std::size_t i = 0; i < coms.size(); ++i) {
    if (i > 0) text += i + 1 == coms.size() ? " and " : ", ";
    text += "COM" + std::to_string(coms[i]);
  }
  return text;
}

}  // namespace

std::vector<std::string> takeLostPortNotices() {
  std::vector<LostPort> lost;
  for (LostPort port = takeLostPort(); port.com != 0; port = takeLostPort()) lost.push_back(port);
  if (lost.empty()) return {};
  // The others in use may have gone with it, unnoticed while unread (the
  // receive port in transmit mode): asked now, they are told with it.
  probeLines();
  for (LostPort port = takeLostPort(); port.com != 0; port = takeLostPort()) lost.push_back(port);
  {
    InterruptGuard guard;
    bool ptt = false;
    if (takePttChange(ptt)) showPtt(ptt);
    for (const LostPort& port : lost) {
      if (port.com != receivePort() || !dialogState().testMode) continue;
      setTestDtr(false);
      endTestMode();
    }
  }
  // One text for each reason, the ports in the order found.
  std::vector<std::string> notices;
  std::vector<bool> told(lost.size(), false);
  for (std::size_t i = 0; i < lost.size(); ++i) {
    if (told[i]) continue;
    std::vector<int> coms;
    for (std::size_t j = i; j < lost.size(); ++j) {
      if (told[j] || lost[j].reason != lost[i].reason) continue;
      told[j] = true;
      coms.push_back(lost[j].com);
    }
    std::string text = portList(coms) + " lost";
    if (!lost[i].reason.empty()) text += ": " + lost[i].reason;
    notices.push_back(text);
  }
  return notices;
}

namespace {

// What the network keying must tell (text dropped, a time-out), the same
// way; in receive mode only, so that no box of its own pauses what the
// network has queued.
void tellNetKeyingNotices() {
  for (;;) {
    std::string notice;
    OperatingMode was;
    {
      InterruptGuard guard;
      // Text the network queued goes first: the loop enters transmit mode.
      if (netKeyingStartsTransmit()) return;
      notice = takeNetKeyingNotice();
      if (notice.empty()) return;
      was = controlState().mode;
      setMode(OperatingMode::Idle);
    }
    messageBox(notice);
    setMode(was);
  }
}

}  // namespace

void reportLostPorts() {
  auto tell = [](const std::string& text) {
    OperatingMode was;
    {
      InterruptGuard guard;
      was = controlState().mode;
      setMode(OperatingMode::Idle);
    }
    messageBox(text);
    setMode(was);
  };
  for (const std::string& text : takeLostPortNotices()) tell(text);
  // The machine's alerts are told the same way.
  for (std::string alert = takeAlert(); !alert.empty(); alert = takeAlert()) tell(alert);
  tellNetKeyingNotices();
  // The live skimmer's rig link: gone (the view keeps its last frequency,
  // marked old), not there, back.
  for (std::string notice; takeRigNotice(notice);) tell(notice);
  // A sound card lost reads as space from then on; the station goes on.
  if (std::string why = takeReceiveSourceLoss(); !why.empty())
    tell(std::string(receiveSourceName()) + " lost: " + why);
}

std::string sideToneFault() {
  const SettingsState& s = settingsState();
  if (s.sideToneHz == 0 || s.sideToneVolume == 0) return {};  // no tone asked for: nothing is missed
  return speakerStart();
}

bool sideToneAskedByOption() {
  return !settingOverride("sidetone").empty() || !settingOverride("sidetone-volume").empty();
}

}  // namespace skedola
