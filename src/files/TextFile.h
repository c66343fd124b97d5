// Reading the station's text files, and the file names it will touch.
// Everything here is a pure function over bytes; nothing opens a file.
#pragma once

#include <cstddef>
#include <string_view>

namespace skedola {

// Lines of a text file. The text ends at the first Ctrl-Z. A line ends at
// CR LF, at CR alone or at LF alone: files written on DOS and on Linux both
// read line by line.
class TextReader {
 public:
  explicit TextReader(std::string_view text);
  bool atEnd() const { return pos_ >= text_.size(); }
  // The next line without its end; only its first `keep` characters count,
  // the rest of the line is skipped. At the end of the text: an empty line.
  std::string_view readLine(std::size_t keep);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Whether `name` may be opened: a plain name in the current directory,
// never a path, and nothing that would cut the name short on the way.
bool isLocalFileName(std::string_view name);

// Whether a directory entry can be offered in a file menu: a local name of
// at most 12 characters that the configuration file can store and give back
// unchanged (no line end, no Ctrl-Z in it).
bool isListableFileName(std::string_view name);

// Case-blind comparison of the part after the last '.' with `extension`.
bool hasExtension(std::string_view name, std::string_view extension);

}  // namespace skedola
