#include "platform/linux/Cp437.h"

namespace skedola {

std::optional<std::uint8_t> unicodeToCp437(char32_t glyph) {
  // Only the upper half: below 0x80 the typed character is its own code, and
  // the glyphs of control codes stay what they are when typed.
  for (int c = 0x80; c < 256; ++c)
    if (cp437Glyphs[c] == glyph) return static_cast<std::uint8_t>(c);
  // Characters below 0x80 end here too, so the caller has to deal with them itself.
  return std::nullopt;
}

// The single codes must come before the ranges: 0xBA lies within 0xB4 to 0xDA but becomes '|',
// while the corner 0xC9 falls through to '+'.
char cp437ToAscii(std::uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
  switch (c) {
    case 0x00:
    case 0xFF: return ' ';
    case 0x18:
    case 0x1E: return '^';
    case 0x19:
    case 0x1F: return 'v';
    case 0x1A:
    case 0x10: return '>';
    case 0x1B:
    case 0x11: return '<';
    case 0xC4:
    case 0xCD: return '-';
    case 0xB3:
    case 0xBA: return '|';
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xFE: return '#';
    default: break;
  }
  if (c >= 0xB4 && c <= 0xDA) return '+';  // the remaining frame pieces
  if (c >= 0xDB && c <= 0xDF) return '#';  // blocks
  return '?';
}

// The leading byte tells the length and each further byte carries six bits: U+00E9 becomes C3 A9,
// U+2500 becomes E2 94 80.
void appendUtf8(std::string& out, char32_t g) {
  if (g < 0x80) {
    out += static_cast<char>(g);
  } else if (g < 0x800) {
    out += static_cast<char>(0xC0 | (g >> 6));
    out += static_cast<char>(0x80 | (g & 0x3F));
  } else if (g < 0x10000) {
    out += static_cast<char>(0xE0 | (g >> 12));
    out += static_cast<char>(0x80 | ((g >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (g & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (g >> 18));
    out += static_cast<char>(0x80 | ((g >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((g >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (g & 0x3F));
  }
}

std::string utf8FromCp437(std::string_view bytes) {
  std::string out;
  // Without the cast, bytes from 0x80 up would be negative where char is signed.
  for (char c : bytes) appendUtf8(out, cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace skedola
