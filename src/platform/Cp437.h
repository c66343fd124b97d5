// Code page 437 as the terminal shows it: every byte has a printable glyph,
// so no control byte of the cell grid ever reaches the terminal raw.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace skedola {

// The Unicode glyph of each CP437 byte, one row of the code page a line
// (0x00 is a blank, 0xFF the no-break space).
inline constexpr std::array<char32_t, 256> cp437Glyphs{
    U' ', U'☺', U'☻', U'♥', U'♦',  U'♣', U'♠', U'•',
    U'◘', U'○', U'◙', U'♂', U'♀',  U'♪', U'♫', U'☼',  // 0x00
    U'►', U'◄', U'↕', U'‼', U'¶',  U'§', U'▬', U'↨',
    U'↑', U'↓', U'→', U'←', U'∟',  U'↔', U'▲', U'▼',  // 0x10
    U' ', U'!', U'"', U'#', U'$',  U'%', U'&', U'\'',
    U'(', U')', U'*', U'+', U',',  U'-', U'.', U'/',  // 0x20
    U'0', U'1', U'2', U'3', U'4',  U'5', U'6', U'7',
    U'8', U'9', U':', U';', U'<',  U'=', U'>', U'?',  // 0x30
    U'@', U'A', U'B', U'C', U'D',  U'E', U'F', U'G',
    U'H', U'I', U'J', U'K', U'L',  U'M', U'N', U'O',  // 0x40
    U'P', U'Q', U'R', U'S', U'T',  U'U', U'V', U'W',
    U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',  // 0x50
    U'`', U'a', U'b', U'c', U'd',  U'e', U'f', U'g',
    U'h', U'i', U'j', U'k', U'l',  U'm', U'n', U'o',  // 0x60
    U'p', U'q', U'r', U's', U't',  U'u', U'v', U'w',
    U'x', U'y', U'z', U'{', U'|',  U'}', U'~', U'⌂',  // 0x70
    U'Ç', U'ü', U'é', U'â', U'ä',  U'à', U'å', U'ç',
    U'ê', U'ë', U'è', U'ï', U'î',  U'ì', U'Ä', U'Å',  // 0x80
    U'É', U'æ', U'Æ', U'ô', U'ö',  U'ò', U'û', U'ù',
    U'ÿ', U'Ö', U'Ü', U'¢', U'£',  U'¥', U'₧', U'ƒ',  // 0x90
    U'á', U'í', U'ó', U'ú', U'ñ',  U'Ñ', U'ª', U'º',
    U'¿', U'⌐', U'¬', U'½', U'¼',  U'¡', U'«', U'»',  // 0xA0
    U'░', U'▒', U'▓', U'│', U'┤',  U'╡', U'╢', U'╖',
    U'╕', U'╣', U'║', U'╗', U'╝',  U'╜', U'╛', U'┐',  // 0xB0
    U'└', U'┴', U'┬', U'├', U'─',  U'┼', U'╞', U'╟',
    U'╚', U'╔', U'╩', U'╦', U'╠',  U'═', U'╬', U'╧',  // 0xC0
    U'╨', U'╤', U'╥', U'╙', U'╘',  U'╒', U'╓', U'╫',
    U'╪', U'┘', U'┌', U'█', U'▄',  U'▌', U'▐', U'▀',  // 0xD0
    U'α', U'ß', U'Γ', U'π', U'Σ',  U'σ', U'µ', U'τ',
    U'Φ', U'Θ', U'Ω', U'δ', U'∞',  U'φ', U'ε', U'∩',  // 0xE0
    U'≡', U'±', U'≥', U'≤', U'⌠',  U'⌡', U'÷', U'≈',
    U'°', U'∙', U'·', U'√', U'ⁿ',  U'²', U'■', U'\u00A0',  // 0xF0
};

inline char32_t cp437ToUnicode(std::uint8_t c) { return cp437Glyphs[c]; }
// The CP437 byte of a glyph above ASCII, for typed characters such as "é".
std::optional<std::uint8_t> unicodeToCp437(char32_t glyph);
// The nearest printable ASCII character, for a terminal that can show
// nothing else: frame pieces as '+', '-', '=' and '|', blocks and shades as
// '#', arrows as '^', 'v', '<', '>', letters without their accents.
char cp437ToAscii(std::uint8_t c);
// The VT100 line-drawing letter (as terminfo's acsc names them: 'q' across,
// 'x' down, 'l' 'k' 'm' 'j' corners, 't' 'u' 'w' 'v' tees, 'n' cross) of a
// frame piece, or 0 for any other byte. That set has single lines only, so a
// double or mixed piece gets the single piece of the same shape.
char cp437LineDrawing(std::uint8_t c);

// A byte as a terminal shows it: its own glyph where the locale can encode
// it (UTF-8 all of them, Latin-1 the accented letters, C only ASCII); else,
// for a frame piece, the terminal's line drawing; else the nearest ASCII.
struct TerminalGlyph {
  char32_t glyph = U' ';  // the glyph or its ASCII stand-in
  char line = '\0';       // non-zero: this line-drawing letter instead of the glyph
  friend bool operator==(const TerminalGlyph&, const TerminalGlyph&) = default;
};
TerminalGlyph terminalGlyph(std::uint8_t c, const std::function<bool(char32_t)>& encodable);

void appendUtf8(std::string& out, char32_t glyph);
// A line of CP437 bytes as UTF-8 text.
std::string utf8FromCp437(std::string_view bytes);

}  // namespace skedola
