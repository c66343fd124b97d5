#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <set>

#include "platform/Cp437.h"
#include "platform/linux/Render.h"

namespace skedola {
namespace {

TEST(Cp437Test, EveryByteHasAPrintableGlyphOfItsOwn) {
  // A set drops duplicates, so if two bytes from 0x80 up shared a glyph the size would fall below
  // 128. The lower half is left out because unicodeToCp437 is not expected to give back its
  // control-code glyphs.
  std::set<char32_t> upper;
  for (int c = 0; c < 256; ++c) {
    char32_t g = cp437ToUnicode(static_cast<std::uint8_t>(c));
    EXPECT_GE(g, U' ') << "byte " << c;                       // no C0 control
    EXPECT_NE(g, U'\x7F') << "byte " << c;                    // no DEL
    EXPECT_FALSE(g >= 0x80 && g < 0xA0) << "byte " << c;      // no C1 control
    EXPECT_FALSE(g >= 0xD800 && g < 0xE000) << "byte " << c;  // no surrogate
    if (c >= 0x80) upper.insert(g);
  }
  EXPECT_EQ(upper.size(), 128u);  // typed glyphs map back unambiguously
}

TEST(Cp437Test, GlyphsTheStationDrawsWith) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  for (auto [byte, glyph] : {Case{0x00, U' '}, Case{0x01, U'☺'}, Case{0x07, U'•'}, Case{0x18, U'↑'},
                             Case{0x19, U'↓'}, Case{0x1A, U'→'}, Case{0x1B, U'←'}, Case{0x7F, U'⌂'},
                             Case{0xB0, U'░'}, Case{0xB3, U'│'}, Case{0xC4, U'─'}, Case{0xC9, U'╔'},
                             Case{0xDA, U'┌'}, Case{0xFB, U'√'}, Case{0xFE, U'■'}, Case{0x82, U'é'}})
    EXPECT_EQ(cp437ToUnicode(byte), glyph) << int(byte);
}

TEST(Cp437Test, TypedGlyphsAboveAsciiMapBack) {
  for (int c = 0x80; c < 256; ++c) EXPECT_EQ(unicodeToCp437(cp437Glyphs[c]), c);
  EXPECT_FALSE(unicodeToCp437(U'☺'));  // control-code glyphs are not typed characters
  EXPECT_FALSE(unicodeToCp437(U'€'));
}

TEST(Cp437Test, Utf8AndAsciiForms) {
  // Byte 0x01 is written out as its glyph here although the same glyph is refused on the way back
  // in. Each byte from 0x80 up, and 0x01, becomes a three-byte UTF-8 sequence, while A stays one
  // byte.
  EXPECT_EQ(utf8FromCp437("A\xC4\xFB\x01"), "A\u2500\u221A\u263A");
  for (int c = 0; c < 256; ++c) {
    char a = cp437ToAscii(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << c;
  }
  EXPECT_EQ(cp437ToAscii(0xC4), '-');
  EXPECT_EQ(cp437ToAscii(0xDA), '+');
}

TEST(Cp437Test, AsciiStandInsAreTheNearestSign) {
  struct Case {
    std::uint8_t byte;
    char ascii;
  };
  // The station's own signs first: mark, unknown pattern, speed arrows, "understood".
  for (auto [byte, ascii] :
       {Case{0xFE, '#'}, Case{0xB0, '#'}, Case{0x18, '^'}, Case{0x19, 'v'}, Case{0x1A, '>'}, Case{0x1B, '<'},
        Case{0xFB, 'v'}, Case{0xC4, '-'}, Case{0xB3, '|'}, Case{0xCD, '='}, Case{0xBA, '|'}, Case{0xC9, '+'},
        Case{0xDA, '+'}, Case{0x82, 'e'}, Case{0x8E, 'A'}, Case{0x9A, 'U'}, Case{0xA4, 'n'}, Case{0xE1, 'B'},
        Case{0xF8, 'o'}, Case{0xFF, ' '}, Case{0x00, ' '}, Case{'A', 'A'},  Case{'~', '~'}})
    EXPECT_EQ(cp437ToAscii(byte), ascii) << int(byte);
  // A letter stays a letter, so a call or a name can still be read.
  for (int c = 0x80; c < 0xB0; ++c) {
    char32_t g = cp437Glyphs[c];
    // The range from À to ÿ is U+00C0 to U+00FF and holds two signs that are not letters, × and ÷,
    // hence the exclusions. ƒ is U+0192, outside the range, and has to be named by itself.
    bool letter = (g >= U'À' && g <= U'ÿ' && g != U'×' && g != U'÷') || g == U'ƒ';
    if (letter) {
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(cp437ToAscii(c)))) << c;
    }
  }
}

