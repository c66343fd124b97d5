// The PC keyboard codes the station reads: a plain key is its character
// code; an extended key comes as 0 and then its scan code. The terminal's
// input decoder produces them, the station's commands dispatch on them.
#pragma once

#include <cstdint>

namespace skedola {

// Plain keys.
constexpr std::uint8_t keyCtrlA = 1, keyBackspace = 8, keyTab = 9, keyEnter = 13, keyCtrlS = 19,
                       keyCtrlT = 20, keyEsc = 27;

// Scan codes of extended keys.
constexpr std::uint8_t scanAltT = 20, scanAltS = 31, scanAltD = 32, scanAltH = 35, scanAltX = 45,
                       scanAltB = 48, scanAltM = 50;
constexpr std::uint8_t scanF1 = 59, scanF8 = 66, scanF9 = 67, scanF10 = 68;
constexpr std::uint8_t scanHome = 71, scanUp = 72, scanLeft = 75, scanRight = 77, scanEnd = 79, scanDown = 80,
                       scanDel = 83;
constexpr std::uint8_t scanCtrlF9 = 102;
constexpr std::uint8_t scanAlt1 = 120, scanAlt4 = 123, scanAlt5 = 124, scanAlt8 = 127, scanAlt9 = 128;

// The scan code of Fn (1..10) and of Alt-n (n = 1..9).
constexpr std::uint8_t scanF(int n) { return static_cast<std::uint8_t>(scanF1 + n - 1); }
constexpr std::uint8_t scanAlt(int n) { return static_cast<std::uint8_t>(scanAlt1 + n - 1); }

}  // namespace skedola
