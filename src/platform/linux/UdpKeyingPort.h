// The network keying port on Linux: one UDP socket bound to the address the
// operator named, and a thread of its own that hands each datagram to the
// station. Replies are sent without waiting, from whichever thread asks.
#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DatagramPort.h"

namespace skedola {

// "[ADDR:]PORT": a numeric IPv4 address (or "localhost"), 127.0.0.1 when
// left out, and a port 1..65535. False with the reason.
bool parseServerAddress(const std::string& text, std::string& address, int& port, std::string& error,
                        const std::string& option = "--cw-server");
// The address is on this machine only (127.0.0.0/8, or "localhost").
bool loopbackAddress(const std::string& address);

// The senders the port takes datagrams from: networks "ADDR[/BITS]"; none
// named, every sender.
class AllowedSenders {
 public:
  // False with the reason when `text` is no IPv4 address with 0..32 bits.
  bool add(const std::string& text, std::string& error);
  bool allows(const in_addr& address) const;

 private:
  struct Net {
    std::uint32_t address = 0, mask = 0;  // host order
  };
  std::vector<Net> nets_;
};

class UdpKeyingPort final : public DatagramPort {
 public:
  UdpKeyingPort() = default;
  ~UdpKeyingPort() override;
  UdpKeyingPort(const UdpKeyingPort&) = delete;
  UdpKeyingPort& operator=(const UdpKeyingPort&) = delete;

  // Binds the socket; port 0 takes a free one (tests). False with the reason.
  bool open(const std::string& address, int port, std::string& error);
  // Before start: datagrams from any other sender are dropped and counted.
  void allow(const AllowedSenders& senders) { allowed_ = senders; }
  std::uint64_t refused() const { return refused_.load(); }
  int boundPort() const { return boundPort_; }

  void start(DatagramReceiver receiver) override;
  void stop() override;
  void reply(DatagramSender sender, std::string_view bytes) override;

  // Datagrams handed over and done with, counting on.
  std::uint64_t delivered() const { return delivered_.load(); }

 private:
  void run();
  DatagramSender senderOf(const sockaddr_in& from);

  int fd_ = -1;
  int wakeRead_ = -1, wakeWrite_ = -1;
  int boundPort_ = 0;
  DatagramReceiver receiver_ = nullptr;
  std::thread thread_;
  std::atomic<std::uint64_t> delivered_{0}, refused_{0};
  AllowedSenders allowed_;

  // The senders heard most recently; a reply finds its sender here.
  struct Peer {
    sockaddr_in address{};
    DatagramSender id = 0;
  };
  std::mutex peersMutex_;
  std::array<Peer, 16> peers_{};
  std::size_t nextPeer_ = 0;
  DatagramSender lastId_ = 0;
};

}  // namespace skedola
