#include "platform/Cp437.h"

namespace skedola {

std::optional<std::uint8_t> unicodeToCp437(char32_t glyph) {
  // Only the upper half: below 0x80 the typed character is its own code, and
  // the glyphs of control codes stay what they are when typed.
  for (int c = 0x80; c < 256; ++c)
    if (cp437Glyphs[c] == glyph) return static_cast<std::uint8_t>(c);
  return std::nullopt;
}

namespace {

// The ASCII stand-ins of the bytes that are not ASCII themselves, one row of
// the code page a line, in the order of cp437Glyphs.
constexpr std::string_view asciiLow =
    " oo*****#o#*****"   // 0x00  ☺☻♥♦♣♠•◘○◙♂♀♪♫☼
    "><|!PS-|^v><L-^v";  // 0x10  ►◄↕‼¶§▬↨↑↓→←∟↔▲▼
constexpr std::string_view asciiHigh =
    "CueaaaaceeeiiiAA"   // 0x80  ÇüéâäàåçêëèïîìÄÅ
    "EaAooouuyOUcLYPf"   // 0x90  ÉæÆôöòûùÿÖÜ¢£¥₧ƒ
    "aiounNao?--//!<>"   // 0xA0  áíóúñÑªº¿⌐¬½¼¡«»
    "###|++++++|+++++"   // 0xB0  ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
    "++++-++++++++=++"   // 0xC0  └┴┬├─┼╞╟╚╔╩╦╠═╬╧
    "+++++++++++#####"   // 0xD0  ╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀
    "aBGpEoutOOOd8oen"   // 0xE0  αßΓπΣσµτΦΘΩδ∞φε∩
    "=+><()/~o..vn2# ";  // 0xF0  ≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ and the no-break space
static_assert(asciiLow.size() == 0x20 && asciiHigh.size() == 0x80);

// The line-drawing letters of the frame pieces 0xB3..0xDA, in code order.
constexpr std::string_view lineLetters =
    "xuuukkuxkjjjk"     // 0xB3  │┤╡╢╖╕╣║╗╝╜╛┐
    "mvwtqnttmlvwtqnv"  // 0xC0  └┴┬├─┼╞╟╚╔╩╦╠═╬╧
    "vwwmmllnnjl";      // 0xD0  ╨╤╥╙╘╒╓╫╪┘┌
static_assert(lineLetters.size() == 0xDA - 0xB3 + 1);

}  // namespace

char cp437ToAscii(std::uint8_t c) {
  if (c < 0x20) return asciiLow[c];
  if (c < 0x7F) return static_cast<char>(c);
  if (c == 0x7F) return '^';  // ⌂
  return asciiHigh[c - 0x80];
}

char cp437LineDrawing(std::uint8_t c) { return c >= 0xB3 && c <= 0xDA ? lineLetters[c - 0xB3] : '\0'; }

TerminalGlyph terminalGlyph(std::uint8_t c, const std::function<bool(char32_t)>& encodable) {
  if (encodable(cp437Glyphs[c])) return {cp437Glyphs[c], '\0'};
  char ascii = cp437ToAscii(c);
  return {static_cast<char32_t>(ascii), cp437LineDrawing(c)};
}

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
  for (char c : bytes) appendUtf8(out, cp437ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace skedola
