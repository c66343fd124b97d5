// The network keyer: what each message of a logger does to the station.
// Everything here is read and written with the interrupt gate held: by the
// port's thread for a datagram, by the tick, and by the foreground.
#include "transmitter/NetKeyer.h"

#include <array>
#include <atomic>
#include <cmath>
#include <string>

#include "core/Lines.h"
#include "core/Speeds.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "transmitter/Keyer.h"
#include "transmitter/KeyingProtocol.h"
#include "transmitter/Ptt.h"

namespace skedola {

namespace {

constexpr double tickMs = 4369.0 * 1000.0 / 1193182.0;
constexpr double ticksPerSecond = 1193182.0 / 4369.0;
constexpr std::size_t queueCapacity = 255;
constexpr int minSpeed = 20, maxSpeed = 140;
constexpr int minWpm = 4, maxWpm = 60;

struct Reply {
  DatagramSender to = 0;
  std::array<char, maxKeyingDatagram + 3> bytes{};
  std::size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};

struct Settings {
  std::int16_t txSpeed = 0;
  std::uint8_t dot = 0, dash = 0, elementGap = 0, letterGap = 0;
  int wpm = 0;
  std::uint16_t pitch = 0;
};

struct NetKeyer {
  DatagramPort* port = nullptr;
  NetKeyingSettings settings;
  bool running = false;
  Settings atStart;
  int wpm = 0;
  bool wordMode = false;
  int weighting = 0;

  // The one reply waiting (ESC h, or text with `^`; a later one replaces
  // it, ESC 0 forgets it): sent once what is queued has been keyed.
  bool replyPending = false;
  Reply pending;
  // Replies go only to senders whose text went on air, so that a datagram
  // with a forged sender cannot make the port send to anyone else.
  std::array<DatagramSender, 16> keyedSenders{};
  std::size_t nextKeyed = 0;
  std::array<DatagramSender, 8> queuedFrom{};  // text queued, not on air yet
  std::size_t queuedCount = 0;

  long tuneTicks = 0;  // left to key; 0 no tune
  bool tuneKeyed = false;
  long tuneWaited = 0;  // ticks a tune asked for waited while nothing could be sent
  long textWaited = 0;  // the same for the network's text in the queue
  bool operatorSession = false;
  bool pausedThisTick = false;  // tunePaused runs twice in a tick the lines are held in

  long keyTimeoutTicks = std::lround(defaultKeyTimeout * ticksPerSecond);
  long keyDownTicks = 0;
  unsigned notices = 0;   // Notice bits not told yet
  unsigned toldOnce = 0;  // the notices told once a run that were

  bool inTransmit = false;      // the foreground runs transmit mode
  bool startRequested = false;  // network text waits for it
  bool speedChanged = false;
  bool exitRequested = false;
  bool wasIdle = true;  // as the tick saw it last
  std::array<char, 1024> echo{};
  std::size_t echoSize = 0;

