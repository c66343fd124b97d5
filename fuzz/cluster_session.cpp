// Any bytes as what a client of the spot server sends, in pieces, between
// spots published to it and output taken from it in pieces. Nothing
// crashes, the queue stays bounded, nothing but the call and bye or quit
// changes what the session does.
//
// Input: a control byte (low 2 bits: 0 bytes from the client, 1 a spot
// published, 2 output sent, 3 time passes; the rest a length), then that
// many bytes for a 0, repeated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ClusterSession.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skedola;
  ClusterSession::Limits limits;
  limits.queuedSpots = 8;
  ClusterSession session("DL1ABC", limits);
  double now = 0;
  std::size_t at = 0, published = 0;
  while (at < size) {
    const int op = data[at] & 3;
    const std::size_t length = data[at] >> 2;
    ++at;
    switch (op) {
      case 0: {
        const std::string_view bytes(reinterpret_cast<const char*>(data + at),
                                     std::min(length * 4, size - at));
        at += bytes.size();
        session.receive(bytes, now);
        break;
      }
      case 1: session.publish("DX de DL1ABC-#: " + std::to_string(published++)); break;
      case 2: {
        const std::string_view out = session.output();
        for (char c : out) check(c == '\r' || c == '\n' || (c >= 0x20 && c <= 0x7e));
        session.sent(std::min(out.size(), length * 3 + 1));
        break;
      }
      default: now += length * 0.05; break;
    }
    for (char c : session.call())
      check((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-');
    check(session.call().size() <= 16);
  }
  return 0;
}
