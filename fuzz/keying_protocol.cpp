// Any bytes as a run of network keying datagrams: each is read, and taken
// by the network keyer of a station on the simulated machine that sends
// between them. Nothing crashes, the queue never holds more than 255
// characters, and the key is never down with nothing to send or tune.
//
// Input: a length byte, that many bytes of datagram (255: 300 bytes, longer
// than a message), repeated; the low six bits of the next length byte are
// also the ticks run after the datagram, and its top bit makes them ticks
// that cannot send (a dialog up), in which what waits ages. The key is never
// down longer than the time-out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Lines.h"
#include "core/Speeds.h"
#include "core/StationState.h"
#include "platform/sim/SimMachine.h"
#include "transmitter/Dispatcher.h"
#include "transmitter/Keyer.h"
#include "transmitter/KeyingProtocol.h"
#include "transmitter/NetKeyer.h"

namespace {

using namespace skedola;

void check(bool ok) {
  if (!ok) std::abort();
}

class QuietPort final : public DatagramPort {
 public:
  void start(DatagramReceiver) override {}
  void stop() override {}
  void reply(DatagramSender, std::string_view bytes) override {
    check(bytes.size() <= maxKeyingDatagram + 2);
  }
};

void tick(bool paused) {
  if (paused) {
    endElement();
    tunePaused();
  } else if (!tuneTick() && !station().txText.empty()) {
    sendTick();
  }
  netKeyingAfterTick();
  char echo[64];  // as the foreground takes it
  while (takeNetKeyingEcho(echo, sizeof echo) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  SimMachine sim;
  zeroStationState();
  sim.install();
  connectLines();
  auto& s = station();
  s.txSpeed = 140;  // short elements: more of the queue goes by per input
  computeElementTicks();
  s.sideToneHz = 500;
  s.mode = OperatingMode::Transmit;
  QuietPort port;
  configureNetKeying(&port, NetKeyingSettings{});
  configureTxTimeout(1, 1);  // short enough for an input to reach
  startNetKeying();
  const long keyTimeoutTicks = 273;
  long keyDownRun = 0;

  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t byte = static_cast<unsigned char>(bytes[at++]);
    const std::size_t length = byte == 255 ? 300 : byte;
    const std::string_view datagram = bytes.substr(at, length);
    at += datagram.size();
    const KeyingMessage m = parseKeyingMessage(datagram);
    check(m.text.size() <= datagram.size());
    takeKeyingDatagram(datagram, 1);
    const int next = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
    const int ticks = at < bytes.size() ? next & 63 : 200;
    for (int i = 0; i < ticks; ++i) {
      tick((next & 128) != 0);
      keyDownRun = keyIsDown() ? keyDownRun + 1 : 0;
      check(keyDownRun <= keyTimeoutTicks);
      check(s.txText.size() <= 255);
      // Down only while an element of the queue is keyed, or a tune.
      check(!keyIsDown() || !s.txText.empty() || netKeyingTuning());
    }
  }
  stopNetKeying();
  configureNetKeying(nullptr, {});
  configureTxTimeout(defaultKeyTimeout, defaultPttTimeout);
  setMachine(Machine{});
  return 0;
}
