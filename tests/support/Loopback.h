// Ports of the loopback for tests that talk to the real binary.
#pragma once

namespace skedola::test {

// A UDP or TCP port of 127.0.0.1 that nothing holds now (0 when none was
// found).
int freeUdpPort();
int freeTcpPort();
// A TCP connection to 127.0.0.1:port, or -1.
int connectLoopback(int port);

}  // namespace skedola::test
