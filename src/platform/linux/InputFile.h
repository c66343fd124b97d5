// The input of a batch tool: a file, or standard input for "-", read as it
// comes, so that a live pipe is taken piece by piece.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Timeline.h"

namespace skedola {

class InputFile final : public ByteSource {
 public:
  // Null with `error` ("<path>: <reason>") when the path cannot be read as a
  // stream of bytes: missing, not readable, a directory.
  static std::unique_ptr<InputFile> open(const std::string& path, std::string& error);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  long read(char* buffer, std::size_t size, std::string& error) override;
  bool ready() override;
  // The path, or "standard input".
  const std::string& name() const { return name_; }
  // Bytes read so far, and the whole length where it is known (a regular
  // file: its size at the opening; 0 for a pipe or a terminal).
  std::uint64_t bytesRead() const { return bytesRead_; }
  std::uint64_t size() const { return size_; }
  // Runs before a read that would wait for the writer, so that what the
  // input gave so far can be shown first (output flushed).
  std::function<void()> beforeWait;

 private:
  InputFile(int fd, bool owned, std::string name, std::uint64_t size)
      : fd_(fd), owned_(owned), name_(std::move(name)), size_(size) {}
  int fd_;
  bool owned_;
  std::string name_;
  std::uint64_t size_ = 0, bytesRead_ = 0;
};

}  // namespace skedola
