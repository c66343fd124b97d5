/*
 * Lets the kernel pick free ports and opens TCP connections, both on the one address that
 * loopback() builds.
 */
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace skedola::test {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  return a;
}

// The port the kernel gives a socket of this type bound to port 0.
int freePort(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in a = loopback(0);
  socklen_t size = sizeof a;
  int port = 0;
  // Binding to port 0 makes the kernel choose; getsockname then writes the chosen port over the 0
  // in `a`.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  // Closed so that the program under test can bind the port; from here on nothing reserves it.
  close(fd);
  return port;
}

}  // namespace

int freeUdpPort() { return freePort(SOCK_DGRAM); }
int freeTcpPort() { return freePort(SOCK_STREAM); }

int connectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = loopback(port);
  // On success the descriptor is the caller's to close.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  close(fd);
  return -1;
}

}  // namespace skedola::test
