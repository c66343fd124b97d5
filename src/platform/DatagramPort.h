// The network keying port as the station sees it: datagrams arrive on the
// machine's own thread and are handed over one at a time; replies go back to
// the sender of a datagram.
#pragma once

#include <cstdint>
#include <string_view>

namespace skedola {

// Who sent a datagram, as the port tells it; 0 is nobody.
using DatagramSender = std::uint32_t;
using DatagramReceiver = void (*)(std::string_view datagram, DatagramSender sender);

class DatagramPort {
 public:
  virtual ~DatagramPort() = default;
  // Every datagram from now on goes to `receiver`, on the port's thread.
  virtual void start(DatagramReceiver receiver) = 0;
  // No datagram is handed over once this returns.
  virtual void stop() = 0;
  // Sends `bytes` to `sender`; never waits (the tick may call it). A sender
  // the port no longer knows gets nothing.
  virtual void reply(DatagramSender sender, std::string_view bytes) = 0;
};

}  // namespace skedola
