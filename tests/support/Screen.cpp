/*
 * Translates the 1-based screen positions of tests into the console's 0-based cells.
 */
#include "support/Screen.h"

namespace skedola::test {

std::string rowText(int row, int from, int to) {
  std::string out;
  // An empty range, with `from` beyond `to`, gives an empty string.
  for (int c = from; c <= to; ++c) out.push_back(static_cast<char>(console().cell(c - 1, row - 1).ch));
  return out;
}
unsigned char charAt(int col, int row) { return console().cell(col - 1, row - 1).ch; }
unsigned char attrAt(int col, int row) { return console().cell(col - 1, row - 1).attr; }
std::string screenText() {
  std::string out;
  // The last row ends in a newline too.
  for (int r = 1; r <= screenRows; ++r) {
    out += rowText(r);
    out.push_back('\n');
  }
  return out;
}

}  // namespace skedola::test
