// Character sequences and the send dispatcher run from the tick.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/ShortString.h"

namespace skedola {

enum class Step : std::uint8_t { Dot, Dash, ElementGap, LetterGap };

// A sendable character by its Morse pattern: '.' dot, '-' dash, and ' ' for
// a letter gap inside the sequence (the two letters of Ctrl-T).
struct CharacterPattern {
  char code;
  std::string_view pattern;
};
constexpr auto characterPatterns = std::to_array<CharacterPattern>({
    {'A', ".-"},        {'B', "-..."},     {'C', "-.-."},   {'D', "-.."},    {'E', "."},
    {'F', "..-."},      {'G', "--."},      {'H', "...."},   {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},       {'L', ".-.."},     {'M', "--"},     {'N', "-."},     {'O', "---"},
    {'P', ".--."},      {'Q', "--.-"},     {'R', ".-."},    {'S', "..."},    {'T', "-"},
    {'U', "..-"},       {'V', "...-"},     {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},      {'0', "-----"},    {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
    {'4', "....-"},     {'5', "....."},    {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
    {'9', "----."},     {'.', ".-.-.-"},   {',', "--..--"}, {'?', "..--.."}, {'/', "-..-."},
    {'=', "-...-"},     {'\x01', ".-.-."},  // Ctrl-A: AR as one sign
    {'\x09', "...-."},                      // TAB: understood
    {'\x13', "...-.-"},                     // Ctrl-S: SK as one sign
    {'\x14', "- ..-"},                      // Ctrl-T: T, a letter gap, U
    {' ', ""},                              // only the letter gap
});
static_assert(characterPatterns.size() == 46);

constexpr std::size_t maxSteps = 12;  // the longest of the character table
struct StepSequence {
  // Room for BK, the longest sign of network text (seven elements).
  std::array<Step, 14> steps{};
  std::uint8_t length = 0;  // 0: no sequence, the character is not sent
};

// Elements separated by element gaps, a ' ' standing for a letter gap in
// place of one, and a letter gap at the end.
constexpr StepSequence buildSteps(std::string_view pattern) {
  StepSequence seq;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == ' ') continue;
    seq.steps[seq.length++] = pattern[i] == '.' ? Step::Dot : Step::Dash;
    bool last = i + 1 == pattern.size();
    bool letterGap = !last && pattern[i + 1] == ' ';
    if (!last) seq.steps[seq.length++] = letterGap ? Step::LetterGap : Step::ElementGap;
  }
  seq.steps[seq.length++] = Step::LetterGap;
  return seq;
}

// characterSteps by character code (7 bits); codes without a row are empty.
constexpr auto characterSteps = [] {
  std::array<StepSequence, 128> table{};
  for (const auto& row : characterPatterns)
    table[static_cast<unsigned char>(row.code)] = buildSteps(row.pattern);
  return table;
}();
static_assert(characterSteps['A'].length == 4 && characterSteps[' '].length == 1);
static_assert(characterSteps['\x14'].length == 8 && characterSteps['.'].length == maxSteps);

// Macro keys after '%', compared as stored: the slot of macros they insert,
// 0 for the greeting.
struct MacroKey {
  char key;
  std::uint8_t slot;
};
constexpr auto macroKeys = std::to_array<MacroKey>({
    {'0', 1},
    {'1', 2},
    {'2', 3},
    {'3', 4},
    {'4', 5},
    {'5', 6},
    {'6', 7},
    {'7', 8},
    {'8', 9},
    {'9', 10},
    {'A', 11},
    {'B', 12},
    {'C', 13},
    {'D', 14},
    {'E', 15},
    {'F', 0},
});

void sendTick();
ShortString<2> timeGreeting();

// The front character is in a dot or dash that has keyed at least one tick:
// the key is down.
bool inElement();
// The ticks ahead in which the front step of the queue only counts (a dot,
// dash or gap begun and not at its last tick): none keys or drops anything.
std::uint32_t quietStepTicks();
// A tick while sending pauses (keyboard help, a notice): a dot or dash
// begun is keyed to its natural end, so that it goes on air whole; nothing
// new begins.
void endElement();
// The machine holds the lines down (the program is stopped): the key goes
// up at once, and a dot or dash cut off is keyed again from its beginning
// when sending goes on, never as the fragment that was left of it.
void interruptElement();

}  // namespace skedola
