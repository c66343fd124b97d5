/*
 * Follows a radio's frequency and mode by asking a rigctld daemon over TCP from a thread of its
 * own. configure must set the address before start launches that thread, which connects, polls at
 * intervals and, after a failure, closes the socket and tries again two seconds later. Readings
 * and queued messages reach other threads under mutex_, while changed_ wakes both a start waiting
 * for its first reading and a sleep that stop cuts short.
 */
#include "platform/linux/RigctldLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/linux/UdpKeyingPort.h"

namespace skedola {

namespace {

using Clock = std::chrono::steady_clock;

// A reply line from the daemon within `seconds`; false on a timeout, an
// error or the end of the connection.
bool readLine(int fd, std::string& pending, std::string& line, double seconds) {
  // Fixed once for the whole line, so a daemon that trickles bytes cannot stretch the wait.
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const std::size_t eol = pending.find('\n');
    if (eol != std::string::npos) {
      line = pending.substr(0, eol);
      // What follows the newline stays for the next call: "USB\n2400\n" received at once gives USB
      // now and 2400 next, without touching the socket.
      pending.erase(0, eol + 1);
      return true;
    }
    if (pending.size() > 4096) return false;  // no daemon talks like this
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return false;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL makes a closed connection
    // an error here instead of a SIGPIPE that could end the program.
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string kilohertz(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f kHz", hz / 1000.0);
  return text;
}

}  // namespace

RigctldLink::~RigctldLink() { stop(); }

bool RigctldLink::configure(const std::string& hostPort, std::string& error) {
  if (hostPort.find(':') == std::string::npos) {
    error =
        "--rig needs HOST:PORT (rigctld's address and port, such as 127.0.0.1:4532), not '" + hostPort + "'";
    return false;
  }
  if (!parseServerAddress(hostPort, address_, port_, error, "--rig")) return false;
  where_ = address_ + ":" + std::to_string(port_);
  return true;
}

void RigctldLink::note(std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // When the queue is full the new message is dropped and the older ones stay.
  if (messages_.size() < 16) messages_.push_back(std::move(message));
}

bool RigctldLink::takeMessage(std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (messages_.empty()) return false;
  message = std::move(messages_.front());
  messages_.pop_front();
  return true;
}

DialReading RigctldLink::dial() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reading_;
}

bool RigctldLink::start(double firstWaitSeconds) {
  if (thread_.joinable() || port_ == 0) return false;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
  if (firstWaitSeconds <= 0) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  // False here means only that no reading came in time; the thread goes on trying.
  return changed_.wait_for(lock, std::chrono::duration<double>(firstWaitSeconds),
                           [&] { return reading_.known; });
}

void RigctldLink::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a sleeper between its check and its wait cannot miss the notify.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool RigctldLink::poll(int fd, std::string& failure) {
  std::string pending, line;
  double hz = 0;
  if (!sendAll(fd, "f\n") || !readLine(fd, pending, line, 2) || !parseRigFrequency(line, hz)) {
    // A refusal such as "RPRT -1" is quoted as it came; an empty line means nothing usable
    // arrived.
    failure = line.empty() ? "no answer" : "'" + line.substr(0, 12) + "' for f";
    return false;
  }
  // "m" answers the mode and the passband, one line each.
  std::string mode, passband;
  // An error reply is a single line, so waiting for a passband after it would only time out.
  // Otherwise the passband is read though unused: left in the socket, it would pass for the answer
  // to the next "f".
  if (!sendAll(fd, "m\n") || !readLine(fd, pending, mode, 2) ||
      (mode.rfind("RPRT", 0) != 0 && !readLine(fd, pending, passband, 2))) {
    failure = "no mode";
    return false;
  }
  // Published only after both replies, so no reader sees a new frequency with the old mode.
  std::lock_guard<std::mutex> lock(mutex_);
  reading_.hz = hz;
  reading_.mode = parseRigMode(mode);
  reading_.known = reading_.current = true;
  changed_.notify_all();
  return true;
}

void RigctldLink::run() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port_));
  inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
  bool linked = false, toldDown = false;
  auto sleepFor = [&](double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_.load(); });
  };
  while (!stopping_) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string failure;
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      while (!stopping_ && poll(fd, failure)) {
        if (!linked) {
          linked = true;
          if (toldDown || tellFirstLink)
            note("rig " + where_ + ": " + kilohertz(dial().hz) + " " + rigModeName(dial().mode));
          toldDown = false;
        }
        sleepFor(pollSeconds);
      }
    } else {
      // Taken before the close below, which may overwrite errno.
      failure = std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
    if (stopping_) break;
    bool kept = false;
    double hz = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The old frequency and mode stay readable, marked as no longer current.
      reading_.current = false;
      kept = reading_.known;
      hz = reading_.hz;
    }
    // One message for each outage: the first failure sets toldDown and later retries stay silent
    // until a poll succeeds again.
    if (linked || !toldDown) {
      // Short enough for the station's one-line message box.
      note("rig " + where_ + (linked ? " lost (" : " not there (") + failure.substr(0, 20) + ")" +
           (kept ? ": kept " + kilohertz(hz) + " as old" : "") + "; retrying");
      toldDown = true;
    }
    linked = false;
    sleepFor(2);
  }
}

}  // namespace skedola
