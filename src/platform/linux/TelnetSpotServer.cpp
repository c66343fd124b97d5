#include "platform/linux/TelnetSpotServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace skedola {

namespace {

double secondsNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Client {
  int fd;
  ClusterSession session;
  std::string from;
  bool toldLogin = false;
  double endingSince = 0;
  bool shut = false;  // the closing line is out: only the client's end is awaited
};

// A client that is ending but will not take its closing line is let go
// after this long.
constexpr double lingerSeconds = 2;
// A queue this long waiting in the inbox is dropped whole: no client could
// take it anyway.
constexpr std::size_t inboxLimit = 4096;

}  // namespace

TelnetSpotServer::TelnetSpotServer(std::string nodeCall, ClusterSession::Limits limits)
    : node_(std::move(nodeCall)), limits_(limits) {}

TelnetSpotServer::~TelnetSpotServer() {
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

bool TelnetSpotServer::open(const std::string& address, int port, std::string& error) {
  const std::string where = "--spots-telnet " + address + ":" + std::to_string(port);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    error = "--spots-telnet: '" + address + "' is not an IPv4 address";
    return false;
  }
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int one = 1;
  if (listenFd_ < 0 || setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(listenFd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 16) != 0) {
    error = where + ": " + std::strerror(errno);
    return false;
  }
  socklen_t size = sizeof a;
  if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &size) == 0) boundPort_ = ntohs(a.sin_port);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = where + ": " + std::strerror(errno);
    return false;
  }
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  return true;
}

void TelnetSpotServer::start() {
  if (listenFd_ < 0 || thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

void TelnetSpotServer::wake() {
  const char byte = 0;
  // A full pipe is a wake-up already pending.
  while (write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
  }
}

void TelnetSpotServer::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  wake();
  thread_.join();
}

void TelnetSpotServer::publish(std::string_view line) {
  if (wakeWrite_ < 0) return;
  {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    if (inbox_.size() >= inboxLimit) inbox_.erase(inbox_.begin());
    inbox_.emplace_back(line);
  }
  wake();
}

void TelnetSpotServer::run() {
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<pollfd> fds;
  std::vector<std::string> lines;
  char buffer[4096];
  double stopAt = 0;
  auto tell = [&](const std::string& what) {
    if (note) note(what);
  };
  auto letGo = [&](std::size_t i) {
    Client& c = *clients[i];
    if (c.toldLogin) {
      tell("spot client " + c.session.call() + " gone" +
           (c.session.reason().empty() ? std::string() : ": " + c.session.reason()));
    }
    ::close(clients[i]->fd);
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    clients_ = clients.size();
    closed_.fetch_add(1);
  };
  for (;;) {
    const double now = secondsNow();
    // Every line published so far, before a stop that came after it.
    {
      std::lock_guard<std::mutex> lock(inboxMutex_);
      lines.swap(inbox_);
    }
    for (const std::string& line : lines) {
      for (auto& c : clients) c->session.publish(line);
    }
    lines.clear();
    if (stopping_ && stopAt == 0) {
      stopAt = now + 1;
      for (auto& c : clients) c->session.close("the station closes");
    }
    // Write what each socket takes; let go of those done or gone.
    for (std::size_t i = clients.size(); i-- > 0;) {
      Client& c = *clients[i];
      bool gone = false;
      while (c.session.hasOutput()) {
        const std::string_view out = c.session.output();
        const ssize_t n = send(c.fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
          c.session.sent(static_cast<std::size_t>(n));
        } else {
          gone = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
          break;
        }
      }
      if (c.session.ending() && c.endingSince == 0) c.endingSince = now;
      if (c.session.ending() && !c.session.hasOutput() && !c.shut) {
        // Closed for writing; what the client still sends is read and
        // dropped until it closes too, so that no reset loses the closing line.
        shutdown(c.fd, SHUT_WR);
        c.shut = true;
      }
      const bool lingered = c.session.ending() && now - c.endingSince > lingerSeconds;
      if (gone || lingered || (stopAt != 0 && now >= stopAt)) letGo(i);
    }
    if (stopAt != 0 && clients.empty()) return;
    if (stopAt != 0 && now >= stopAt) return;

    fds.clear();
    fds.push_back({wakeRead_, POLLIN, 0});
    fds.push_back({listenFd_, static_cast<short>(stopAt != 0 ? 0 : POLLIN), 0});
    for (auto& c : clients) {
      short events = POLLIN;
      if (c->session.hasOutput()) events |= POLLOUT;
      fds.push_back({c->fd, events, 0});
    }
    if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) return;
    const double then = secondsNow();

    if (fds[0].revents & POLLIN) {
      while (read(wakeRead_, buffer, sizeof buffer) > 0) {
      }
    }
    // Read before accepting, so the indices of fds still match the clients.
    for (std::size_t i = clients.size(); i-- > 0;) {
      const short revents = fds[i + 2].revents;
      if (!(revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Client& c = *clients[i];
      const ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        c.session.receive(std::string_view(buffer, static_cast<std::size_t>(n)), then);
        if (c.session.loggedIn() && !c.toldLogin) {
          c.toldLogin = true;
          tell("spot client " + c.session.call() + " logged in from " + c.from);
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        letGo(i);  // the client went away
      }
    }
    if (fds[1].revents & POLLIN) {
      for (;;) {
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const int fd =
            accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        char address[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        // A small buffer in the kernel: a client's backlog is the session's
        // queue, counted and dropped there, not megabytes of stale spots.
        const int size = 32768;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        auto c = std::make_unique<Client>(Client{fd, ClusterSession(node_, limits_), address});
        if (clients.size() >= maxClients) c->session.close("too many clients, try later");
        clients.push_back(std::move(c));
        clients_ = clients.size();
      }
    }
  }
}

}  // namespace skedola
