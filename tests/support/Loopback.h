// Ports of the loopback for tests that talk to the real binary.
#pragma once

namespace skedola::test {

// A UDP port of 127.0.0.1 that nothing holds now (0 when none was found).
int freeUdpPort();

}  // namespace skedola::test
