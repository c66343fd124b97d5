#include <gtest/gtest.h>

#include <string>

#include "receiver/Decoder.h"

namespace skedola {
namespace {

// The corrected mask of a keyed pattern: a dot is one sample, a dash three,
// one space between two elements, the first sample in bit 0.
std::uint32_t maskOf(std::string_view pattern) {
  std::uint32_t mask = 0;
  int bit = 0;
  for (char element : pattern) {
    const int length = element == '-' ? 3 : 1;
    for (int i = 0; i < length; ++i) mask |= std::uint32_t{1} << bit++;
    ++bit;
  }
  return mask;
}

std::string decode(std::uint32_t mask) {
  ShortString<6> text = "junk";
  decodePattern(mask, text);
  return text.str();
}

TEST(DecoderTest, EverySignDecodesFromItsKeyedPattern) {
  struct Row {
    const char* pattern;
    const char* text;
  };
  const Row rows[] = {
      {".-", "A"},
      {"-...", "B"},
      {"-.-.", "C"},
      {"-..", "D"},
      {".", "E"},
      {"..-.", "F"},
      {"--.", "G"},
      {"....", "H"},
      {"..", "I"},
      {".---", "J"},
      {"-.-", "K"},
      {".-..", "L"},
      {"--", "M"},
      {"-.", "N"},
      {"---", "O"},
      {".--.", "P"},
      {"--.-", "Q"},
      {".-.", "R"},
      {"...", "S"},
      {"-", "T"},
      {"..-", "U"},
      {"...-", "V"},
      {".--", "W"},
      {"-..-", "X"},
      {"-.--", "Y"},
      {"--..", "Z"},
      {"----", "9"},
      {"---..", "8"},
      {"--...", "7"},
      {"-....", "6"},
      {".....", "5"},
      {"....-", "4"},
      {"...--", "3"},
      {"..---", "2"},
      {"-..-.", "/"},
      {"..--..", "?"},
      {"-...-", " = "},
      {"-....-", " - "},
      {".-.-.", " AR"},
      {"...-.-", " SK"},
      {"-.--.", " KN"},
      {".-...", " AS"},
      {"...-.", " \xFB"},
      // The patterns longer than 16 positions, from the second table.
      {"-----", "0"},
      {".----", "1"},
      {"----.", "9"},
      {"--..--", ","},
      {"-...-.-", " BK"},
      {".-.-.-", "."},
  };
  static_assert(std::size(rows) == 49);
  for (const Row& row : rows) EXPECT_EQ(decode(maskOf(row.pattern)), row.text) << row.pattern;
}

TEST(DecoderTest, PatternsOutsideTheTablesAndLongPatternsByTheirLowBits) {
  struct Case {
    std::uint32_t mask;
    const char* text;
  };
  const Case cases[] = {
      {0, ""},
      {0x1D, "A"},
      {0x7777, "9"},
      {0x17777, "9"},
      {0x77777, "0"},
      {0x15777, "8"},     // ---... keeps the 8 of its low 16 bits
      {0x75DD7, " KN"},   // -.--.- likewise
      {0x5DDDD, "\xB0"},  // .----.
      {0x5555, "\xB0"},   // eight dots
      {0x75D57, " BK"},
      {0x57777, "9"},  // low bits ----, high bits neither 1 nor 7
      {0x10000, ""},   // nothing in the low 16 bits
      {maskOf("..-.."), "\xB0"},
      {maskOf(".--.-."), "\xB0"},
      {maskOf("-.-.-"), "\xB0"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.mask), c.text) << std::hex << c.mask;
}

}  // namespace
}  // namespace skedola
