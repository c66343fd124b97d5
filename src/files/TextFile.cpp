/*
 * Cuts a text held in memory into lines and judges file names by their characters alone.
 * TextReader only views the text, so the caller's buffer must outlive it and the lines it returns.
 */
#include "files/TextFile.h"

namespace skedola {

namespace {
constexpr char ctrlZ = 26;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

TextReader::TextReader(std::string_view text) : text_(text.substr(0, text.find(ctrlZ))) {}

std::string_view TextReader::readLine(std::size_t keep) {
  std::size_t start = pos_;
  std::size_t end = text_.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = text_.size();
  pos_ = end;
  if (pos_ < text_.size()) {
    // CR LF is taken as one end, while LF CR is two and yields an empty line between.
    if (text_[pos_++] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  }
  std::size_t length = end - start;
  return text_.substr(start, length < keep ? length : keep);
}

bool isLocalFileName(std::string_view name) {
  // The explicit length keeps the NUL in the set; a plain literal would end before it.
  return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool isListableFileName(std::string_view name) {
  return name.size() <= 12 && isLocalFileName(name) &&
         name.find_first_of(std::string_view("\r\n\x1A", 3)) == std::string_view::npos;
}

bool hasExtension(std::string_view name, std::string_view extension) {
  // The last dot decides: "A.BUF.MAC" has the extension MAC.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() != extension.size()) return false;
  for (std::size_t i = 0; i < ext.size(); ++i)
    if (upper(ext[i]) != upper(extension[i])) return false;
  return true;
}

}  // namespace skedola
