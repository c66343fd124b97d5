/*
 * Lists, reads and replaces the files of one directory and tells the local time of day. Reads and
 * writes first pass the name through plainFileName, so that it cannot carry a path, though
 * symbolic links are followed. A read collects its bytes apart and hands them over only on
 * success. A write finds the end of the link chain, fills and syncs a temporary file, renames it
 * over the target and then syncs the directory. Failures come back as false with a text in error.
 */
#include "platform/linux/LinuxFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace skedola {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// True means refused, with the error already set, so the caller only has to return.
bool refuse(std::string_view name, std::string& error) {
  if (plainFileName(name)) return false;
  error = "'" + std::string(name) + "' is not a file name of the current directory";
  return true;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A write may take only part of the data; the rest is offered again. On false, errno still holds
// the reason and writeFile reports it.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// "./a" gives ".", "/a" gives "/", and a bare "a" gives ".".
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a write to `path` must replace: `path` itself, or the end of the
// chain of symbolic links it starts (the link stays a link). A name that is
// not there yet, or a link to a file not there yet, is created.
bool linkTarget(std::string path, std::string& target, std::string& error) {
  // Each turn follows one link. The bound ends a chain that loops, such as a to b to a, which then
  // fails with ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        error = std::strerror(errno);
        return false;
      }
      target = path;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      target = path;
      return true;
    }
    char link[4096];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    // readlink cuts a long target without saying so and adds no ending zero; a result that fills
    // the buffer may be incomplete.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof link) {
      error = std::strerror(n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string next(link, static_cast<std::size_t>(n));
    // A relative link counts from the directory that holds it: "./a" pointing to "sub/b" goes on
    // as "./sub/b".
    path = !next.empty() && next.front() == '/' ? next : directoryOf(path) + "/" + next;
  }
  error = std::strerror(ELOOP);
  return false;
}

}  // namespace

bool plainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<std::string> LinuxFileSystem::findFiles(std::string_view extension) {
  std::vector<std::string> out;
  DIR* dir = opendir(dir_.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || name.size() > maxListedName) continue;
    // The extension comes without its dot and case does not matter: LOG.TXT is found for "txt".
    if (!sameIgnoringCase(std::string_view(name).substr(dot + 1), extension)) continue;
    struct stat st {};
    // stat follows links, so a link to an ordinary file is listed, while a dangling one is not.
    if (stat(path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(name);
  }
  closedir(dir);
  return out;
}

bool LinuxFileSystem::fileExists(std::string_view name) {
  if (!plainFileName(name)) return false;
  struct stat st {};
  return stat(path(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool LinuxFileSystem::readFile(std::string_view name, std::size_t limit, std::string& contents,
                               std::string& error) {
  if (refuse(name, error)) return false;
  // Non-blocking, so a FIFO of that name cannot hang the station.
  Fd f{::open(path(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (fstat(f.fd, &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not an ordinary file";
    return false;
  }
  std::string data;
  // The size is only a hint for the reservation. The loop stops at end of file or at the limit,
  // and a longer file gives its first bytes and still succeeds.
  data.reserve(static_cast<std::size_t>(st.st_size) < limit ? static_cast<std::size_t>(st.st_size) : limit);
  char buf[8192];
  while (data.size() < limit) {
    const std::size_t want = limit - data.size() < sizeof buf ? limit - data.size() : sizeof buf;
    ssize_t n = ::read(f.fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  contents = std::move(data);
  return true;
}

bool LinuxFileSystem::writeFile(std::string_view name, std::string_view contents, std::string& error) {
  if (refuse(name, error)) return false;
  std::string target;
  if (!linkTarget(path(name), target, error)) return false;
  struct stat old {};
  bool existed = stat(target.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) {
    error = S_ISDIR(old.st_mode) ? std::strerror(EISDIR) : "not an ordinary file";
    return false;
  }
  // Beside the target, so that the rename stays within one file system.
  const std::string directory = directoryOf(target);
  // For ./LOG.TXT in process 123 this is ./.LOG.TXT.tmp123.
  const std::string temp =
      directory + "/." + target.substr(target.rfind('/') + 1) + ".tmp" + std::to_string(getpid());
  // O_EXCL makes an existing file of that name an error instead of writing into it.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // The data must be on disk before the rename, or a power cut could leave the new name on an
  // incomplete file.
  bool ok = writeAll(fd, contents) && fsync(fd) == 0;
  // Kept now, because fchmod and close may change errno before it is reported.
  int err = errno;
  if (ok && existed) fchmod(fd, old.st_mode & 07777);  // keep the old file's permissions
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    error = std::strerror(err);
    return false;
  }
  // The new name lasts a power cut only once its directory is on disk too;
  // a file system that cannot sync a directory has still renamed the file.
  Fd dir{::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) fsync(dir.fd);
  return true;
}

// localtime_r, unlike localtime, need not set up the time zone itself.
LinuxClock::LinuxClock() { tzset(); }

TimeOfDay LinuxClock::getTimeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // The last field is in hundredths: 250,000,000 ns gives 25.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10'000'000)};
}

}  // namespace skedola
