// Keying timelines: one interval a line, "<level> <milliseconds>", level 1
// mark (key down) and 0 space; blank lines and lines starting with '#' are
// ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skedola {

struct KeyingInterval {
  bool mark = false;
  double milliseconds = 0;
};

// Parses `text`; on a malformed line returns false and sets `error` to
// "<fileName>:<line>: <reason>".
bool parseTimeline(std::string_view text, std::string_view fileName, std::vector<KeyingInterval>& out,
                   std::string& error);
// Reads and parses a file; a missing file is an error naming it.
bool readTimelineFile(const std::string& path, std::vector<KeyingInterval>& out, std::string& error);
// One line of the format, with its line end.
std::string formatInterval(const KeyingInterval& interval);

// Milliseconds of one tick: 4369 / 1193182 s.
constexpr double tickMilliseconds = 4369.0 * 1000.0 / 1193182.0;

}  // namespace skedola
