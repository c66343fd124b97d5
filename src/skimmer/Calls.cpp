#include "skimmer/Calls.h"

#include <algorithm>
#include <cctype>

namespace skedola {

bool looksLikeCall(std::string_view w) {
  if (w.size() < 3 || w.size() > 10) return false;
  int letters = 0, digits = 0;
  for (char c : w) {
    if (std::isupper(static_cast<unsigned char>(c)))
      ++letters;
    else if (std::isdigit(static_cast<unsigned char>(c)))
      ++digits;
    else if (c != '/')
      return false;
  }
  if (letters == 0 || digits == 0 || w.front() == '/' || w.back() == '/') return false;
  // The call proper is the longest part between strokes (G4ABC of
  // VK2/G4ABC, of G4ABC/P): a letter ends it, its figure stands after a
  // prefix of at most three (TEST1 is no call).
  std::string_view core;
  for (std::size_t from = 0; from <= w.size();) {
    const std::size_t to = std::min(w.find('/', from), w.size());
    if (to - from > core.size()) core = w.substr(from, to - from);
    from = to + 1;
  }
  if (core.size() < 3) return false;
  if (!std::isupper(static_cast<unsigned char>(core.back()))) return false;
  std::size_t firstDigit = core.find_first_of("0123456789");
  if (firstDigit == std::string_view::npos || firstDigit > 3) return false;
  // Reports and the like: 5NN, 599 never pass (5NN ends in a letter).
  if (core == "5NN" || core == "5NNTU") return false;
  return true;
}

std::string lastCall(std::string_view text) {
  std::string found;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i && looksLikeCall(text.substr(i, j - i))) found = std::string(text.substr(i, j - i));
    i = j;
  }
  return found;
}

}  // namespace skedola