TEST(Cp437Test, FramePiecesBecomeTheLineDrawingPieceOfTheSameShape) {
  // The single pieces and their letters in the VT100 set.
  const std::u32string single = U"┌┐└┘├┤┬┴┼─│";
  // The two strings run in parallel: the piece at index i must give the letter at index i, so ┌
  // gives l and │ gives x. Reordering one means reordering the other.
  const std::string letters = "lkmjtuwvnqx";
  for (std::size_t i = 0; i < single.size(); ++i)
    EXPECT_EQ(cp437LineDrawing(*unicodeToCp437(single[i])), letters[i]) << i;
  // Every double or mixed piece: the single piece with the same arms.
  struct Shape {
    const char32_t* pieces;
    char32_t as;
  };
  for (auto [pieces, as] :
       {Shape{U"╔╒╓", U'┌'}, Shape{U"╗╕╖", U'┐'}, Shape{U"╚╘╙", U'└'}, Shape{U"╝╛╜", U'┘'},
        Shape{U"╠╞╟", U'├'}, Shape{U"╣╡╢", U'┤'}, Shape{U"╦╤╥", U'┬'}, Shape{U"╩╧╨", U'┴'},
        Shape{U"╬╪╫", U'┼'}, Shape{U"═", U'─'}, Shape{U"║", U'│'}})
    for (const char32_t* p = pieces; *p; ++p)
      EXPECT_EQ(cp437LineDrawing(*unicodeToCp437(*p)), cp437LineDrawing(*unicodeToCp437(as)))
          << static_cast<std::uint32_t>(*p);
  // A result of 0 means the byte is no line-drawing piece. The checks above cover 11 single pieces
  // and 29 double or mixed ones (nine groups of three, then ═ and ║), which makes the 40 expected
  // here. A 41st would be a byte wrongly sent as a line.
  int pieces = 0;
  for (int c = 0; c < 256; ++c) pieces += cp437LineDrawing(static_cast<std::uint8_t>(c)) != 0;
  EXPECT_EQ(pieces, 40);  // 0xB3..0xDA and nothing else: no shade, no block
}

