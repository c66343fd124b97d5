/*
 * Opens a path or standard input for a batch tool and hands out its bytes as they arrive. open()
 * does the checking and fixes the name, the size and who closes the descriptor; read() then counts
 * what it delivers and runs beforeWait first when ready() finds nothing waiting.
 */
#include "platform/linux/InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skedola {

std::unique_ptr<InputFile> InputFile::open(const std::string& path, std::string& error) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  int fd = 0;
  if (!standardInput) {
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      error = name + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  struct stat st {};
  // Opening a directory read-only succeeds, so it has to be refused here. If fstat fails, st stays
  // zeroed and the size becomes 0, meaning unknown.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!standardInput) ::close(fd);
    error = name + ": " + std::strerror(EISDIR);
    return nullptr;
  }
  const std::uint64_t size =
      S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return std::unique_ptr<InputFile>(new InputFile(fd, !standardInput, name, size));
}

InputFile::~InputFile() {
  if (owned_) ::close(fd_);
}

bool InputFile::ready() {
  pollfd p{fd_, POLLIN, 0};
  // With a zero timeout only "nothing yet" gives 0; end of input or an error counts as ready,
  // since read() reports those.
  return ::poll(&p, 1, 0) != 0;
}

long InputFile::read(char* buffer, std::size_t size, std::string& error) {
  if (beforeWait && !ready()) beforeWait();
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) {
      bytesRead_ += static_cast<std::uint64_t>(n);
      return static_cast<long>(n);
    }
    if (errno == EINTR) continue;
    error = std::strerror(errno);
    return -1;
  }
}

}  // namespace skedola
