// Call signs in decoded text: what the skimmer shows as the last call heard
// on a channel.
#pragma once

#include <string>
#include <string_view>

namespace skedola {

// Whether a word reads as an amateur call sign: 3..10 letters, figures and
// strokes, with a figure after at least one letter or figure, ending in a
// letter or figure, and not a word of the usual texts (5NN, 599, TU...).
bool looksLikeCall(std::string_view word);

// The last word of `text` that looksLikeCall, or empty.
std::string lastCall(std::string_view text);

}  // namespace skedola
