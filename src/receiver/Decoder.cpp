// Exact lookup: the noise correction has already made every dot and gap one
// sample and every dash three, so a pattern has one value only.
#include "receiver/Decoder.h"

#include <array>

namespace skedola {

namespace {

// Matched against the low 16 bits of the mask. Every pattern here is at most
// 15 positions long. "9" is the four-dash pattern; the real nine (----.) is
// too long for 16 bits and is found in table B.
constexpr auto tableA = std::to_array<DecoderEntry>({
    {0x1D, "A"},       // .-
    {0x157, "B"},      // -...
    {0x5D7, "C"},      // -.-.
    {0x57, "D"},       // -..
    {0x1, "E"},        // .
    {0x175, "F"},      // ..-.
    {0x177, "G"},      // --.
    {0x55, "H"},       // ....
    {0x5, "I"},        // ..
    {0x1DDD, "J"},     // .---
    {0x1D7, "K"},      // -.-
    {0x15D, "L"},      // .-..
    {0x77, "M"},       // --
    {0x17, "N"},       // -.
    {0x777, "O"},      // ---
    {0x5DD, "P"},      // .--.
    {0x1D77, "Q"},     // --.-
    {0x5D, "R"},       // .-.
    {0x15, "S"},       // ...
    {0x7, "T"},        // -
    {0x75, "U"},       // ..-
    {0x1D5, "V"},      // ...-
    {0x1DD, "W"},      // .--
    {0x757, "X"},      // -..-
    {0x1DD7, "Y"},     // -.--
    {0x577, "Z"},      // --..
    {0x7777, "9"},     // ----
    {0x5777, "8"},     // ---..
    {0x1577, "7"},     // --...
    {0x557, "6"},      // -....
    {0x155, "5"},      // .....
    {0x755, "4"},      // ....-
    {0x1DD5, "3"},     // ...--
    {0x7775, "2"},     // ..---
    {0x1757, "/"},     // -..-.
    {0x5775, "?"},     // ..--..
    {0x1D57, " = "},   // -...-
    {0x7557, " - "},   // -....-
    {0x175D, " AR"},   // .-.-.
    {0x75D5, " SK"},   // ...-.-
    {0x5DD7, " KN"},   // -.--.
    {0x55D, " AS"},    // .-...
    {0x5D5, " \xFB"},  // ...-.  understood, CP437 251
});
static_assert(tableA.size() == 43);

// Matched against the whole mask, after table A, so it overrides what the
// low 16 bits of these longer patterns gave.
constexpr auto tableB = std::to_array<DecoderEntry>({
    {0x77777, "0"},    // -----
    {0x1DDDD, "1"},    // .----
    {0x17777, "9"},    // ----.
    {0x77577, ","},    // --..--
    {0x75D57, " BK"},  // -...-.-
    {0x1D75D, "."},    // .-.-.-
});
static_assert(tableB.size() == 6);

template <std::size_t N>
constexpr bool distinctValues(const std::array<DecoderEntry, N>& table) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (table[i].value == table[j].value) return false;
  return true;
}
static_assert(distinctValues(tableA) && distinctValues(tableB));

template <std::size_t N>
const DecoderEntry* find(const std::array<DecoderEntry, N>& table, std::uint32_t value) {
  for (const DecoderEntry& entry : table)
    if (entry.value == value) return &entry;
  return nullptr;
}

}  // namespace

void decodePattern(std::uint32_t mask, ShortString<6>& text) {
  const std::uint32_t low = mask & 0xFFFF;
  if (low == 0) {
    text.clear();
  } else if (const DecoderEntry* entry = find(tableA, low)) {
    text = entry->text;
  } else {
    text = unknownPatternText;
  }
  if (const DecoderEntry* entry = find(tableB, mask)) text = entry->text;
}

bool isTablePattern(std::uint32_t mask) {
  return find(tableB, mask) != nullptr || (mask <= 0xFFFF && find(tableA, mask) != nullptr);
}

}  // namespace skedola
