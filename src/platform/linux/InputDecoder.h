// Terminal input bytes as the PC keyboard and mouse driver would give them:
// a character, or 0 and the PC scan code of an extended key; xterm mouse
// reports as a pointer cell and the buttons held. Pure: the terminal I/O
// thread feeds it bytes and tells it when no more came.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skedola {

struct InputEvent {
  enum class Kind { Key, Mouse };
  Kind kind = Kind::Key;
  std::uint8_t code = 0;  // Key: the character, 0 for an extended key
  std::uint8_t scan = 0;  // Key with code 0: the PC scan code
  int col = 0, row = 0;   // Mouse: the cell, 1-based
  int buttons = 0;        // Mouse: held, bit 0 left, bit 1 right, bit 2 middle
  bool press = false;     // Mouse: the report is of a button pressed
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

inline InputEvent keyEvent(std::uint8_t code) { return InputEvent{InputEvent::Kind::Key, code, 0}; }
inline InputEvent extendedEvent(std::uint8_t scan) { return InputEvent{InputEvent::Kind::Key, 0, scan}; }

// How long [ms] the bytes of one escape sequence may be apart; an ESC with
// nothing after it for this long is the ESC key. Long enough for a sequence
// split by a slow link (ssh, a serial console).
constexpr int escapeTimeoutMs = 100;
// How long [ms] after a sequence was cut off by that timeout its rest may
// still come: the rest of a key's sequence is then dropped, not typed.
constexpr int brokenTailMs = 1000;

class InputDecoder {
 public:
  // Decodes what is complete; an unfinished sequence waits for more bytes.
  void feed(std::string_view bytes, std::vector<InputEvent>& out);
  // Bytes wait for the rest of a sequence.
  bool pending() const { return !buffer_.empty(); }
  // No more bytes came: a lone ESC is the ESC key, ESC [ and ESC O are
  // Alt-[ and Alt-O, any other unfinished sequence is dropped. Bytes that
  // come after it and complete the cut-off sequence as a key are dropped
  // too (a mouse report so completed still counts), until endBreak().
  void timeout(std::vector<InputEvent>& out);
  // A sequence was cut off by timeout() and its rest may still come.
  bool broken() const { return !broken_.empty(); }
  // Long enough since the cut: what comes now is new input.
  void endBreak() { broken_.clear(); }

 private:
  enum class Step { Done, NeedMore };
  Step decodeOne(std::vector<InputEvent>& out);
  Step dropBrokenTail(std::vector<InputEvent>& out);
  Step decodeCsi(std::vector<InputEvent>& out);
  Step decodeSs3(std::vector<InputEvent>& out);
  Step decodeUtf8(std::vector<InputEvent>& out);
  void mouse(int code, int col, int row, bool release, std::vector<InputEvent>& out);
  void consume(std::size_t n) { buffer_.erase(0, n); }

  std::string buffer_;
  std::string broken_;  // the start of a sequence cut off by timeout()
  int buttons_ = 0;
};

// The PC scan code of Alt with a typed character, 0 when the PC has none.
std::uint8_t altScanCode(char c);

}  // namespace skedola
