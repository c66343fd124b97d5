#include "platform/linux/InputDecoder.h"

#include <array>

#include "platform/Cp437.h"

namespace skedola {

namespace {

// The keys the terminal sends as sequences, and their PC scan codes alone
// and with Shift, Ctrl and Alt.
enum class Named {
  None,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Home,
  Up,
  PgUp,
  Left,
  Right,
  End,
  Down,
  PgDn,
  Insert,
  Delete
};

struct ScanRow {
  Named key;
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr auto scanTable = std::to_array<ScanRow>({
    {Named::F1, 59, 84, 94, 104},      {Named::F2, 60, 85, 95, 105},     {Named::F3, 61, 86, 96, 106},
    {Named::F4, 62, 87, 97, 107},      {Named::F5, 63, 88, 98, 108},     {Named::F6, 64, 89, 99, 109},
    {Named::F7, 65, 90, 100, 110},     {Named::F8, 66, 91, 101, 111},    {Named::F9, 67, 92, 102, 112},
    {Named::F10, 68, 93, 103, 113},    {Named::F11, 133, 135, 137, 139}, {Named::F12, 134, 136, 138, 140},
    {Named::Home, 71, 71, 119, 151},   {Named::Up, 72, 72, 141, 152},    {Named::PgUp, 73, 73, 132, 153},
    {Named::Left, 75, 75, 115, 155},   {Named::Right, 77, 77, 116, 157}, {Named::End, 79, 79, 117, 159},
    {Named::Down, 80, 80, 145, 160},   {Named::PgDn, 81, 81, 118, 161},  {Named::Insert, 82, 82, 146, 162},
    {Named::Delete, 83, 83, 147, 163},
});
static_assert(scanTable.size() == 22);

// The number of ESC [ n ~ for each key.
struct TildeRow {
  int number;
  Named key;
};
constexpr auto tildeTable = std::to_array<TildeRow>({
    {1, Named::Home}, {2, Named::Insert}, {3, Named::Delete}, {4, Named::End},  {5, Named::PgUp},
    {6, Named::PgDn}, {7, Named::Home},   {8, Named::End},    {11, Named::F1},  {12, Named::F2},
    {13, Named::F3},  {14, Named::F4},    {15, Named::F5},    {17, Named::F6},  {18, Named::F7},
    {19, Named::F8},  {20, Named::F9},    {21, Named::F10},   {23, Named::F11}, {24, Named::F12},
});

// Alt with a character: the scan code of its key on the PC keyboard.
struct AltRow {
  char c;
  std::uint8_t scan;
};
constexpr auto altTable = std::to_array<AltRow>({
    {'q', 16},  {'w', 17},  {'e', 18},  {'r', 19},  {'t', 20},  {'y', 21},  {'u', 22},  {'i', 23},
    {'o', 24},  {'p', 25},  {'[', 26},  {']', 27},  {'a', 30},  {'s', 31},  {'d', 32},  {'f', 33},
    {'g', 34},  {'h', 35},  {'j', 36},  {'k', 37},  {'l', 38},  {';', 39},  {'\'', 40}, {'`', 41},
    {'\\', 43}, {'z', 44},  {'x', 45},  {'c', 46},  {'v', 47},  {'b', 48},  {'n', 49},  {'m', 50},
    {',', 51},  {'.', 52},  {'/', 53},  {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124},
    {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
});
static_assert(altTable.size() == 47);

// xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
std::uint8_t scanFor(Named key, int modifier) {
  for (const ScanRow& row : scanTable) {
    if (row.key != key) continue;
    int m = modifier > 1 ? modifier - 1 : 0;
    if (m & 2) return row.alt;
    if (m & 4) return row.ctrl;
    if (m & 1) return row.shift;
    return row.plain;
  }
  return 0;
}

Named letterKey(char final) {
  switch (final) {
    case 'A': return Named::Up;
    case 'B': return Named::Down;
    case 'C': return Named::Right;
    case 'D': return Named::Left;
    case 'H': return Named::Home;
    case 'F': return Named::End;
    case 'P': return Named::F1;
    case 'Q': return Named::F2;
    case 'R': return Named::F3;
    case 'S': return Named::F4;
    default: return Named::None;
  }
}

// A sequence longer than this is not one the terminal sends; it is dropped.
constexpr std::size_t maxSequence = 48;

}  // namespace

std::uint8_t altScanCode(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const AltRow& row : altTable)
    if (row.c == c) return row.scan;
  return 0;
}

void InputDecoder::feed(std::string_view bytes, std::vector<InputEvent>& out) {
  buffer_.append(bytes);
  if (broken() && dropBrokenTail(out) == Step::NeedMore) return;
  while (!buffer_.empty())
    if (decodeOne(out) == Step::NeedMore) break;
}

// The first bytes after a cut: where they and the cut-off start make one
// sequence of a key, the operator pressed that key and has already been
// given an ESC for it (or nothing); its letters must not be typed as well.
InputDecoder::Step InputDecoder::dropBrokenTail(std::vector<InputEvent>& out) {
  InputDecoder probe;
  probe.buffer_ = broken_ + buffer_;
  probe.buttons_ = buttons_;
  std::vector<InputEvent> events;
  if (probe.decodeOne(events) == Step::NeedMore) {
    if (probe.buffer_.size() < maxSequence) return Step::NeedMore;  // more of it may come
    broken_.clear();
    return Step::Done;
  }
  const std::size_t used = broken_.size() + buffer_.size() - probe.buffer_.size();
  const bool sequence = broken_.size() > 1 || buffer_[0] == '[' || buffer_[0] == 'O';
  const std::string cut = broken_;
  broken_.clear();
  if (!sequence || used <= cut.size() || events.empty()) return Step::Done;  // new input after all
  for (const InputEvent& e : events)
    if (e.kind == InputEvent::Kind::Mouse) {
      out.push_back(e);
      buttons_ = probe.buttons_;
    }
  consume(used - cut.size());
  return Step::Done;
}

void InputDecoder::timeout(std::vector<InputEvent>& out) {
  if (broken() && !buffer_.empty()) {
    // More of the middle of a sequence (its parameters, after ESC [ or
    // ESC O), cut again: never letters. A lone O after ESC may be typed.
    InputDecoder probe;
    probe.buffer_ = broken_ + buffer_;
    std::vector<InputEvent> ignored;
    if (probe.decodeOne(ignored) == Step::NeedMore && (broken_.size() > 1 || buffer_[0] == '[') &&
        probe.buffer_.size() < maxSequence) {
      broken_ = probe.buffer_;
      buffer_.clear();
      return;
    }
  }
  if (broken()) {
    // What waited after a cut was no sequence's rest: ordinary input.
    broken_.clear();
    while (!buffer_.empty())
      if (decodeOne(out) == Step::NeedMore) break;
    if (buffer_.empty()) return;
  }
  if (!buffer_.empty() && buffer_[0] == '\x1b') broken_ = buffer_;
  if (buffer_ == "\x1b") {
    out.push_back(keyEvent(27));
  } else if (buffer_ == "\x1b[") {
    out.push_back(extendedEvent(altScanCode('[')));
  } else if (buffer_ == "\x1bO") {
    out.push_back(extendedEvent(altScanCode('o')));
  }
  buffer_.clear();
}

InputDecoder::Step InputDecoder::decodeOne(std::vector<InputEvent>& out) {
  auto b = static_cast<std::uint8_t>(buffer_[0]);
  if (b >= 0x80) return decodeUtf8(out);
  if (b != 0x1B) {
    consume(1);
    if (b == 0x7F) {
      out.push_back(keyEvent(8));  // the Backspace key of most terminals
    } else if (b == 0) {
      out.push_back(extendedEvent(3));  // Ctrl-@, as the PC gives it
    } else {
      out.push_back(keyEvent(b));
    }
    return Step::Done;
  }
  if (buffer_.size() < 2) return Step::NeedMore;
  auto c = static_cast<std::uint8_t>(buffer_[1]);
  if (c == '[') return decodeCsi(out);
  if (c == 'O') return decodeSs3(out);
  if (c >= 0x20 && c < 0x7F) {  // Alt as an ESC prefix
    consume(2);
    std::uint8_t scan = altScanCode(static_cast<char>(c));
    out.push_back(scan ? extendedEvent(scan) : keyEvent(c));
    return Step::Done;
  }
  if (c == 0x7F || c == 0x08) {
    consume(2);
    out.push_back(extendedEvent(14));  // Alt-Backspace
    return Step::Done;
  }
  // ESC before a control byte (a second ESC included) is the ESC key alone.
  consume(1);
  out.push_back(keyEvent(27));
  return Step::Done;
}

InputDecoder::Step InputDecoder::decodeCsi(std::vector<InputEvent>& out) {
  // The linux console's F1..F5: ESC [ [ A..E.
  if (buffer_.size() >= 3 && buffer_[2] == '[') {
    if (buffer_.size() < 4) return Step::NeedMore;
    char k = buffer_[3];
    consume(4);
    if (k >= 'A' && k <= 'E') out.push_back(extendedEvent(static_cast<std::uint8_t>(59 + (k - 'A'))));
    return Step::Done;
  }
  // X10 mouse report: ESC [ M and three raw bytes.
  if (buffer_.size() >= 3 && buffer_[2] == 'M') {
    // Each byte is 32 plus a value, or 0 for a place past the last one the
    // report can tell: a control byte is new input after a report cut short
    // (an ESC there is the next key's, not the report's).
    for (std::size_t k = 3; k < 6 && k < buffer_.size(); ++k) {
      auto b = static_cast<std::uint8_t>(buffer_[k]);
      if (b != 0 && b < 0x20) {
        consume(k);
        return Step::Done;
      }
    }
    if (buffer_.size() < 6) return Step::NeedMore;
    int cb = static_cast<std::uint8_t>(buffer_[3]) - 32;
    int cx = static_cast<std::uint8_t>(buffer_[4]) - 32;
    int cy = static_cast<std::uint8_t>(buffer_[5]) - 32;
    consume(6);
    mouse(cb, cx, cy, (cb & 3) == 3 && !(cb & 64), out);
    return Step::Done;
  }
  std::size_t i = 2;
  while (i < buffer_.size()) {
    auto b = static_cast<std::uint8_t>(buffer_[i]);
    if (b >= 0x40 && b <= 0x7E) break;  // the final byte
    if (b < 0x20 || b > 0x7E || i >= maxSequence) {
      consume(i);  // not a sequence after all: drop what came of it
      return Step::Done;
    }
    ++i;
  }
  if (i >= buffer_.size()) return Step::NeedMore;
  char final = buffer_[i];
  std::string body = buffer_.substr(2, i - 2);
  consume(i + 1);

  char marker = 0;
  if (!body.empty() && (body[0] == '<' || body[0] == '=' || body[0] == '>' || body[0] == '?')) {
    marker = body[0];
    body.erase(0, 1);
  }
  std::array<int, 4> p{};
  int count = 0;
  bool digits = false;
  for (char ch : body) {
    if (ch >= '0' && ch <= '9') {
      if (count < 4 && p[count] < 100000) p[count] = p[count] * 10 + (ch - '0');
      digits = true;
    } else if (ch == ';') {
      ++count;
    } else {
      return Step::Done;  // intermediates: not a key of ours
    }
  }
  if (digits || count > 0) ++count;

  if (marker == '<') {  // SGR mouse report
    if ((final == 'M' || final == 'm') && count >= 3) mouse(p[0], p[1], p[2], final == 'm', out);
    return Step::Done;
  }
  if (marker) return Step::Done;

  Named key = Named::None;
  int modifier = count >= 2 ? p[1] : 1;
  if (final == '~') {
    for (const TildeRow& row : tildeTable)
      if (row.number == p[0]) key = row.key;
  } else if (final == 'Z') {
    out.push_back(extendedEvent(15));  // Shift-Tab
    return Step::Done;
  } else {
    key = letterKey(final);
  }
  if (key != Named::None) out.push_back(extendedEvent(scanFor(key, modifier)));
  return Step::Done;
}

InputDecoder::Step InputDecoder::decodeSs3(std::vector<InputEvent>& out) {
  std::size_t i = 2;
  int modifier = 1;
  // Some terminals put a modifier digit between ESC O and the final.
  while (i < buffer_.size() && buffer_[i] >= '0' && buffer_[i] <= '9') {
    modifier = buffer_[i] - '0';
    ++i;
  }
  if (i >= buffer_.size()) return Step::NeedMore;
  char final = buffer_[i];
  consume(i + 1);
  if (Named key = letterKey(final); key != Named::None) {
    out.push_back(extendedEvent(scanFor(key, modifier)));
  } else if (final == 'M') {
    out.push_back(keyEvent(13));  // keypad Enter
  } else if (final >= 'j' && final <= 'y') {
    out.push_back(keyEvent(static_cast<std::uint8_t>("*+,-./0123456789"[final - 'j'])));
  } else if (final == 'X') {
    out.push_back(keyEvent('='));
  }
  return Step::Done;
}

InputDecoder::Step InputDecoder::decodeUtf8(std::vector<InputEvent>& out) {
  auto b = static_cast<std::uint8_t>(buffer_[0]);
  std::size_t length = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (length == 0 || b >= 0xF8) {
    consume(1);
    return Step::Done;
  }
  char32_t glyph = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= buffer_.size()) return Step::NeedMore;
    auto cont = static_cast<std::uint8_t>(buffer_[k]);
    if ((cont & 0xC0) != 0x80) {
      consume(k);
      return Step::Done;
    }
    glyph = (glyph << 6) | (cont & 0x3F);
  }
  consume(length);
  if (auto code = unicodeToCp437(glyph)) out.push_back(keyEvent(*code));
  return Step::Done;
}

void InputDecoder::mouse(int code, int col, int row, bool release, std::vector<InputEvent>& out) {
  // Terminal buttons 0 left, 1 middle, 2 right; the driver's bits 0 left,
  // 1 right, 2 middle.
  constexpr int bitOf[3] = {1, 4, 2};
  int button = code & 3;
  bool wheel = (code & 64) != 0;
  bool motion = (code & 32) != 0;
  if (!wheel) {
    if (release) {
      buttons_ = button < 3 ? buttons_ & ~bitOf[button] : 0;  // X10 does not say which
    } else if (button < 3) {
      buttons_ |= bitOf[button];
    } else if (motion) {
      buttons_ = 0;  // moving with nothing held
    }
  }
  InputEvent e;
  e.kind = InputEvent::Kind::Mouse;
  e.col = col;
  e.row = row;
  e.buttons = buttons_;
  e.press = !wheel && !release && !motion && button < 3;
  out.push_back(e);
}

}  // namespace skedola
