// Reading the console back as an operator sees it.
#pragma once

#include <string>

#include "platform/Console.h"

namespace skedola::test {

// Row text of screen row `row` (1-based), columns from..to (1-based,
// inclusive), as CP437 bytes.
std::string rowText(int row, int from = 1, int to = screenColumns);
// Character and attribute at screen column/row (1-based).
unsigned char charAt(int col, int row);
unsigned char attrAt(int col, int row);
// The whole screen, rows joined with '\n'.
std::string screenText();

}  // namespace skedola::test
