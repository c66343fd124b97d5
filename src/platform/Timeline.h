// Keying timelines: one interval a line, "<level> <milliseconds>", level 1
// mark (key down) and 0 space; blank lines and lines starting with '#' are
// ignored.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace skedola {

struct KeyingInterval {
  bool mark = false;
  double milliseconds = 0;
};

// Where a reader's bytes come from: a file, standard input, a string.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`, waiting for at least one: their
  // count, 0 at the end, or -1 with `error` set (the reason alone).
  virtual long read(char* buffer, std::size_t size, std::string& error) = 0;
  // Whether read would answer (bytes, the end, an error) without waiting.
  virtual bool ready() { return true; }
};

class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  long read(char* buffer, std::size_t size, std::string& error) override;

 private:
  std::string_view text_;
};

// Reads a timeline interval by interval, holding one line at most, so that
// a timeline of any length (or one that never ends) takes the same memory.
class IntervalReader {
 public:
  // A line (comments aside) longer than this is no timeline: a device that
  // never sends a line end is refused instead of filling the memory.
  static constexpr std::size_t maxLineLength = 4096;

  // `name` names the input in errors.
  IntervalReader(ByteSource& source, std::string name);
  // The next interval; false at the end of the input or on an error, which
  // error() then tells as "<name>:<line>: <reason>" (or "<name>: <reason>"
  // for a read error).
  bool next(KeyingInterval& out);
  const std::string& error() const { return error_; }

 private:
  bool fill();
  bool fail(const char* reason);

  ByteSource& source_;
  std::string name_;
  std::array<char, 65536> buffer_{};
  std::size_t pos_ = 0, end_ = 0;
  bool atEnd_ = false;
  std::size_t lineNumber_ = 0;
  std::string line_;
  std::string error_;
};

// Parses `text`; on a malformed line returns false and sets `error` to
// "<fileName>:<line>: <reason>".
bool parseTimeline(std::string_view text, std::string_view fileName, std::vector<KeyingInterval>& out,
                   std::string& error);
// Reads and parses a file; a missing file is an error naming it.
bool readTimelineFile(const std::string& path, std::vector<KeyingInterval>& out, std::string& error);
// One line of the format, with its line end.
std::string formatInterval(const KeyingInterval& interval);
// The same into `text`, without an allocation; its length.
using IntervalText = std::array<char, 64>;  // cut as printf into 64 would cut it
std::size_t formatInterval(const KeyingInterval& interval, IntervalText& text);

// Milliseconds of one tick: 4369 / 1193182 s.
constexpr double tickMilliseconds = 4369.0 * 1000.0 / 1193182.0;

}  // namespace skedola
