/*
 * Runs rigctld as a child process and speaks its line protocol as a client. The constructor waits
 * for the port to take a connection before any command is sent. Each try of a command then opens
 * and closes a connection of its own, so nothing is left over from a failed one.
 */
#include "support/DummyRig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/Loopback.h"

namespace skedola::test {

bool DummyRig::available() { return run("command -v rigctld >/dev/null") == 0; }

DummyRig::DummyRig(int port) : port_(port != 0 ? port : freeTcpPort()) {
  // With exec the daemon takes the shell's place, so ending the child ends rigctld itself.
  run_ = std::make_unique<PipedRun>("exec rigctld -m 1 -T 127.0.0.1 -t " + std::to_string(port_) +
                                    " 2>/dev/null");
  // Listening once a client gets in.
  eventually([&] {
    const int fd = connectLoopback(port_);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  });
}

bool DummyRig::set(const std::string& command) {
  // Again after a moment if the daemon was busy with another client.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (setOnce(command)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool DummyRig::setOnce(const std::string& command) {
  const int fd = connectLoopback(port_);
  if (fd < 0) return false;
  const std::string line = command + "\n";
  // MSG_NOSIGNAL turns a connection the daemon has closed into a failed send, where SIGPIPE would
  // end the test program.
  bool ok = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  std::string answer;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ok && answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A test of the start only: "RPRT 0" passes, "RPRT -1" does not.
  return ok && answer.rfind("RPRT 0", 0) == 0;
}

}  // namespace skedola::test
