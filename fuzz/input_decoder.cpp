// Any bytes from the terminal through the input decoder: whole, or cut
// into pieces at the places the first bytes choose, the same keys come out;
// a key is a character or 0 with a scan code, never a 0 alone; and after a
// pause the next key is read as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/linux/InputDecoder.h"

namespace {

using namespace skedola;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned cut = data[0] % 16 + 1;  // piece length
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  InputDecoder whole;
  std::vector<InputEvent> once;
  whole.feed(bytes, once);
  whole.timeout(once);

  InputDecoder pieces;
  std::vector<InputEvent> cutUp;
  for (std::size_t pos = 0; pos < bytes.size(); pos += cut) pieces.feed(bytes.substr(pos, cut), cutUp);
  pieces.timeout(cutUp);

  check(once == cutUp);
  check(once.size() <= bytes.size());
  for (const InputEvent& e : once) {
    if (e.kind == InputEvent::Kind::Key)
      check(e.code != 0 ? e.scan == 0 : e.scan != 0);
    else
      check(e.buttons >= 0 && e.buttons <= 7);
  }
  check(!whole.pending());
  std::vector<InputEvent> next;
  whole.feed("\x1B[A", next);
  check(next.size() == 1 && next[0] == extendedEvent(72));
  return 0;
}
