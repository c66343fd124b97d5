/*
 * Reads keying timelines from a byte source and writes intervals back as text. IntervalReader
 * pulls blocks through fill(), cuts them into lines in next() and parses one interval per call;
 * parseTimeline and readTimelineFile run that loop over a string or a file. The first error is
 * kept in the reader, and every later next() returns false, so a caller loops until false and then
 * looks at error(). Lines may straddle two blocks, which is why a line is gathered in line_ before
 * it is parsed.
 */
#include "platform/Timeline.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace skedola {

namespace {

// Dropping '\r' lets files with CRLF line ends parse like the others.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Takes digits with at most one dot, so a sign, an exponent or "inf" is refused and the value is
// never negative. ".5" and "5." pass, "." alone does not.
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
  // As strtod reads it, without a copy to end it: this is most of the time
  // of a long --decode.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// A file read with the C library: enough for a file that has an end.
class FileSource final : public ByteSource {
 public:
  // Takes over the open file and closes it when destroyed.
  explicit FileSource(std::FILE* file) : file_(file) {}
  ~FileSource() override { std::fclose(file_); }
  long read(char* buffer, std::size_t size, std::string& error) override {
    const std::size_t n = std::fread(buffer, 1, size, file_);
    // Bytes that did arrive are handed on first; an error is reported only by a call that got
    // none.
    if (n == 0 && std::ferror(file_)) {
      error = std::strerror(errno);
      return -1;
    }
    return static_cast<long>(n);
  }

 private:
  std::FILE* file_;
};

}  // namespace

// Only views the text, which must outlive the source. Once it is used up, n is 0, which readers
// take as the end.
long StringSource::read(char* buffer, std::size_t size, std::string&) {
  const std::size_t n = std::min(size, text_.size());
  std::memcpy(buffer, text_.data(), n);
  text_.remove_prefix(n);
  return static_cast<long>(n);
}

IntervalReader::IntervalReader(ByteSource& source, std::string name)
    : source_(source), name_(std::move(name)) {
  line_.reserve(maxLineLength);
}

// Overwrites the whole buffer, so it may be called only when pos_ has reached end_. After the end
// or an error the source is not asked again.
bool IntervalReader::fill() {
  if (atEnd_) return false;
  std::string reason;
  const long n = source_.read(buffer_.data(), buffer_.size(), reason);
  if (n < 0) {
    error_ = name_ + ": " + reason;
    atEnd_ = true;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  if (n == 0) atEnd_ = true;
  return n > 0;
}

bool IntervalReader::fail(const char* reason) {
  error_ = name_ + ":" + std::to_string(lineNumber_) + ": " + reason;
  atEnd_ = true;
  // Drops what is still buffered, so nothing after a bad line is parsed.
  pos_ = end_;
  return false;
}

bool IntervalReader::next(KeyingInterval& out) {
  while (error_.empty()) {
    // One line, without its '\n'; a comment is skipped as it comes, so only
    // a line that must be parsed is held.
    line_.clear();
    // any tells the end of the input from an empty line: it stays false only if not one byte came
    // for this line.
    bool comment = false, ended = false, any = false;
    while (!ended) {
      // At the end of the input this leaves the loop with what was gathered, so a last line
      // without '\n' still counts.
      if (pos_ == end_ && !fill()) break;
      any = true;
      const char* start = buffer_.data() + pos_;
      const std::size_t available = end_ - pos_;
      const void* newline = std::memchr(start, '\n', available);
      const std::size_t take =
          newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) : available;
      // Steps over the '\n' without keeping it: for "1 60\n0 60\n" take is 4 and pos_ moves on by
      // 5.
      pos_ += take + (newline ? 1 : 0);
      ended = newline != nullptr;
      if (comment) continue;
      // Storing no more than the room left keeps line_ within what the constructor reserved. The
      // comment test comes before the length test, so a comment may be of any length.
      const std::size_t room = maxLineLength - line_.size();
      line_.append(start, std::min(take, room));
      const std::string_view head = trim(line_);
      if (!head.empty() && head.front() == '#') {
        comment = true;
      } else if (take > room) {
        ++lineNumber_;
        return fail("line longer than 4096 characters: not a keying timeline");
      }
    }
    // After a read error in mid-line the part gathered is dropped, as a number cut short could
    // look valid.
    if (!error_.empty()) return false;
    if (!any) return false;
    // Blank lines and comments are counted too, so the number in an error matches the line in the
    // file.
    ++lineNumber_;
    if (comment) continue;
    const std::string_view line = trim(line_);
    if (line.empty()) continue;
    if (line[0] != '0' && line[0] != '1') return fail("expected a level 0 or 1 first");
    // Refuses a longer first number: "10 5" starts with a valid level but has no blank after it.
    if (line.size() < 2 || (line[1] != ' ' && line[1] != '\t'))
      return fail("expected '<level> <milliseconds>'");
    double ms = 0;
    if (!parseMilliseconds(trim(line.substr(2)), ms))
      return fail("expected a decimal number of milliseconds");
    out = {line[0] == '1', ms};
    return true;
  }
  return false;
}

bool parseTimeline(std::string_view text, std::string_view fileName, std::vector<KeyingInterval>& out,
                   std::string& error) {
  // On a malformed line the function returns false, but out keeps the intervals read before it.
  out.clear();
  StringSource source(text);
  IntervalReader reader(source, std::string(fileName));
  KeyingInterval interval;
  while (reader.next(interval)) out.push_back(interval);
  error = reader.error();
  return error.empty();
}

bool readTimelineFile(const std::string& path, std::vector<KeyingInterval>& out, std::string& error) {
  out.clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  FileSource source(file);
  IntervalReader reader(source, path);
  KeyingInterval interval;
  while (reader.next(interval)) out.push_back(interval);
  error = reader.error();
  return error.empty();
}

std::size_t formatInterval(const KeyingInterval& interval, IntervalText& text) {
  // Thousandths by hand where the rounding is plain: the batch tools write
  // millions of these, and printf's exact conversion is most of their time.
  // Near half a thousandth (or out of range) printf decides, as ever.
  const double ms = interval.milliseconds;
  // Negative values, -0.0 and NaN go to printf. Below 1e9 the thousandths stay under about 1e12,
  // which fits both the integer and digits.
  if (!std::signbit(ms) && ms < 1e9) {
    const double scaled = ms * 1000.0;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) > 1e-3) {
      // For 12.3456 ms scaled is 12345.6, whole 12345 and the fraction about 0.6, so 12346 is
      // written as "12.346".
      const auto thousandths = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
      char digits[24];
      char* end = digits + sizeof digits;
      char* p = end;
      std::uint64_t v = thousandths;
      // Digits are laid down from the right. Three always come before the dot is placed, so 5
      // thousandths give "0.005".
      for (int digit = 0; digit < 3; ++digit, v /= 10) *--p = static_cast<char>('0' + v % 10);
      *--p = '.';
      do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      std::size_t n = 0;
      text[n++] = interval.mark ? '1' : '0';
      text[n++] = ' ';
      while (p != end) text[n++] = *p++;
      text[n++] = '\n';
      return n;
    }
  }
  const int n =
      std::snprintf(text.data(), text.size(), "%d %.3f\n", interval.mark ? 1 : 0, interval.milliseconds);
  // snprintf returns the length it wanted, which can exceed the array; at most 63 characters were
  // stored before the terminator.
  return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), text.size() - 1);
}

std::string formatInterval(const KeyingInterval& interval) {
  IntervalText text;
  return std::string(text.data(), formatInterval(interval, text));
}

}  // namespace skedola
