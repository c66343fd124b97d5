// The spine of the station: start-up takes the timer, every tick is
// dispatched by mode, the foreground polls the keyboard, and shutdown gives
// the machine back as it was found, with nothing left keyed.
#include "station/Station.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Lines.h"
#include "core/Speeds.h"
#include "core/StationState.h"
#include "files/BufferMacroFiles.h"
#include "files/ConfigFile.h"
#include "files/Settings.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "receiver/AdaptiveReceiver.h"
#include "receiver/Sampler.h"
#include "receiver/SpeedTracker.h"
#include "screen/MainScreen.h"
#include "transmitter/Dispatcher.h"
#include "transmitter/Keyer.h"
#include "transmitter/MousePick.h"
#include "transmitter/NetKeyer.h"
#include "transmitter/Ptt.h"
#include "ui/HelpTestExit.h"
#include "ui/ReceiveCommands.h"

namespace skedola {

namespace {

constexpr int timerVector = 8;
constexpr std::uint16_t tickDivisor = 4369;       // 273.1 ticks a second
constexpr std::uint16_t restoredDivisor = 65535;  // 65536 would be loaded as 0
constexpr std::uint16_t biosEveryTicks = 15;      // 15 x 4369 clocks: the BIOS rate again

constexpr int rightButton = 2;
constexpr int leftButton = 1;

std::vector<std::string> startNotices;

bool sameConsoleState(const ConsoleState& a, const ConsoleState& b) {
  return a.windowMinX == b.windowMinX && a.windowMinY == b.windowMinY && a.windowMaxX == b.windowMaxX &&
         a.windowMaxY == b.windowMaxY && a.cursorX == b.cursorX && a.cursorY == b.cursorY && a.attr == b.attr;
}

void giveTimerBack() {
  InterruptGuard guard;
  setQuietTicksHandler(nullptr);
  setInterruptVector(timerVector, station().oldTimerVector);
  setTimerDivisor(restoredDivisor);
  station().timerTaken = false;
}

void receiveTick(StationState& s) {
  if (s.decoder == DecoderChoice::Adaptive) {
    adaptiveTick();
    return;
  }
  ++s.sampleTickCount;
  if (s.autoSync && s.syncHistoryIndex == syncHistoryFull) trackSpeed();
  if (s.sampleTickCount >= static_cast<std::int32_t>(s.samplePeriod)) takeSample();
}

// The ticks ahead in which receiving only counts toward its next sample and
// nothing else has work: the timer may sleep through them (everything they
// depend on is written under the gate, which ends such a sleep).
// So may it through the ticks in which sending only counts inside a dot,
// dash or gap (no PTT, network tune or mouse view to follow).
std::uint32_t quietTicks(const StationState& s) {
  if (!netKeyingQuiet()) return 0;
  switch (s.mode.load()) {
    case OperatingMode::Receive: {
      if (pttHolding()) return 0;
      // The adaptive decoder reads the line at every tick, unless the
      // source times its changes itself.
      if (s.decoder == DecoderChoice::Adaptive && !receiveTimesChanges()) return 0;
      if (s.decoder == DecoderChoice::Classic && s.autoSync && s.syncHistoryIndex == syncHistoryFull)
        return 0;  // the tracker runs next tick
      const int left = static_cast<int>(s.samplePeriod) - static_cast<int>(s.sampleTickCount) - 1;
      // A space the source knows will last, on a sampler at rest: its
      // samples change nothing, so the whole of it is quiet.
      if (s.decoder == DecoderChoice::Classic) {
        const std::uint32_t steady = receiveSteadyTicks();
        if (steady > static_cast<std::uint32_t>(std::max(left, 0)) && samplerAtRest() && !receiveMark())
          return steady;
      }
      return left > 0 ? static_cast<std::uint32_t>(left) : 0;
    }
    case OperatingMode::Transmit:
      if (pttEnabled() || netKeyingTunePending() || netKeyingTuning() || s.viewOpen || screenHidden())
        return 0;
      return quietStepTicks();
    default: return 0;
  }
}

void transmitTick(StationState& s) {
  // A notice stands in for the screen: sending pauses as under the keyboard
  // help, and the mouse picks nothing the operator cannot see.
  if (screenHidden()) {
    endElement();
    tunePaused();
    pttIdleTick();
    return;
  }
  // PTT goes on before anything is keyed, and waits out its lead.
  if (!pttTick(!s.txText.empty() || netKeyingTunePending())) return;
  // A tune from the network keys in place of the queue.
  const bool tuning = tuneTick();
  if (!tuning && !s.txText.empty()) {
    sendTick();
    if (s.mousePresent && pickButtonDown(rightButton)) stopSending();
  }
  if (!tuning && s.txText.empty() && s.mousePresent &&
      (pickButtonDown(leftButton) || pickButtonDown(rightButton))) {
    const MouseState m = mouseState();
    s.mouseX = static_cast<std::int16_t>(m.x);
    s.mouseY = static_cast<std::int16_t>(m.y);
    s.mouseButtons = static_cast<std::int16_t>(m.buttons);
    transmitClick(s.mouseX, s.mouseY, static_cast<std::uint16_t>(s.mouseButtons));
  }
  // A view lives only while the right button is held.
  if (s.mousePresent && s.viewOpen && !pickButtonDown(rightButton)) closeView();
}

}  // namespace

void warnAtStart(std::string_view text) { startNotices.emplace_back(text); }

void setStartUpState() {
  StationState& s = station();
  s.popupTop = nullptr;
  s.testMode = false;

  connectLines();  // receive COM3/CTS, transmit COM2

  s.fastSync = true;
  s.viewOpen = false;
  s.macroFileName.clear();
  s.bufferFileName.clear();
  s.bufferMenuChoice = 0;
  s.macroMenuChoice = 0;

  s.txSpeed = startUpTxSpeed;
  s.txText.clear();
  const ElementCounts counts = startUpElementCounts();
  s.dotTicks = counts.dot;
  s.dashTicks = counts.dash;
  s.elementGapTicks = counts.elementGap;
  s.letterGapTicks = counts.letterGap;

  s.elementTick = 0;
  s.elementStep = 0;
  setMode(OperatingMode::Receive);

  s.biosTickCount = 0;
  s.autoSync = true;
  s.wordSeparation = 7;

  s.samplePeriod = 10;
  s.patternIndex = 1;
  // The speed history counts from 1 like the pattern; from 0 its first
  // sample would fall outside the positions the tracker judges.
  s.syncHistoryIndex = 1;
  s.quitRequested = false;

  for (auto& field : s.correspondent) field.clear();
  s.macros[2] = "599";
}

void startUp() {
  StationState& s = station();

  console().reset();
  setStartUpState();
  s.mousePresent = mouseReset();
  hideCursor();

  listMacroFiles();
  listBufferFiles();
  // The pointer stays over the buffer boxes and the macro bar.
  mouseSetXRange(0, 376);
  mouseSetYRange(138, 168);

  selectWindow(wholeScreen);
  drawMainScreen();

  if (configFileExists()) {
    selectWindow(wholeScreen);
    setTextColor(15);
    gotoXY(51, 22);
    writeText("CONFIG  FILE:  ");
    writeText("SKEDOLA.CFG");
    readConfigFile();
  }
  putSettingsInForce();
  // The sampling receiver is the one drawn on the screen; only the other
  // needs showing.
  if (s.decoder == DecoderChoice::Adaptive) {
    selectWindow(statusWindow);
    setTextColor(15);
    chooseAdaptiveDecoder();
    selectWindow(wholeScreen);
  }

  // Told once, over the help: the one key of start-up closes both. A
  // side tone that cannot sound is told so only when an option asked for
  // it; otherwise its marker says it, and the start-up screen is the
  // station's own.
  const std::string sideTone = sideToneFault();
  std::vector<std::string> notices;
  if (!sideTone.empty() && sideToneAskedByOption()) notices.push_back("No side tone: " + sideTone);
  notices.insert(notices.end(), startNotices.begin(), startNotices.end());
  startNotices.clear();
  showHelpWithNotices(notices);
  // The markers come once the help has gone: under it the start-up screen
  // is the station's own.
  noteStatusMarker(StatusMarker::NoSound, !sideTone.empty());
  showStatusMarkers();

  s.oldTimerVector = getInterruptVector(timerVector);
  s.timerTaken = true;
  // The divider is set before the timer starts: the tick thread reads it
  // from its first tick on.
  s.biosTickDivider = biosEveryTicks;
  setInterruptVector(timerVector, &tickHandler);
  setQuietTicksHandler(&runQuietTicks);
  setTimerDivisor(tickDivisor);
  startNetKeying();
}

void chainOldTimer() {
  StationState& s = station();
  ++s.biosTickCount;
  if (s.biosTickCount == s.biosTickDivider) {
    s.biosTickCount = 0;
    if (s.oldTimerVector) chainInterrupt(s.oldTimerVector);
  }
}

void tickHandler() {
  StationState& s = station();
  // The foreground may be between two console calls of one write; put back
  // whatever window, cursor and colour the tick's own writes change.
  const ConsoleState found = console().saveStateInTick();

  chainOldTimer();
  // Lines held down by the machine (the program stopped): the key goes up
  // now and sending waits until they are given back.
  const bool held = linesHeld();
  if (held) {
    interruptElement();
    tunePaused();
    pttStop();  // after the stop, PTT comes on again with its lead
  }
  switch (s.mode.load()) {
    case OperatingMode::Receive:
      receiveTick(s);
      pttIdleTick();
      break;
    case OperatingMode::Transmit:
      if (!held) transmitTick(s);
      break;
    default:
      // Sending paused (keyboard help, a message): a dot or dash begun ends
      // at its time.
      if (!held) endElement();
      tunePaused();
      pttIdleTick();
      break;
  }
  netKeyingAfterTick();
  quietTicksAhead(held ? 0 : quietTicks(s));

  if (!sameConsoleState(console().saveStateInTick(), found)) console().restoreState(found);
  endOfInterrupt();
}

void runQuietTicks(std::uint32_t ticks) {
  StationState& s = station();
  const OperatingMode mode = s.mode.load();
  // Where a quiet tick still looks at something that may have changed
  // (the lines held, the line of an adaptive receive, the mouse while
  // sending), each runs as it would at its time.
  const bool counting =
      !linesHeld() && ((mode == OperatingMode::Receive && s.decoder == DecoderChoice::Classic) ||
                       (mode == OperatingMode::Transmit && !s.mousePresent));
  if (!counting) {
    for (std::uint32_t i = 0; i < ticks; ++i) tickHandler();
    return;
  }
  // Ticks only counted here were no interrupts: nothing to acknowledge.
  for (std::uint32_t left = ticks; left > 0;) {
    const std::uint32_t toChain =
        s.biosTickCount < s.biosTickDivider ? s.biosTickDivider - s.biosTickCount : 1;
    if (left < toChain) {
      s.biosTickCount = static_cast<std::uint16_t>(s.biosTickCount + left);
      break;
    }
    left -= toChain;
    s.biosTickCount = 0;
    if (s.oldTimerVector) chainInterrupt(s.oldTimerVector);
  }
  if (mode == OperatingMode::Receive) {
    // Counting toward the next sample; through samples too where the line
    // stays at space on a sampler at rest (each sample starts the count
    // again and changes nothing else).
    const int samplePeriod = s.samplePeriod;
    const auto period = static_cast<std::uint64_t>(samplePeriod > 0 ? samplePeriod : 1);
    s.sampleTickCount =
        static_cast<std::int32_t>((static_cast<std::uint64_t>(s.sampleTickCount) + ticks) % period);
  } else {
    // Counting inside a dot, dash or gap, the key held as it is.
    if (inElement()) keyDown();
    s.elementTick = static_cast<std::int16_t>(s.elementTick + static_cast<std::int32_t>(ticks));
  }
}

void foregroundLoop() {
  while (!station().quitRequested) {
    receiveCommands();
    reportLostPorts();
    if (!station().quitRequested) waitForInput();
  }
}

void releaseAllKeys() {
  InterruptGuard guard;
  setMode(OperatingMode::Idle);
  // No element is left begun, so a paused tick has nothing to key again.
  station().elementTick = 0;
  releaseLines();
  speakerOff();
}

void shutdown() {
  stopNetKeying();
  releaseAllKeys();
  mouseSetXRange(0, 632);
  mouseSetYRange(0, 198);
  mouseHide();
  giveTimerBack();
  showCursor();
  selectWindow(wholeScreen);
  setTextColor(7);
  clearWindow();
  writeText("73 de Vek - ");
  writeText(stationCall());
  writeText("!");
  writeLine();
}

void releaseMachine() noexcept {
  try {
    stopNetKeying();
  } catch (...) {
  }
  try {
    releaseAllKeys();
  } catch (...) {
  }
  try {
    if (station().timerTaken) giveTimerBack();
  } catch (...) {
  }
}

void runStation() {
  try {
    startUp();
    foregroundLoop();
    shutdown();
  } catch (...) {
    releaseMachine();
    throw;
  }
}

}  // namespace skedola
