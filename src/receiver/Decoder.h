// The character decoder: a corrected pattern to its text.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ShortString.h"

namespace skedola {

struct DecoderEntry {
  std::uint32_t value;    // corrected pattern, first sample in bit 0
  std::string_view text;  // code page 437
};

// The sign shown for a pattern that is in neither table (CP437 176).
constexpr std::string_view unknownPatternText = "\xB0";

// Sets `text` to the letter, figure, sign or procedural signal of `mask`:
// empty for no mark at all, "\xB0" for a pattern that is not known.
void decodePattern(std::uint32_t mask, ShortString<6>& text);

// `mask` is itself an entry of the tables, not only a longer pattern whose
// first 16 positions happen to match one.
bool isTablePattern(std::uint32_t mask);

}  // namespace skedola
