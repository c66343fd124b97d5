// The network keyer: what each message of a logger does to the station.
// Everything here is read and written with the interrupt gate held: by the
// port's thread for a datagram, by the tick, and by the foreground.
#include "transmitter/NetKeyer.h"

#include <array>
#include <atomic>
#include <cmath>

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

  bool replyArmed = false;  // ESC h: the next text's reply
  Reply armed;
  std::array<Reply, 8> replies{};
  std::size_t replyCount = 0;

  long tuneTicks = 0;  // left to key; 0 no tune
  bool tuneKeyed = false;

  bool inTransmit = false;      // the foreground runs transmit mode
  bool startRequested = false;  // network text waits for it
  bool speedChanged = false;
  bool exitRequested = false;
  bool wasIdle = true;  // as the tick saw it last
  std::array<char, 1024> echo{};
  std::size_t echoSize = 0;

  std::atomic<std::uint64_t> taken{0}, malformed{0};
};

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

void addReply(const Reply& r) {
  auto& n = net();
  if (n.replyCount < n.replies.size()) n.replies[n.replyCount++] = r;
}

void sendReplies() {
  auto& n = net();
  for (std::size_t i = 0; i < n.replyCount; ++i) n.port->reply(n.replies[i].to, n.replies[i].view());
  n.replyCount = 0;
}

// Each sender waiting for a reply hears once that its text was cut off.
void breakReplies() {
  auto& n = net();
  for (std::size_t i = 0; i < n.replyCount; ++i) {
    bool told = false;
    for (std::size_t j = 0; j < i; ++j) told = told || n.replies[j].to == n.replies[i].to;
    if (!told) n.port->reply(n.replies[i].to, "break\r\n");
  }
  n.replyCount = 0;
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
  const bool keyerIdle = s.txText.empty();
  bool queued = false;
  for (std::size_t i = 0; i < text.count; ++i) {
    const QueueUnit& u = text.units[i];
    if (s.txText.size() + u.size > queueCapacity) break;  // full: the rest is lost, as typed keys are
    s.txText.append(u.view());
    queued = true;
    if (u.shown && n.echoSize < n.echo.size()) n.echo[n.echoSize++] = u.shown;
  }
  Reply r;
  if (m.echo) {
    setReply(r, sender, {}, m.text);
    addReply(r);
  }
  if (n.replyArmed) {
    n.replyArmed = false;
    addReply(n.armed);
  }
  if (queued) startTransmit();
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
  endTune();
  // Word mode: a text once queued goes out whole.
  if (n.wordMode || s.txText.empty()) return;
  stopSending();
}

void settle(const KeyingMessage& m, DatagramSender sender);

void tune(int seconds) {
  InterruptGuard guard;
  auto& n = net();
  if (!n.running) return;
  endTune();
  if (seconds == 0) return;
  n.tuneTicks = std::lround(seconds * ticksPerSecond);
  startTransmit();
}

}  // namespace

void configureNetKeying(DatagramPort* port, const NetKeyingSettings& settings) {
  InterruptGuard guard;
  auto& n = net();
  n.port = port;
  n.settings = settings;
}

void startNetKeying() {
  auto& n = net();
  {
    InterruptGuard guard;
    if (!n.port || n.running) return;
    auto& s = ownTransmitter();
    n.atStart = {s.txSpeed,         s.dotTicks,       s.dashTicks,
                 s.elementGapTicks, s.letterGapTicks, dotTicksWpm(s.dotTicks)};
    n.wpm = n.atStart.wpm;
    n.wordMode = false;
    n.weighting = 0;
    n.replyArmed = false;
    n.replyCount = 0;
    n.tuneTicks = 0;
    n.tuneKeyed = false;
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
  n.replyCount = 0;
}

void takeKeyingDatagram(std::string_view datagram, DatagramSender sender) {
  auto& n = net();
  n.taken.fetch_add(1, std::memory_order_relaxed);
  const KeyingMessage m = parseKeyingMessage(datagram);
  switch (m.command) {
    case KeyingCommand::Text: queueText(m, sender); break;
    case KeyingCommand::Abort: abortSending(); break;
    case KeyingCommand::Tune: tune(m.value); break;
    case KeyingCommand::Malformed: n.malformed.fetch_add(1, std::memory_order_relaxed); return;
    case KeyingCommand::Ignored: return;
    default: settle(m, sender); break;
  }
  // The foreground shows what changed, or enters or leaves transmit mode.
  wakeForeground();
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
    case KeyingCommand::Exit: n.exitRequested = n.settings.allowExit; break;
    case KeyingCommand::WordMode: n.wordMode = true; break;
    case KeyingCommand::Weighting: n.weighting = m.value; break;
    case KeyingCommand::PttLead: setPttLead(m.value); break;
    case KeyingCommand::Ptt: setPttHeld(m.value == 1); break;
    case KeyingCommand::ReplyNext:
      n.replyArmed = true;
      setReply(n.armed, sender, "h", m.text);
      break;
    default: break;
  }
}

}  // namespace

NetKeyingCounts netKeyingCounts() {
  auto& n = net();
  return {n.taken.load(), n.malformed.load()};
}

bool tuneTick() {
  auto& n = net();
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
  if (net().tuneKeyed) endTune();
}

void netKeyingAfterTick() {
  auto& n = net();
  if (!n.running) return;
  const bool idle = ownTransmitter().txText.empty() && n.tuneTicks == 0;
  // A transmit mode the network started may end now.
  if (idle && !n.wasIdle && n.inTransmit) wakeForeground();
  n.wasIdle = idle;
  if (n.replyCount == 0 || !ownTransmitter().txText.empty() || n.tuneKeyed) return;
  sendReplies();
}

bool netKeyingQuiet() {
  const auto& n = net();
  if (!n.running) return true;
  const bool idle = ownTransmitter().txText.empty() && n.tuneTicks == 0;
  return idle == n.wasIdle && n.replyCount == 0;
}

void netSpeedStep(int direction) {
  auto& n = net();
  if (!n.running) return;
  setWpm(n.wpm + 2 * direction);
}

void netKeyingStopped() {
  auto& n = net();
  if (!n.running) return;
  if (n.tuneKeyed || n.tuneTicks) {
    n.tuneTicks = 0;
    n.tuneKeyed = false;
  }
  if (n.replyCount == 0) return;
  // Everything was keyed already: the replies are due, not broken.
  if (ownTransmitter().txText.empty()) {
    sendReplies();
  } else {
    breakReplies();
  }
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
  return started;
}

void netKeyingLeftTransmit() {
  auto& n = net();
  n.inTransmit = false;
  n.startRequested = false;
}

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

}  // namespace skedola
