/*
 * Runs wrapText over a table of texts and widths and compares the lines it returns.
 */
#include <gtest/gtest.h>

#include "platform/linux/Terminal.h"

namespace skedola {
namespace {

TEST(TerminalTextTest, ANoticeWrapsBetweenWordsAndCutsOnlyAWordWiderThanTheLine) {
  struct Case {
    const char* text;
    int width;
    std::vector<std::string> lines;
  };
  // At width 4, SKEDOLA is cut into SKED and OLA, and no part of the next word is used to fill up
  // OLA's line.
  const std::vector<Case> cases = {
      {"needs a terminal of 80x25", 80, {"needs a terminal of 80x25"}},
      {"needs a terminal of 80x25", 10, {"needs a", "terminal", "of 80x25"}},
      {"needs a terminal", 8, {"needs a", "terminal"}},  // a word exactly as wide as the line
      {"SKEDOLA needs", 4, {"SKED", "OLA", "need", "s"}},
      {"  two   blanks ", 20, {"two blanks"}},
      {"x", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapText(c.text, c.width), c.lines) << c.text << " in " << c.width;
}

}  // namespace
}  // namespace skedola
