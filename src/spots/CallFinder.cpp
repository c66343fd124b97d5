#include "spots/CallFinder.h"

#include <algorithm>
#include <array>

namespace skedola {

namespace {

bool letter(char c) { return c >= 'A' && c <= 'Z'; }
bool figure(char c) { return c >= '0' && c <= '9'; }

// Words of the usual texts; none is a call, and between markers they do not
// end a call for anyone.
constexpr std::array<std::string_view, 44> usualWords = {
    "CQ", "DE", "TEST", "DX",  "K",   "KN",  "AR", "SK",  "BK",   "PSE", "QRZ", "QRZ?", "?",  "TU", "TNX",
    "R",  "RR", "5NN",  "599", "ENN", "RST", "UR", "QTH", "NAME", "OP",  "HR",  "ES",   "GM", "GA", "GE",
    "GL", "73", "88",   "FB",  "OM",  "YL",  "NR", "QSL", "QRL",  "QRP", "QRO", "AGN",  "NA", "EU"};
// Words that may stand between a marker (CQ, TEST, DE) and its call, or
// around a call sent alone.
constexpr std::array<std::string_view, 16> fillers = {"CQ",  "DE", "TEST", "DX", "K",  "KN", "AR", "BK",
                                                      "PSE", "?",  "QRZ?", "NA", "EU", "AS", "AF", "SA"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// A prefix, a figure, a suffix of one to four letters. The prefix is a
// letter or two, a figure and a letter or two, or a letter and a figure; no
// series begins with 0 or 1. (A Q-code has no figure: QC2IMR, made up for the
// tests, reads as a call.)
bool isBaseCall(std::string_view w) {
  std::size_t n = w.size();
  std::size_t suffix = 0;
  while (suffix < n && letter(w[n - 1 - suffix])) ++suffix;
  if (suffix < 1 || suffix > 4 || suffix + 2 > n) return false;
  const std::size_t digitAt = n - suffix - 1;
  if (!figure(w[digitAt])) return false;
  const std::string_view p = w.substr(0, digitAt);
  if (p.empty() || p[0] == '0' || p[0] == '1') return false;
  auto shape = [&](std::string_view s) {
    if (s.size() != p.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == 'L' ? !letter(p[i]) : !figure(p[i])) return false;
    }
    return true;
  };
  return shape("L") || shape("LL") || shape("NL") || shape("NLL") || shape("LN");
}

// What may stand before a stroke: a country prefix (OK/, EA8/, VP2E/).
bool isCountryPrefix(std::string_view w) {
  if (w.empty() || w.size() > 4 || w[0] == '0' || w[0] == '1') return false;
  bool anyLetter = false;
  for (char c : w) {
    if (!letter(c) && !figure(c)) return false;
    anyLetter = anyLetter || letter(c);
  }
  return anyLetter && !among(usualWords, w);
}

// What may stand after a stroke: portable, mobile, low power, a call area,
// or a country prefix with its figure (/KH6).
bool isCallEnding(std::string_view w) {
  static constexpr std::array<std::string_view, 7> endings = {"P", "M", "MM", "AM", "QRP", "QRPP", "A"};
  if (among(endings, w)) return true;
  if (w.size() == 1 && figure(w[0])) return true;
  return isCountryPrefix(w) && std::any_of(w.begin(), w.end(), figure);
}

}  // namespace

bool isCallSign(std::string_view w) {
  if (w.size() < 3 || w.size() > 14) return false;
  for (char c : w) {
    if (!letter(c) && !figure(c) && c != '/') return false;
  }
  // A report run into the word before it (TU5NN, UR5NN) is no call; a call
  // may hold the letters (QD5NNA).
  if (among(usualWords, w) || w.ends_with("5NN") || w.find("5NN/") != std::string_view::npos) return false;
  std::array<std::string_view, 4> parts{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t stroke = w.find('/', start);
    if (count == 3) return false;
    parts[count++] =
        w.substr(start, stroke == std::string_view::npos ? std::string_view::npos : stroke - start);
    if (parts[count - 1].empty()) return false;
    if (stroke == std::string_view::npos) break;
    start = stroke + 1;
  }
  switch (count) {
    case 1: return isBaseCall(parts[0]);
    case 2:
      return (isBaseCall(parts[0]) && isCallEnding(parts[1])) ||
             (isCountryPrefix(parts[0]) && isBaseCall(parts[1]));
    default: return isCountryPrefix(parts[0]) && isBaseCall(parts[1]) && isCallEnding(parts[2]);
  }
}

std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (letter(c) || figure(c) || c == '/' || c == '?') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::vector<HeardCall> findSenders(std::string_view text) {
  const std::vector<std::string> words = wordsOf(text);
  std::vector<HeardCall> senders;
  // The next word after `i` that is not a repeat of `call`.
  auto nextOther = [&](std::size_t i, const std::string& call) -> std::string_view {
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      if (words[j] != call) return words[j];
    }
    return {};
  };
  bool calling = false;  // after CQ or TEST, until a word of something else
  bool after = false;    // after DE, likewise
  std::string lastCall;  // the call they came with; its repeats keep them
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "CQ" || w == "TEST") {
      calling = true;
      lastCall.clear();
    } else if (w == "DE") {
      after = true;
      lastCall.clear();
    } else if (isCallSign(w)) {
      if (!lastCall.empty() && w != lastCall) calling = after = false;
      const std::string_view next = nextOther(i, w);
      const bool beforeTest = next == "TEST";
      if (next == "DE") {
        calling = after = false;  // the call of the station called
      } else if (calling || after || beforeTest) {
        senders.push_back({w, calling || beforeTest});
        lastCall = w;
      }
    } else if (!among(fillers, w) && w.size() > 1) {
      // A letter alone is as likely a word misread (DE as D) as a word: it
      // ends nothing.
      calling = after = false;
      lastCall.clear();
    }
  }
  if (senders.empty()) {
    // One call, perhaps repeated, and nothing else but a few fillers: the
    // answer to a CQ.
    std::string only;
    std::size_t times = 0;
    for (const std::string& w : words) {
      if (isCallSign(w) && (only.empty() || w == only)) {
        only = w;
        ++times;
      } else if (!among(fillers, w) || w == "CQ" || w == "TEST") {
        return senders;
      }
    }
    for (std::size_t k = 0; k < times; ++k) senders.push_back({only, false});
  }
  return senders;
}

bool oneCharacterApart(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t front = 0;
  while (front < a.size() && a[front] == b[front]) ++front;
  if (a.size() == b.size()) {
    if (front == a.size()) return false;  // the same
    return a.substr(front + 1) == b.substr(front + 1);
  }
  return a.substr(front) == b.substr(front + 1);
}

}  // namespace skedola