  std::atomic<std::uint64_t> taken{0}, malformed{0}, truncated{0};
};

enum Notice : unsigned {
  truncatedNotice = 1,
  exitRefusedNotice = 2,
  staleTextNotice = 4,
  staleTuneNotice = 8,
  keyTimeoutNotice = 16,
  pttTimeoutNotice = 32,
};
constexpr unsigned onceANotice = truncatedNotice | exitRefusedNotice;

long ticksOf(double seconds) { return std::lround(seconds * ticksPerSecond); }

NetKeyer& net() {
  static NetKeyer keyer;
  return keyer;
}

void setReply(Reply& r, DatagramSender to, std::string_view head, std::string_view text) {
  r.to = to;
  r.size = 0;
  for (std::string_view part : {head, text, std::string_view("\r\n")})
    for (char c : part)
      if (r.size < r.bytes.size()) r.bytes[r.size++] = c;
}

void tell(Notice what) {
  auto& n = net();
  if ((what & onceANotice) && (n.toldOnce & what)) return;
  n.toldOnce |= what & onceANotice;
  n.notices |= what;
  wakeForeground();
}

bool keyedSender(DatagramSender sender) {
  const auto& n = net();
  if (sender == 0) return false;
  for (DatagramSender k : n.keyedSenders)
    if (k == sender) return true;
  return false;
}

// The text of these senders is on air now.
void noteKeyedSenders() {
  auto& n = net();
  for (std::size_t i = 0; i < n.queuedCount; ++i) {
    if (keyedSender(n.queuedFrom[i])) continue;
    n.keyedSenders[n.nextKeyed] = n.queuedFrom[i];
    n.nextKeyed = (n.nextKeyed + 1) % n.keyedSenders.size();
  }
  n.queuedCount = 0;
}

void noteQueuedFrom(DatagramSender sender) {
  auto& n = net();
  if (sender == 0 || keyedSender(sender)) return;
  for (std::size_t i = 0; i < n.queuedCount; ++i)
    if (n.queuedFrom[i] == sender) return;
  if (n.queuedCount < n.queuedFrom.size()) n.queuedFrom[n.queuedCount++] = sender;
}

void sendPendingReply() {
  auto& n = net();
  if (!n.replyPending) return;
  n.replyPending = false;
  if (keyedSender(n.pending.to)) n.port->reply(n.pending.to, n.pending.view());
}

bool netBusy() { return !ownTransmitter().txText.empty() || net().tuneTicks != 0; }

// What is queued goes unkeyed: a reply waiting says so instead.
void breakPendingReply() {
  auto& n = net();
  if (n.replyPending) setReply(n.pending, n.pending.to, "break", {});
}

void setWpm(int wpm) {
  auto& n = net();
  auto& s = ownTransmitter();
  n.wpm = wpm < minWpm ? minWpm : wpm > maxWpm ? maxWpm : wpm;
  s.txSpeed = static_cast<std::int16_t>(txSpeedNearestWpm(n.wpm));
  computeElementTicks();
  n.speedChanged = true;
}

void reset() {
  auto& n = net();
  auto& s = ownTransmitter();
  s.txSpeed = n.atStart.txSpeed;
  s.dotTicks = n.atStart.dot;
  s.dashTicks = n.atStart.dash;
  s.elementGapTicks = n.atStart.elementGap;
  s.letterGapTicks = n.atStart.letterGap;
  n.wpm = n.atStart.wpm;
  n.wordMode = false;
  n.weighting = 0;
  n.replyPending = false;
  // The network's side tone is the one in force (an exception to the
  // settings' ownership: files/ sits above this layer).
  ownSettings().sideToneHz = n.atStart.pitch;
  resetPttLead();
  setPttHeld(false);
  n.speedChanged = true;
}

// Transmit mode for what the network asks: the tick starts sending from its
// next tick when the station is in receive mode; anywhere else (a dialog is
// open) the queue waits until the foreground is back in receive mode.
void startTransmit() {
  auto& n = net();
  if (n.inTransmit) return;
  n.startRequested = true;
  if (controlState().mode == OperatingMode::Receive) setMode(OperatingMode::Transmit);
}

void queueText(const KeyingMessage& m, DatagramSender sender) {
  const QueueText text = queueTextOf(m.text);
  InterruptGuard guard;
  auto& n = net();
  auto& s = ownTransmitter();
  if (!n.running) return;
  // A line feed left alone at the end (a macro cut at the queue's end) would
  // make an escape of what follows.
  if (!s.txText.empty() && s.txText.back() == queueEscape) s.txText.pop_back();
  // Text that comes while nothing is queued starts its wait afresh.
  const bool keyerIdle = s.txText.empty();
  if (keyerIdle) n.textWaited = 0;
  bool queued = false;
  for (std::size_t i = 0; i < text.count; ++i) {
    const QueueUnit& u = text.units[i];
    if (s.txText.size() + u.size > queueCapacity) break;  // full: the rest is lost, as typed keys are
    s.txText.append(u.view());
    queued = true;
    if (u.shown && n.echoSize < n.echo.size()) n.echo[n.echoSize++] = u.shown;
  }
  if (m.echo) {
    n.replyPending = true;
    setReply(n.pending, sender, {}, m.text);
  }
  if (queued) {
    noteQueuedFrom(sender);
    startTransmit();
  }
  // The first element starts now, not at the next tick of the old phase.
  if (queued && keyerIdle) tickNow();
}

void endTune() {
  auto& n = net();
  if (n.tuneKeyed) releaseKey();
  n.tuneTicks = 0;
  n.tuneKeyed = false;
}

void abortSending() {
  InterruptGuard guard;
  auto& n = net();
  auto& s = ownTransmitter();
  if (!n.running) return;
  // Word mode: a text once queued goes out whole.
  if (n.wordMode) {
    endTune();
    return;
  }
  breakPendingReply();
  endTune();
  if (!s.txText.empty()) stopSending();
}

void settle(const KeyingMessage& m, DatagramSender sender);

void tune(int seconds) {
  InterruptGuard guard;
  auto& n = net();
  if (!n.running) return;
  endTune();
  if (seconds == 0) return;
  n.tuneTicks = ticksOf(seconds);
  n.tuneWaited = 0;
  startTransmit();
}

}  // namespace

void configureNetKeying(DatagramPort* port, const NetKeyingSettings& settings) {
  InterruptGuard guard;
  auto& n = net();
  n.port = port;
  n.settings = settings;
}

void configureTxTimeout(int keySeconds, int pttSeconds) {
  InterruptGuard guard;
  net().keyTimeoutTicks = ticksOf(keySeconds);
  net().keyDownTicks = 0;
  setPttHeldLimit(ticksOf(pttSeconds));
}

void startNetKeying() {
  auto& n = net();
  {
    InterruptGuard guard;
    if (!n.port || n.running) return;
    auto& s = ownTransmitter();
    // The side tone too: ESC 0 silenced it and the exit dialog offered to
    // save "sidetone off".
    n.atStart = {s.txSpeed,
                 s.dotTicks,
                 s.dashTicks,
                 s.elementGapTicks,
                 s.letterGapTicks,
                 dotTicksWpm(s.dotTicks),
                 settingsState().sideToneHz};
    n.wpm = n.atStart.wpm;
    n.wordMode = false;
    n.weighting = 0;
    n.replyPending = false;
    n.keyedSenders = {};
    n.queuedCount = 0;
    n.tuneTicks = 0;
    n.tuneKeyed = false;
    n.tuneWaited = n.textWaited = 0;
    n.operatorSession = false;
    n.notices = n.toldOnce = 0;
    n.inTransmit = false;
    n.startRequested = false;
    n.speedChanged = false;
    n.exitRequested = false;
    n.echoSize = 0;
    n.running = true;
  }
  n.port->start(&takeKeyingDatagram);
}

void stopNetKeying() {
  auto& n = net();
  DatagramPort* port = nullptr;
  {
    InterruptGuard guard;
    if (!n.running) return;
    port = n.port;
  }
  // Outside the gate: the port's thread may be waiting for it.
  port->stop();
  InterruptGuard guard;
  n.running = false;
  n.replyPending = false;
}

void takeKeyingDatagram(std::string_view datagram, DatagramSender sender) {
  auto& n = net();
  n.taken.fetch_add(1, std::memory_order_relaxed);
  const KeyingMessage m = parseKeyingMessage(datagram);
  switch (m.command) {
    case KeyingCommand::Text: queueText(m, sender); break;
    case KeyingCommand::Abort: abortSending(); break;
    case KeyingCommand::Tune: tune(m.value); break;
    case KeyingCommand::Malformed: n.malformed.fetch_add(1, std::memory_order_relaxed); break;
    case KeyingCommand::Ignored: break;
    default: settle(m, sender); break;
  }
  // Told after what fits is queued, so that it does not hold the text up.
  if (m.truncated) {
    n.truncated.fetch_add(1, std::memory_order_relaxed);
    InterruptGuard guard;
    if (n.running) tell(truncatedNotice);
  }
  // The foreground shows what changed, or enters or leaves transmit mode.
  if (m.command != KeyingCommand::Malformed && m.command != KeyingCommand::Ignored) wakeForeground();
}

namespace {

void settle(const KeyingMessage& m, DatagramSender sender) {
  auto& n = net();
  InterruptGuard guard;
  if (!n.running) return;
  switch (m.command) {
    case KeyingCommand::Reset: reset(); break;
    case KeyingCommand::Speed: setWpm(m.value); break;
    case KeyingCommand::Tone: ownSettings().sideToneHz = static_cast<std::uint16_t>(m.value); break;
    case KeyingCommand::Exit:
      n.exitRequested = n.settings.allowExit;
      if (!n.settings.allowExit) tell(exitRefusedNotice);
      break;
    case KeyingCommand::WordMode: n.wordMode = true; break;
    case KeyingCommand::Weighting: n.weighting = m.value; break;
    case KeyingCommand::PttLead: setPttLead(m.value); break;
    case KeyingCommand::Ptt: setPttHeld(m.value == 1); break;
    case KeyingCommand::ReplyNext:
      n.replyPending = true;
      setReply(n.pending, sender, "h", m.text);
      break;
    default: break;
  }
}

}  // namespace

NetKeyingCounts netKeyingCounts() {
  auto& n = net();
  return {n.taken.load(), n.malformed.load(), n.truncated.load()};
}

bool tuneTick() {
  auto& n = net();
  // Sending goes on: what waited, waited less than its limit.
  n.textWaited = 0;
  if (n.tuneTicks == 0) return false;
  if (!n.tuneKeyed) {
    // What was queued before the tune goes out first.
    if (!ownTransmitter().txText.empty()) return false;
    n.tuneKeyed = true;
    keyDown();
    return true;
  }
  if (--n.tuneTicks == 0) endTune();
  return true;
}

bool netKeyingTuning() { return net().tuneKeyed; }
bool netKeyingTunePending() { return net().tuneTicks > 0; }

void tunePaused() {
  auto& n = net();
  if (n.tuneKeyed) endTune();
  if (!n.running || n.pausedThisTick) return;
  n.pausedThisTick = true;
  if (n.tuneTicks > 0 && ++n.tuneWaited >= ticksOf(tuneWaitSeconds)) {
    // Answered as ESC 4 is; the queue behind it is left as it is.
    breakPendingReply();
    n.tuneTicks = 0;
    tell(staleTuneNotice);
  }
  // Only the network's own text: what the operator typed waits for the
  // operator.
  if (ownTransmitter().txText.empty() || n.operatorSession) return;
  if (++n.textWaited >= ticksOf(textWaitSeconds)) {
    n.textWaited = 0;
    stopSending();
    tell(staleTextNotice);
  }
}

void netKeyingAfterTick() {
  auto& n = net();
  n.pausedThisTick = false;
  // The transmitter's time-out: the key down at every tick for too long.
  if (!keyIsDown()) {
    n.keyDownTicks = 0;
  } else if (n.keyTimeoutTicks > 0 && ++n.keyDownTicks > n.keyTimeoutTicks) {
    n.keyDownTicks = 0;
    if (n.tuneKeyed) {
      breakPendingReply();
      endTune();
    } else {
      stopSending();
    }
    tell(keyTimeoutNotice);
  }
  if (takePttTimeout()) tell(pttTimeoutNotice);
  if (!n.running) return;
  if (keyIsDown() && !n.tuneKeyed) noteKeyedSenders();
  const bool idle = !netBusy();
  // A transmit mode the network started may end now.
  if (idle && !n.wasIdle && n.inTransmit) wakeForeground();
  // What was queued has gone: the reply waiting is due.
  if (idle && !n.wasIdle) {
    n.queuedCount = 0;
    sendPendingReply();
  }
  n.wasIdle = idle;
}

bool netKeyingQuiet() {
  const auto& n = net();
  if (!n.running) return true;
  return !netBusy() == n.wasIdle;
}

void netSpeedStep(int direction) {
  auto& n = net();
  if (!n.running) return;
  setWpm(n.wpm + 2 * direction);
}

void netKeyingStopped() {
  auto& n = net();
  if (!n.running) return;
  // What is queued is not keyed now: a reply waiting for it says "break"
  // when the tick sees the queue gone.
  if (netBusy()) breakPendingReply();
  n.tuneTicks = 0;
  n.tuneKeyed = false;
}

bool netKeyingStartsTransmit() {
  auto& n = net();
  return n.running && n.startRequested && !n.inTransmit;
}

bool netKeyingTakeStart() {
  auto& n = net();
  n.inTransmit = true;
  const bool started = n.startRequested;
  n.startRequested = false;
  n.operatorSession = !started;
  return started;
}

void netKeyingLeftTransmit() {
  auto& n = net();
  n.inTransmit = false;
  n.startRequested = false;
  n.operatorSession = false;
}

void netKeyingOperatorTookOver() { net().operatorSession = net().inTransmit; }

bool netKeyingIdle() {
  auto& n = net();
  // A PTT tail runs out before the station leaves transmit mode.
  return ownTransmitter().txText.empty() && n.tuneTicks == 0 && n.echoSize == 0 && !pttHolding();
}

std::size_t takeNetKeyingEcho(char* out, std::size_t room) {
  auto& n = net();
  const std::size_t count = n.echoSize < room ? n.echoSize : room;
  for (std::size_t i = 0; i < count; ++i) out[i] = n.echo[i];
  for (std::size_t i = count; i < n.echoSize; ++i) n.echo[i - count] = n.echo[i];
  n.echoSize -= count;
  return count;
}

bool takeNetSpeedChange() {
  auto& n = net();
  const bool changed = n.speedChanged;
  n.speedChanged = false;
  return changed;
}

bool netKeyingExitRequested() { return net().exitRequested; }

std::string takeNetKeyingNotice() {
  auto& n = net();
  const auto seconds = [](long ticks) { return std::to_string(std::lround(ticks / ticksPerSecond)); };
  const unsigned what = n.notices & (~n.notices + 1);  // the lowest bit
  n.notices &= ~what;
  switch (what) {
    case truncatedNotice:
      return "Network message over " + std::to_string(maxKeyingDatagram) + " bytes: only its start was read";
    case exitRefusedNotice: return "The network asked to end the station: refused (--cw-server-allow-exit)";
    case staleTextNotice:
      return "Network text dropped: it could not be keyed within " + seconds(ticksOf(textWaitSeconds)) + " s";
    case staleTuneNotice: return "Network tune dropped: it could not start within 0.5 s";
    case keyTimeoutNotice:
      return "Key let go: down " + seconds(n.keyTimeoutTicks) + " s, the time-out (--tx-timeout)";
    case pttTimeoutNotice:
      return "PTT let go: held " + seconds(pttHeldLimit()) + " s with nothing keyed (--tx-timeout)";
    default: return {};
  }
}

}  // namespace skedola