TEST(Cp437Test, TheLocaleDecidesWhatTheTerminalIsSent) {
  const auto utf8 = [](char32_t) { return true; };
  const auto latin1 = [](char32_t g) { return g < 0x100; };
  const auto ascii = [](char32_t g) { return g < 0x80; };
  struct Case {
    // Used just to label a failure; no locale is set. What the terminal can show is decided by the
    // encodable predicate beside it.
    const char* locale;
    std::function<bool(char32_t)> encodable;
    std::uint8_t byte;
    // The glyph to send, then the VT100 letter of the line piece, or 0. For 0xC4 under Latin-1, ─
    // is U+2500 and fails g < 0x100, so '-' goes out with the letter q. Under UTF-8 the glyph of
    // 0xC9 is encodable, so the second value is 0 although the byte is a line piece.
    TerminalGlyph shown;
  };
  const std::vector<Case> cases{
      {"UTF-8", utf8, 0xC9, {U'╔', 0}},       {"UTF-8", utf8, 0xFE, {U'■', 0}},
      {"UTF-8", utf8, 0x82, {U'é', 0}},       {"Latin-1", latin1, 0x82, {U'é', 0}},
      {"Latin-1", latin1, 0xC4, {U'-', 'q'}}, {"Latin-1", latin1, 0xFE, {U'#', 0}},
      {"Latin-1", latin1, 0xF8, {U'°', 0}},   {"C", ascii, 0x82, {U'e', 0}},
      {"C", ascii, 0xC9, {U'+', 'l'}},        {"C", ascii, 0xCD, {U'=', 'q'}},
      {"C", ascii, 0xB0, {U'#', 0}},          {"C", ascii, 0xFB, {U'v', 0}},
      {"C", ascii, 0x01, {U'o', 0}},          {"C", ascii, 'K', {U'K', 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terminalGlyph(c.byte, c.encodable), c.shown) << c.locale << " byte " << int(c.byte);
  // Whatever the locale, nothing below a blank and no DEL goes out.
  for (const auto& encodable : {std::function<bool(char32_t)>(utf8), std::function<bool(char32_t)>(ascii)})
    for (int c = 0; c < 256; ++c) {
      TerminalGlyph g = terminalGlyph(static_cast<std::uint8_t>(c), encodable);
      EXPECT_TRUE(g.glyph >= U' ' && g.glyph != U'\x7F' && encodable(g.glyph)) << c;
    }
}

// Starts from a default grid and sets characters alone, leaving attributes as they were. Compared
// with another default grid, the result can therefore differ at the listed cells and nowhere else.
// Cells are given as column, row, character.
CellGrid gridWith(std::initializer_list<std::tuple<int, int, char>> cells) {
  CellGrid g;
  for (auto [col, row, ch] : cells) g.at(col, row).ch = static_cast<std::uint8_t>(ch);
  return g;
}

TEST(RenderChangesTest, SendsOnlyWhatChanged) {
  CellGrid shown;
  EXPECT_TRUE(renderChanges(shown, shown).empty());

  struct Case {
    const char* what;
    CellGrid next;
    // Runs are written row, column, length, the reverse order of gridWith: the cell {10, 2, 'A'}
    // is expected as the run {2, 10, 1}.
    std::vector<ChangedRun> runs;
  };
  CellGrid attrOnly;
  attrOnly.at(5, 3).attr = 0x8C;
  CellGrid corner;
  corner.at(79, 24).ch = 'Z';
  // The bridging limit lies between the two gap cases. Changes in columns 0 and 4 have three
  // unchanged cells between them and become one run of 5; columns 0 and 5 have four between them
  // and give two runs of 1.
  const std::vector<Case> cases{
      {"one cell", gridWith({{10, 2, 'A'}}), {{2, 10, 1}}},
      {"attribute only", attrOnly, {{3, 5, 1}}},
      {"neighbours join", gridWith({{0, 0, 'A'}, {1, 0, 'B'}, {2, 0, 'C'}}), {{0, 0, 3}}},
      {"a short gap is bridged", gridWith({{0, 0, 'A'}, {4, 0, 'B'}}), {{0, 0, 5}}},
      {"a long gap splits", gridWith({{0, 0, 'A'}, {5, 0, 'B'}}), {{0, 0, 1}, {0, 5, 1}}},
      {"runs never cross rows", gridWith({{79, 0, 'A'}, {0, 1, 'B'}}), {{0, 79, 1}, {1, 0, 1}}},
      {"the last cell", corner, {{24, 79, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(renderChanges(shown, c.next), c.runs) << c.what;
}

TEST(RenderChangesTest, ApplyingTheRunsReproducesTheNextGrid) {
  CellGrid shown, next;
  // The periods 7, 11 and 13 share no factor, so changed characters and changed attributes fall at
  // shifting distances and produce many run shapes. Some cells keep their character by chance: at
  // i = 66 both grids hold 'd', since 66 % 7 is 3.
  for (int i = 0; i < screenColumns * screenRows; ++i) {
    shown.cells[i].ch = static_cast<std::uint8_t>('a' + i % 7);
    next.cells[i].ch = static_cast<std::uint8_t>('a' + (i % 11 == 0 ? 3 : i % 7));
    next.cells[i].attr = static_cast<std::uint8_t>(i % 13 == 0 ? 0x1F : 7);
  }
  // Drawing starts from the old grid and copies just the cells inside the runs, so a changed cell
  // that renderChanges missed would keep its old value and fail the comparison.
  CellGrid drawn = shown;
  for (const ChangedRun& r : renderChanges(shown, next))
    for (int col = r.col; col < r.col + r.length; ++col) drawn.at(col, r.row) = next.at(col, r.row);
  EXPECT_EQ(drawn, next);
}

TEST(RenderStyleTest, PcColoursBecomeTheTerminalsColours) {
  // PC blue is ANSI 4, PC red ANSI 1, brown ANSI 3 (yellow).
  EXPECT_EQ(ansiColour(1), 4);
  EXPECT_EQ(ansiColour(4), 1);
  EXPECT_EQ(ansiColour(6), 3);
  EXPECT_EQ(styleFor(0x07, 16).pair, 0);  // light grey on black is the default pair

  for (int colours : {16, 8}) {
    std::set<int> pairs;
    for (int attr = 0; attr < 256; ++attr) {
      TermStyle s = styleFor(static_cast<std::uint8_t>(attr), colours);
      // An attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink
      // in bit 7. For example, 0x8C is foreground 12 on background 0, blinking.
      int pcFg = attr & 15, pcBg = (attr >> 4) & 7;
      EXPECT_EQ(s.blink, (attr & 0x80) != 0);
      EXPECT_LT(s.pair, pairsNeeded(colours));
      int fg = 0, bg = 0;
      // Pair 0 is taken as light grey on black without asking pairColours; the other pairs must be
      // known to it.
      if (s.pair == 0) {
        fg = 7;  // the pair set up as light grey on black
        bg = 0;
      } else {
        ASSERT_TRUE(pairColours(s.pair, colours, fg, bg)) << attr;
      }
      EXPECT_EQ(bg, ansiColour(pcBg)) << attr;
      // With 16 colours brightness is part of the colour number, as an offset of 8. With 8 colours
      // it moves to the bold flag, and foregrounds 4 and 12 must give the same colour number.
      if (colours == 16) {
        EXPECT_EQ(fg, ansiColour(pcFg) + (pcFg >= 8 ? 8 : 0)) << attr;
        EXPECT_FALSE(s.bold);
      } else {
        EXPECT_EQ(fg, ansiColour(pcFg)) << attr;
        EXPECT_EQ(s.bold, pcFg >= 8) << attr;
      }
      pairs.insert(s.pair);
    }
    // Blink needs no pair of its own, so the 256 attributes come down to 16 × 8 = 128
    // combinations, or 8 × 8 = 64 when bold carries the brightness.
    EXPECT_EQ(static_cast<int>(pairs.size()), pairsNeeded(colours));  // one pair per colour combination
  }
  // With no colours at all, foreground 15 on background 1 has to be told apart by reverse and
  // bold.
  TermStyle mono = styleFor(0x1F, 0);
  EXPECT_TRUE(mono.reverse);
  EXPECT_TRUE(mono.bold);
}

TEST(ScreenLinesTest, PrintsTheNonBlankRowsTrimmed) {
  CellGrid g;
  const char* farewell = "73 de Vek - QZ9QZ!";
  for (int i = 0; farewell[i]; ++i) g.at(i, 0).ch = static_cast<std::uint8_t>(farewell[i]);
  g.at(3, 5).ch = 0xC4;
  g.at(10, 7).ch = 0;  // a NUL cell is as blank as a space
  // Blank rows 1 to 4 leave no empty lines behind, and row 7 with its NUL adds none. The three
  // blanks before the line in row 5 stay, as only the right end is trimmed.
  EXPECT_EQ(screenLines(g, true), "73 de Vek - QZ9QZ!\n   \u2500\n");
  EXPECT_EQ(screenLines(g, false), "73 de Vek - QZ9QZ!\n   -\n");
  EXPECT_EQ(screenLines(CellGrid{}, true), "");
}

}  // namespace
}  // namespace skedola
