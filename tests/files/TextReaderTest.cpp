// Lines as the station's text files are read: any of the three line ends,
// Ctrl-Z as the end of the text, long lines cut without losing the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/TextFile.h"

namespace skedola {
namespace {

// Gathers lines until atEnd(), so a line end at the very end of the text adds no empty line:
// "AB\r\nCD\r\n" gives two entries. Each line is cut to its first keep characters.
std::vector<std::string> lines(std::string_view text, std::size_t keep = 255) {
  std::vector<std::string> out;
  TextReader reader(text);
  while (!reader.atEnd()) out.emplace_back(reader.readLine(keep));
  return out;
}

using Lines = std::vector<std::string>;

struct Case {
  const char* what;
  std::string text;
  Lines expected;
};

// In the empty-lines case, CR LF and LF each end an empty line, the next CR ends "X", and the last
// CR LF ends one more empty line, four in all.
TEST(TextReader, LineEndsAndTheEndOfTheText) {
  // Literals are split after \x1A because a following A, B, C or D would be read as part of the
  // hex number. The text with a NUL needs its length given, or it would stop there.
  const std::vector<Case> cases = {
      {"CR LF", "AB\r\nCD\r\n", {"AB", "CD"}},
      {"LF alone", "AB\nCD\n", {"AB", "CD"}},
      {"CR alone", "AB\rCD\r", {"AB", "CD"}},
      {"mixed ends", "A\r\nB\nC\rD", {"A", "B", "C", "D"}},
      {"no final line end", "AB\r\nCD", {"AB", "CD"}},
      {"empty lines kept", "\r\n\nX\r\r\n", {"", "", "X", ""}},
      {"LF CR is two ends", "A\n\rB", {"A", "", "B"}},
      {"empty text", "", {}},
      {"Ctrl-Z ends the text",
       "AB\r\nC\x1A"
       "D\r\nEF\r\n",
       {"AB", "C"}},
      {"Ctrl-Z first",
       "\x1A"
       "AB\r\n",
       {}},
      {"NUL is an ordinary character", std::string("A\0B\r\n", 5), {std::string("A\0B", 3)}},
      {"bytes above 127 kept", "\xC3\xA9\xFF\r\n", {"\xC3\xA9\xFF"}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.text), c.expected) << c.what;
}

TEST(TextReader, LongLineCountsOnlyItsFirstCharactersAndTheNextLineFollows) {
  std::string huge(10 * 1024 * 1024, 'X');
  huge.replace(0, 3, "ABC");
  EXPECT_EQ(lines(huge + "\r\nNEXT\r\n", 45), (Lines{"ABC" + std::string(42, 'X'), "NEXT"}));
  // The six characters past the limit are dropped, not returned as a second line.
  EXPECT_EQ(lines("0123456789\n", 4), (Lines{"0123"}));
}

TEST(TextReader, PastTheEndGivesAnEmptyLine) {
  TextReader reader("");
  EXPECT_TRUE(reader.atEnd());
  // The result looks like an empty line, so only atEnd() tells the two apart.
  EXPECT_EQ(reader.readLine(45), "");
}

TEST(FileNames, OnlyPlainNamesOfTheCurrentDirectory) {
  struct Name {
    std::string name;
    // Listable asks for more than local: here at most 12 characters, and no CR, LF or Ctrl-Z, the
    // characters at which TextReader ends a line or the text.
    bool local, listable;
  };
  const std::vector<Name> names = {
      {"QSO.MAC", true, true},
      {"contest.buf", true, true},
      {"MY FILE.BUF", true, true},
      {"\xC3\xA9t\xC3\xA9.MAC", true, true},
      {"ABCDEFGH.MAC", true, true},
      {"ABCDEFGHI.MAC", true, false},  // 13 characters
      {"../QSO.MAC", false, false},
      {"/etc/passwd", false, false},
      {"DIR\\QSO.MAC", false, false},
      {std::string("A\0.MAC", 6), false, false},
      {"A\nB.MAC", true, false},
      {"A\rB.MAC", true, false},
      {"A\x1A"
       "B.MAC",
       true, false},
      {"", false, false},
  };
  for (const Name& n : names) {
    EXPECT_EQ(isLocalFileName(n.name), n.local) << n.name;
    EXPECT_EQ(isListableFileName(n.name), n.listable) << n.name;
  }
}

}  // namespace
}  // namespace skedola
