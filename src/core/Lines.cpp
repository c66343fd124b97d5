#include "core/Lines.h"

#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "platform/SerialLines.h"

namespace skedola {

namespace {

constexpr int defaultReceivePort = 3, defaultTransmitPort = 2;
constexpr int defaultLineBit = 4;  // CTS
constexpr std::size_t maxObservers = 8;

// The side tone follows the key as the keyer holds it.
class SideTone final : public KeyObserver {
 public:
  void keyChanged(bool down, bool) override {
    if (down == on_) return;
    on_ = down;
    if (down) {
      speakerTone(settingsState().sideToneHz);  // 0 (no side tone) sounds nothing
    } else {
      speakerOff();
    }
  }
  void reset() { on_ = false; }

 private:
  bool on_ = false;
};

struct LineState {
  int rxCom = 0, rxBit = defaultLineBit, txCom = 0;
  bool testDtr = false;
  bool down = false;         // the key as the keyer holds it
  bool outputKeyed = false;  // the key output was last told "down"
  bool toldDown = false, toldOnLine = false;
  ModemStatusLine serialLine;
  DtrKey serialKey;
  ReceiveSource* source = nullptr;  // plugged in
  bool sourceRead = false;          // read instead of the serial line
  KeyOutput* output = nullptr;
  PttOutput* ptt = nullptr;
  RtsPtt serialPtt;
  bool pttOnRts = false;  // PTT on RTS of the transmit port
  bool pttOn = false;
  KeyObserver* pttObserver = nullptr;
  std::array<KeyObserver*, maxObservers> observers{};
  std::size_t observerCount = 0;
};

LineState lines;
SideTone sideTone;

ReceiveSource& source() { return lines.source && lines.sourceRead ? *lines.source : lines.serialLine; }
KeyOutput& output() { return lines.output ? *lines.output : lines.serialKey; }
PttOutput* pttOutput() { return lines.ptt ? lines.ptt : lines.pttOnRts ? &lines.serialPtt : nullptr; }

void tellPtt() {
  if (lines.pttObserver) lines.pttObserver->keyChanged(lines.pttOn, lines.pttOn && pttOutput() != nullptr);
}

// RTS goes with the transmit port: a PTT on is let go on the port left and
// raised on the new one.
void selectPttPort(int com) {
  if (lines.pttOn && !lines.ptt && lines.pttOnRts) lines.serialPtt.setPtt(false);
  lines.serialPtt.select(com);
  if (lines.pttOn && !lines.ptt && lines.pttOnRts) lines.serialPtt.setPtt(true);
}

void tellObservers(bool down, bool onLine) {
  lines.toldDown = down;
  lines.toldOnLine = onLine;
  sideTone.keyChanged(down, onLine);
  for (std::size_t i = 0; i < lines.observerCount; ++i) lines.observers[i]->keyChanged(down, onLine);
}

// The observers hear of a change of the key or of what the output holds
// (read back while keyed: a port lost meanwhile holds no key).
void tell() {
  const bool onLine = lines.outputKeyed && output().keyHeld();
  if (lines.down != lines.toldDown || onLine != lines.toldOnLine) tellObservers(lines.down, onLine);
}

void selectSerialLine() { lines.serialLine.select(lines.rxCom, static_cast<ModemLine>(lines.rxBit)); }

bool sharedPort() { return lines.rxCom != 0 && lines.rxCom == lines.txCom; }

// Test mode's DTR let go because the receive port became the transmit port.
bool dropTestDtrIfShared() {
  if (!lines.testDtr || !sharedPort()) return false;
  lines.testDtr = false;
  changeControlLines(lines.rxCom, dtrLine, 0);
  return true;
}

}  // namespace

void connectLines() {
  InterruptGuard guard;
  lines.rxCom = comPresent(defaultReceivePort) ? defaultReceivePort : 0;
  lines.rxBit = defaultLineBit;
  lines.txCom = comPresent(defaultTransmitPort) ? defaultTransmitPort : 0;
  lines.testDtr = false;
  lines.down = lines.outputKeyed = lines.toldDown = lines.toldOnLine = false;
  sideTone.reset();
  selectSerialLine();
  lines.serialKey.select(lines.txCom);
  lines.pttOn = false;
  lines.serialPtt.select(lines.txCom);
}

void resetLines() {
  InterruptGuard guard;
  lines = LineState{};
  sideTone.reset();
}

int comPorts() { return serialPortCount(); }
bool comPresent(int n) { return serialPortPresent(n); }

int receivePort() { return lines.rxCom; }
int receiveLineBit() { return lines.rxBit; }
std::string_view receiveLineName() { return lineName(lines.rxBit); }
bool receiveMark() {
  // A source plugged in but not chosen is still read, its answer unused, so
  // that it keeps up with its input: the sound card's capture drained and
  // its detector on the band as it is now. Chosen again, it answers at once
  // and from fresh audio.
  if (lines.source && !lines.sourceRead) lines.source->mark();
  return source().mark();
}

bool receiveTimesChanges() { return source().timesChanges(); }

std::uint32_t receiveSteadyTicks() { return lines.source && !lines.sourceRead ? 0 : source().steadyTicks(); }

std::size_t takeReceiveChanges(TimedChange* out, std::size_t max, double& knownMs) {
  return source().takeChanges(out, max, knownMs);
}

PortChange selectReceivePort(int n) {
  if (!comPresent(n)) return {};
  InterruptGuard guard;
  PortChange change{true, false};
  const int left = lines.rxCom;
  lines.rxCom = n;
  selectSerialLine();
  std::uint8_t raise = 0;
  // Test mode's DTR goes with the receive port: left behind, it would key
  // whatever hangs on the old port (often the transmitter) with no marker
  // on the screen to say so. It is never raised on the transmit port.
  if (lines.testDtr && left != n) {
    changeControlLines(left, dtrLine, 0);
    if (sharedPort()) {
      lines.testDtr = false;
      change.testDtrDropped = true;
    } else {
      raise = dtrLine;
    }
  }
  changeControlLines(n, rtsLine, raise);
  return change;
}

bool chooseReceivePort(int n) {
  if (n != 0 && !comPresent(n)) return false;
  InterruptGuard guard;
  lines.rxCom = n;
  selectSerialLine();
  return true;
}

void clearReceiveRts() { changeControlLines(lines.rxCom, rtsLine, 0); }

void selectReceiveLine(int bit) {
  if (lineName(bit).empty()) return;
  InterruptGuard guard;
  lines.rxBit = bit;
  selectSerialLine();
}

int transmitPort() { return lines.txCom; }

PortChange selectTransmitPort(int n) {
  if (n < 1 || n > comPorts()) return {};
  InterruptGuard guard;
  PortChange change{true, false};
  const int chosen = comPresent(n) ? n : 0;
  if (chosen != lines.txCom) {
    lines.serialKey.setKey(false);
    lines.txCom = chosen;
    lines.serialKey.select(chosen);
    selectPttPort(chosen);
    if (!lines.output) lines.outputKeyed = false;
  }
  change.testDtrDropped = dropTestDtrIfShared();
  tell();
  return change;
}

bool chooseTransmitPort(int n) {
  if (n != 0 && !comPresent(n)) return false;
  InterruptGuard guard;
  lines.txCom = n;
  lines.serialKey.select(n);
  selectPttPort(n);
  return true;
}

void keyDown() {
  lines.down = true;
  if (!lines.outputKeyed) {
    output().setKey(true);
    lines.outputKeyed = true;
  }
  tell();
}

void keyUp() {
  lines.down = false;
  if (lines.outputKeyed) {
    output().setKey(false);
    lines.outputKeyed = false;
  }
  tell();
}

bool keyIsDown() { return lines.down; }

void setPtt(bool on) {
  if (on == lines.pttOn) return;
  lines.pttOn = on;
  if (PttOutput* p = pttOutput()) p->setPtt(on);
  tellPtt();
}

bool pttIsOn() { return lines.pttOn; }

bool pttOnLine() {
  if (!lines.pttOn) return false;
  PttOutput* p = pttOutput();
  return p == nullptr || p->pttHeld();
}

void usePttOnRts(bool on) {
  InterruptGuard guard;
  if (lines.pttOn) setPtt(false);
  lines.pttOnRts = on;
  lines.serialPtt.select(lines.txCom);
}

void setPttObserver(KeyObserver* observer) {
  InterruptGuard guard;
  lines.pttObserver = observer;
}

bool setTestDtr(bool on) {
  InterruptGuard guard;
  if (on && sharedPort()) return false;
  lines.testDtr = on;
  changeControlLines(lines.rxCom, dtrLine, on ? dtrLine : 0);
  return true;
}

bool testDtrOn() { return lines.testDtr; }

void probeLines() {
  InterruptGuard guard;
  probeSerialPort(lines.rxCom);
  if (lines.txCom != lines.rxCom) probeSerialPort(lines.txCom);
}

void releaseLines() {
  changeControlLines(lines.rxCom, dtrLine, 0);
  if (lines.output) lines.output->setKey(false);
  if (PttOutput* p = pttOutput()) p->setPtt(false);
  releaseControlLines(lines.txCom);  // key and whatever else hangs on the port
  lines.down = lines.outputKeyed = false;
  const bool pttWasOn = lines.pttOn;
  lines.pttOn = false;
  if (pttWasOn) tellPtt();
  tell();
}

void useReceiveSource(ReceiveSource* source) {
  InterruptGuard guard;
  lines.source = source;
  lines.sourceRead = source != nullptr;
}

bool receiveFromSerialLine() {
  if (!lines.sourceRead) return false;
  InterruptGuard guard;
  lines.sourceRead = false;
  return true;
}

bool receiveFromSource() {
  if (!lines.source || lines.sourceRead) return false;
  InterruptGuard guard;
  lines.sourceRead = true;
  return true;
}

bool receivingFromSource() { return lines.source && lines.sourceRead; }

std::string_view receiveSourceLabel() {
  return receivingFromSource() ? lines.source->label() : std::string_view();
}

std::string_view receiveSourceName() { return lines.source ? lines.source->name() : std::string_view(); }

std::string takeReceiveSourceLoss() { return lines.source ? lines.source->takeLoss() : std::string(); }

void useKeyOutput(KeyOutput* plugged) {
  InterruptGuard guard;
  if (lines.outputKeyed) output().setKey(false);
  lines.output = plugged;
  lines.outputKeyed = false;
  tell();
}

void usePttOutput(PttOutput* plugged) {
  InterruptGuard guard;
  lines.ptt = plugged;
}

void addKeyObserver(KeyObserver& observer) {
  InterruptGuard guard;
  if (lines.observerCount < maxObservers) lines.observers[lines.observerCount++] = &observer;
}

void removeKeyObserver(KeyObserver& observer) {
  InterruptGuard guard;
  for (std::size_t i = 0; i < lines.observerCount; ++i) {
    if (lines.observers[i] != &observer) continue;
    for (std::size_t j = i + 1; j < lines.observerCount; ++j) lines.observers[j - 1] = lines.observers[j];
    lines.observers[--lines.observerCount] = nullptr;
    return;
  }
}

void announceKey() {
  InterruptGuard guard;
  tellObservers(lines.down, output().keyHeld());
}

}  // namespace skedola
