#include "platform/Timeline.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace skedola {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool parseMilliseconds(std::string_view s, double& value) {
  if (s.empty() || s.size() > 64) return false;
  bool digit = false, dot = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  value = std::strtod(std::string(s).c_str(), nullptr);
  return std::isfinite(value);
}

}  // namespace

bool parseTimeline(std::string_view text, std::string_view fileName, std::vector<KeyingInterval>& out,
                   std::string& error) {
  out.clear();
  std::size_t lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    auto fail = [&](const char* reason) {
      error = std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + reason;
      return false;
    };
    if (line[0] != '0' && line[0] != '1') return fail("expected a level 0 or 1 first");
    if (line.size() < 2 || (line[1] != ' ' && line[1] != '\t')) return fail("expected '<level> <milliseconds>'");
    double ms = 0;
    if (!parseMilliseconds(trim(line.substr(2)), ms)) return fail("expected a decimal number of milliseconds");
    out.push_back({line[0] == '1', ms});
  }
  return true;
}

bool readTimelineFile(const std::string& path, std::vector<KeyingInterval>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return parseTimeline(buffer.str(), path, out, error);
}

std::string formatInterval(const KeyingInterval& interval) {
  char text[64];
  std::snprintf(text, sizeof text, "%d %.3f\n", interval.mark ? 1 : 0, interval.milliseconds);
  return text;
}

}  // namespace skedola
