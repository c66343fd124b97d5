/*
 * Receives keying datagrams on one IPv4 UDP socket and answers them by sender number. A thread
 * sleeps in poll on the socket and the read end of a pipe; each datagram that passes the allowed
 * networks goes to the receiver with a number standing for its source address and port. A reply
 * turns that number back into an address through a small table shared under a mutex. The order of
 * calls is open, then start, then stop, which writes to the pipe to end the thread.
 */
#include "platform/linux/UdpKeyingPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace skedola {

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool parseServerAddress(const std::string& text, std::string& address, int& port, std::string& error,
                        const std::string& option) {
  const std::size_t colon = text.rfind(':');
  address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
  if (address == "localhost") address = "127.0.0.1";
  in_addr probe{};
  int n = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), n);
  // from_chars stops at the first character that is no digit, so the end check is what refuses
  // "80x".
  if (ec != std::errc() || end != portText.data() + portText.size() || n < 1 || n > 65535) {
    error = option + " needs [ADDRESS:]PORT with a port from 1 to 65535, not '" + text + "'";
    return false;
  }
  if (inet_pton(AF_INET, address.c_str(), &probe) != 1) {
    error = option + ": '" + address + "' is not an IPv4 address";
    return false;
  }
  port = n;
  return true;
}

bool loopbackAddress(const std::string& address) {
  if (address == "localhost") return true;
  in_addr a{};
  return inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

bool AllowedSenders::add(const std::string& text, std::string& error) {
  const std::size_t slash = text.find('/');
  const std::string address = text.substr(0, slash);
  int bits = 32;
  if (slash != std::string::npos) {
    const std::string b = text.substr(slash + 1);
    auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), bits);
    if (b.empty() || ec != std::errc() || end != b.data() + b.size() || bits < 0 || bits > 32) {
      error = "--cw-server-allow needs ADDRESS[/BITS] with 0 to 32 bits, not '" + text + "'";
      return false;
    }
  }
  in_addr a{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) {
    error = "--cw-server-allow: '" + address + "' is not an IPv4 address";
    return false;
  }
  Net n;
  // Shifting a 32-bit value by 32 is undefined, so /0 gets its zero mask separately. A /24 gives
  // 0xFFFFFF00.
  n.mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  n.address = ntohl(a.s_addr) & n.mask;
  nets_.push_back(n);
  return true;
}

bool AllowedSenders::allows(const in_addr& address) const {
  if (nets_.empty()) return true;
  const std::uint32_t a = ntohl(address.s_addr);
  for (const Net& n : nets_)
    if ((a & n.mask) == n.address) return true;
  return false;
}

UdpKeyingPort::~UdpKeyingPort() {
  // The thread must be joined before the descriptors it polls are closed.
  stop();
  if (fd_ >= 0) close(fd_);
  if (wakeRead_ >= 0) close(wakeRead_);
  if (wakeWrite_ >= 0) close(wakeWrite_);
}

bool UdpKeyingPort::open(const std::string& address, int port, std::string& error) {
  const std::string where = address + ":" + std::to_string(port);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    error = "--cw-server: '" + address + "' is not an IPv4 address";
    return false;
  }
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error = systemError("--cw-server " + where);
    return false;
  }
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    error = systemError("--cw-server " + where);
    return false;
  }
  socklen_t size = sizeof a;
  // With port 0 the system picks the port, so the real one is read back.
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0) boundPort_ = ntohs(a.sin_port);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = systemError("--cw-server " + where);
    return false;
  }
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  return true;
}

void UdpKeyingPort::start(DatagramReceiver receiver) {
  if (fd_ < 0 || thread_.joinable()) return;
  // Set before the thread exists, so run() sees it without a lock.
  receiver_ = receiver;
  thread_ = std::thread([this] { run(); });
}

void UdpKeyingPort::stop() {
  if (!thread_.joinable()) return;
  const char byte = 0;
  // The poll has no timeout, so join() would hang if an interrupted write were not repeated.
  while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

// A known address and port keep their number. A new one takes the next slot in turn, whoever was
// heard last, so a seventeenth sender replaces the first and replies to the old number are
// dropped. Number 0 marks an empty slot and is skipped when the counter wraps.
DatagramSender UdpKeyingPort::senderOf(const sockaddr_in& from) {
  std::lock_guard<std::mutex> lock(peersMutex_);
  for (const Peer& p : peers_)
    if (p.id != 0 && p.address.sin_addr.s_addr == from.sin_addr.s_addr && p.address.sin_port == from.sin_port)
      return p.id;
  if (++lastId_ == 0) ++lastId_;
  Peer& p = peers_[nextPeer_];
  nextPeer_ = (nextPeer_ + 1) % peers_.size();
  p.address = from;
  p.id = lastId_;
  return p.id;
}

void UdpKeyingPort::reply(DatagramSender sender, std::string_view bytes) {
  if (sender == 0 || fd_ < 0) return;
  std::lock_guard<std::mutex> lock(peersMutex_);
  for (const Peer& p : peers_) {
    if (p.id != sender) continue;
    // A full socket buffer loses the reply rather than stop the caller.
    sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&p.address), sizeof p.address);
    return;
  }
}

void UdpKeyingPort::run() {
  // Larger than any message, so that the station sees a longer one as such.
  char buffer[1024];
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the socket, so a stop takes effect even while datagrams are waiting.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    // MSG_TRUNC makes recvfrom return the datagram's full length, which can exceed the buffer; a
    // 1500-byte one is cut to 1024 below.
    const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0) continue;
    // Refused before senderOf(), so a refused sender cannot push another out of the table.
    if (from.sin_family != AF_INET || !allowed_.allows(from.sin_addr)) {
      refused_.fetch_add(1);
      continue;
    }
    const std::size_t length =
        static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer;
    receiver_(std::string_view(buffer, length), senderOf(from));
    // Counted after the receiver returns, so the count covers only finished work.
    delivered_.fetch_add(1);
  }
}

}  // namespace skedola
