// Edge times are counted in ticks (3.66 ms), finer than any sample of the
// sampling receiver. The INPUT trace still shows the line one cell per
// sample period, and that period follows the decoder's dash (four cells),
// so the trace, the speed figure (700 div the period) and switching back
// to the sampling receiver all keep their scale.
#include "receiver/AdaptiveReceiver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Lines.h"
#include "core/Speeds.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "platform/Timeline.h"
#include "receiver/AdaptiveDecoder.h"
#include "receiver/NoiseFilter.h"
#include "receiver/Sampler.h"
#include "receiver/SpeedTracker.h"
#include "screen/MainScreen.h"

namespace skedola {

namespace {

constexpr int speedColumn = 6, restartColumn = 7, synchroColumn = 21;
constexpr int trackColour = 7;
constexpr int decodeColour = 11;
constexpr std::int16_t fastestPeriod = 4, slowestPeriod = 47;  // the reach of the sampling receiver
constexpr int manualFastest = 5, manualSlowest = 35;        // as Up and Down reach with the sampling receiver
constexpr std::uint32_t restfulTicks = 10 * 60 * 273;       // a space this long changes nothing more
constexpr char slowerArrow = '\x19', fasterArrow = '\x18';  // CP437 25, 24
constexpr char synchroAdaptive[] = "ADAPT ";
constexpr int trailingBlanks = 4;  // as the noise correction draws after a character

class ScreenListener final : public AdaptiveListener {
 public:
  void character(const ClassifiedSign& sign) override {
    setTextColor(decodeColour);
    int positions = 0;
    for (int m = 0; m < 32; ++m)
      if (testBit(sign.mask, m)) positions = m + 1;
    drawCorrectedTrace(sign.mask, positions + trailingBlanks);
    writeReceivedText(sign.text.view());
  }
  void wordGap() override { writeReceivedText(" "); }
};

ScreenListener listener;
AdaptiveDecoder decoder(&listener);
bool lastMark = false;
std::uint32_t ticksAtLevel = 0;

// A source that times its changes: the level since its last change, that
// change's time on the source's clock, and whether the tick read it last.
bool timedLevel = false;
double timedSince = 0;
bool readingTimed = false;

void resetEdges() {
  lastMark = false;
  ticksAtLevel = 0;
  readingTimed = false;
}

// The source's own changes, finer than a tick, to the decoder; the space
// since the last is silence only up to where the source knows it has no
// change to come.
void takeTimedChanges() {
  TimedChange changes[32];
  double known = 0;
  if (!readingTimed) {
    // A fresh start on this source: what it found while not read is old.
    while (takeReceiveChanges(changes, 32, known) > 0) {
    }
    readingTimed = true;
    timedLevel = false;
    timedSince = known;
    return;
  }
  while (std::size_t n = takeReceiveChanges(changes, 32, known)) {
    for (std::size_t i = 0; i < n; ++i) {
      if (changes[i].mark == timedLevel) continue;
      const double t = std::max(changes[i].ms, timedSince);
      decoder.interval(timedLevel, std::min(t - timedSince, restfulTicks * tickMilliseconds));
      timedLevel = changes[i].mark;
      timedSince = t;
    }
  }
  if (!timedLevel && known > timedSince)
    decoder.silence(std::min(known - timedSince, restfulTicks * tickMilliseconds));
}

// The period whose dash of four samples is the decoder's dash.
std::int16_t periodForDash() {
  const double period = decoder.dashMs() / (4 * tickMilliseconds);
  return static_cast<std::int16_t>(std::clamp(std::lround(period), long{fastestPeriod}, long{slowestPeriod}));
}

void showSpeed(char indicator) {
  gotoXY(speedColumn, 1);
  writeInt(receiveSpeedFigure(), 3);
  writeChar(indicator);
}

// The decoder's own words per minute, for the SPEED field in those units.
std::int16_t wpmEstimate() {
  return static_cast<std::int16_t>(std::clamp(std::lround(1200.0 / decoder.dotMs()), 1L, 999L));
}

void followSpeed() {
  ReceiverState& s = ownReceiver();
  const std::int16_t period = periodForDash(), wpm = wpmEstimate();
  if (period == s.samplePeriod && wpm == s.receiveWpmEstimate) return;
  const int before = receiveSpeedFigure();
  s.samplePeriod = period;
  s.receiveWpmEstimate = wpm;
  const int after = receiveSpeedFigure();
  if (after == before) return;
  // As the speed tracking does: the mode is Idle while the tick writes the
  // status line, and handed back only if the foreground has not changed it.
  idleForTickOutput();
  selectWindow(statusWindow);
  setTextColor(trackColour);
  showSpeed(after < before ? slowerArrow : fasterArrow);
  receiveAfterTickOutput();
}

void showSynchro() {
  const ReceiverState& s = receiverState();
  gotoXY(synchroColumn, 1);
  if (s.decoder == DecoderChoice::Adaptive) {
    writeText(decoder.held() ? "MANUAL" : synchroAdaptive);
  } else if (!s.autoSync) {
    writeText("MANUAL");
  } else {
    writeText(s.fastSync ? "AUTO F" : "AUTO S");
  }
}

// The sampling receiver at rest: no character open, no blank due.
void restClassic() {
  ReceiverState& s = ownReceiver();
  s.rawPattern.fill(0);
  s.patternIndex = 1;
  s.markRun = 0;
  s.spaceRun = 0;
  s.wordGapCount = 0;
  s.characterClosed = true;
  s.wordSpaceShown = true;
  s.sampleTickCount = 0;
  resetSyncHistory();
}

}  // namespace

void adaptiveTick() {
  ReceiverState& s = ownReceiver();
  if (receiveTimesChanges()) {
    // The source's changes carry their own times: read with the INPUT
    // trace, once a sample period; the ticks between only count.
    if (++s.sampleTickCount < static_cast<std::int32_t>(s.samplePeriod)) return;
    s.sampleTickCount = 0;
    const bool mark = receiveMark();
    takeTimedChanges();
    if (mark || decoder.characterOpen()) drawInputCell(mark);
    followSpeed();
    return;
  }
  const bool mark = receiveMark();
  if (readingTimed) resetEdges();  // back on a modem-status line: its level from now
  if (mark != lastMark) {
    // The level before this tick lasted the ticks counted since it began.
    decoder.interval(lastMark, ticksAtLevel * tickMilliseconds);
    lastMark = mark;
    ticksAtLevel = 0;
  }
  if (ticksAtLevel < restfulTicks) ++ticksAtLevel;
  if (!mark) decoder.silence(ticksAtLevel * tickMilliseconds);

  // The INPUT trace: every mark sample, and spaces while a character is open.
  if (++s.sampleTickCount >= static_cast<std::int32_t>(s.samplePeriod)) {
    s.sampleTickCount = 0;
    if (mark || decoder.characterOpen()) drawInputCell(mark);
  }
  followSpeed();
}

void setDecoderChoice(DecoderChoice choice) { ownReceiver().decoder = choice; }

void chooseClassicDecoder(bool show) {
  InterruptGuard guard;
  ReceiverState& s = ownReceiver();
  s.decoder = DecoderChoice::Classic;
  s.receiveWpmEstimate = 0;  // the figure is the sample period's again
  restClassic();
  if (show) showSynchro();
}

void chooseAdaptiveDecoder(bool show) {
  InterruptGuard guard;
  ReceiverState& s = ownReceiver();
  s.decoder = DecoderChoice::Adaptive;
  decoder.restart();
  decoder.hold(false);
  resetEdges();
  s.sampleTickCount = 0;
  s.samplePeriod = periodForDash();
  s.receiveWpmEstimate = wpmEstimate();
  if (show) {
    showSpeed(' ');
    showSynchro();
  }
}

// The choice is a setting: changed here, it is saved at exit.
void switchDecoder() {
  const ReceiverState& s = receiverState();
  if (s.decoder == DecoderChoice::Adaptive) {
    chooseClassicDecoder();
  } else {
    chooseAdaptiveDecoder();
  }
}

void restartAdaptive() {
  InterruptGuard guard;
  decoder.restart();
  resetEdges();
  ownReceiver().samplePeriod = periodForDash();
  ownReceiver().receiveWpmEstimate = wpmEstimate();
  gotoXY(restartColumn, 1);
  writeText("...");
}

void toggleAdaptiveHold() {
  InterruptGuard guard;
  decoder.hold(!decoder.held());
  showSynchro();
}

// A sample period nearer the operator's wish, as Up and Down move the
// sampling receiver's in MANUAL: the dash is four periods.
void stepAdaptiveSpeed(int periods) {
  InterruptGuard guard;
  ReceiverState& s = ownReceiver();
  if (!decoder.held()) return;
  const int period = s.samplePeriod + periods;
  if (period < manualFastest || period > manualSlowest) return;
  decoder.setDotMs(4 * period * tickMilliseconds * decoder.dotMs() / decoder.dashMs());
  s.samplePeriod = static_cast<std::int16_t>(period);
  s.receiveWpmEstimate = wpmEstimate();
  showSpeed(periods < 0 ? fasterArrow : slowerArrow);
}

}  // namespace skedola
