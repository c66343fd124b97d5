// Call signs in a transmission's decoded text, and which of them is the
// sender's: the station keying on that frequency, not the one it works.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skedola {

// Whether a word (upper case) is a call sign of the ITU form: a prefix of
// letters with at most one figure (not beginning with 0 or 1), a figure, a suffix of one to four letters;
// with a country prefix before a stroke (OK/DL1ABC) and /P, /M, /MM, /AM,
// /QRP, /A or a call area figure after one. Figures alone, Q-codes and the
// words and abbreviations of the usual texts (5NN, TU, TEST, RST...) are none.
bool isCallSign(std::string_view word);

// A sender's call heard in a transmission: `cq` when it came with a call for
// anyone (CQ ..., CQ TEST ..., TEST ... DE, CALL TEST).
struct HeardCall {
  std::string call;
  bool cq = false;
};

// Every sender's call of `text`, in the order sent, one entry per time it
// stands there: the call after CQ, TEST or DE, the call before TEST, or a
// call sent alone (the answer to a CQ: one call, perhaps repeated, and
// nothing else but a few short words). A call in an exchange ("DL1ABC 5NN
// 14") is the other station's and is left out.
std::vector<HeardCall> findSenders(std::string_view text);

// The words of `text`: upper case, split on anything but letters, figures,
// strokes and the question mark.
std::vector<std::string> wordsOf(std::string_view text);

// Whether two calls differ by one character: one changed, added or left out.
bool oneCharacterApart(std::string_view a, std::string_view b);

}  // namespace skedola
