// A dash at four samples makes a dot one or two and a dash three or more,
// which is what the noise correction expects. The longest mark is judged
// only against a mark at most half as long, so a run of equal marks (all
// dots, or all dashes) never moves the speed.
#include "receiver/SpeedTracker.h"

#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Pc.h"

namespace skedola {

namespace {

constexpr int historyLength = syncHistoryFull;
constexpr int dashTarget = 4;
constexpr std::int16_t slowestPeriod = 35;
constexpr std::int16_t fastestPeriod = 5;
constexpr std::int16_t startPeriod = 10;
constexpr int statusX1 = 4, statusX2 = 78, statusY = 24;
constexpr int speedColumn = 6, restartColumn = 7, synchroColumn = 21;
constexpr int trackColour = 7, keyColour = 15;
constexpr char slowerArrow = '\x19', fasterArrow = '\x18', holding = '!';  // CP437 25, 24

void showSpeed(char indicator) {
  gotoXY(speedColumn, 1);
  writeInt(receiveSpeedFigure(), 3);
  writeChar(indicator);
}

}  // namespace

int speedNumber() {
  const int period = receiverState().samplePeriod;
  return speedNumber(period);
}

void resetSyncHistory() {
  ReceiverState& s = ownReceiver();
  s.syncHistory.fill(0);
  s.syncHistoryIndex = 1;
}

void trackSpeed() {
  ReceiverState& s = ownReceiver();
  int run = 0, longest = 0, shortest = historyLength;
  for (int i = 1; i <= historyLength; ++i) {
    if (s.syncHistory[i] != 0) {
      ++run;
    } else {
      if (run > 0 && run < shortest) shortest = run;
      if (run > longest) longest = run;
      run = 0;
    }
  }
  if (longest / shortest > 1) {
    // Hand the mode back only if the foreground has not changed it meanwhile.
    idleForTickOutput();
    setWindow(statusX1, statusY, statusX2, statusY);
    if (longest > dashTarget) {
      setTextColor(trackColour);
      slowerSampling(static_cast<std::uint8_t>(s.fastSync ? longest - dashTarget : 1));
    } else if (longest < dashTarget) {
      setTextColor(trackColour);
      fasterSampling(static_cast<std::uint8_t>(s.fastSync ? dashTarget - longest : 1));
    } else {
      setTextColor(keyColour);
      showSpeed(holding);
    }
    receiveAfterTickOutput();
  }
  resetSyncHistory();
}

void slowerSampling(std::uint8_t step) {
  ReceiverState& s = ownReceiver();
  // The guard looks at the value before the step, so AUTO F may pass it once.
  if (s.samplePeriod >= slowestPeriod) return;
  s.samplePeriod = static_cast<std::int16_t>(s.samplePeriod + step);
  showSpeed(slowerArrow);
}

void fasterSampling(std::uint8_t step) {
  ReceiverState& s = ownReceiver();
  if (s.samplePeriod <= fastestPeriod) return;
  s.samplePeriod = static_cast<std::int16_t>(s.samplePeriod - step);
  showSpeed(fasterArrow);
}

void restartSync() {
  InterruptGuard guard;
  ownReceiver().samplePeriod = startPeriod;
  resetSyncHistory();
  gotoXY(restartColumn, 1);
  writeText("...");
}

void manualSpeedUp() {
  InterruptGuard guard;
  if (!receiverState().autoSync) fasterSampling(1);
}

void manualSpeedDown() {
  InterruptGuard guard;
  if (!receiverState().autoSync) slowerSampling(1);
}

void toggleAutoSync() {
  InterruptGuard guard;
  ReceiverState& s = ownReceiver();
  s.autoSync = !s.autoSync;
  gotoXY(synchroColumn, 1);
  writeText(s.autoSync ? "AUTO  " : "MANUAL");
}

void toggleSyncRate() {
  InterruptGuard guard;
  ReceiverState& s = ownReceiver();
  s.fastSync = !s.fastSync;
  gotoXY(synchroColumn, 1);
  writeText(s.fastSync ? "AUTO F" : "AUTO S");
}

}  // namespace skedola
