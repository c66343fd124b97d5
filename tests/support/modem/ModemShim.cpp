// Test-only LD_PRELOAD library: modem lines for pseudo-terminals.
//
// A pty has no modem lines (TIOCMGET answers ENOTTY), so the station's real
// serial code cannot run on one. Loaded in front of the station, this
// library answers the modem ioctls for every pty slave that has a state file
// in $SKEDOLA_MODEM_DIR, as a plain 16550 port would:
//
//   $SKEDOLA_MODEM_DIR/pts-N      the lines of /dev/pts/N, one byte each,
//                                 '0' or '1': DTR RTS CTS DSR RI DCD, then
//                                 the low-latency flag, then "unplugged":
//                                 while it is '1' every modem ioctl fails
//                                 with EIO, as on a USB adapter pulled out
//   $SKEDOLA_MODEM_DIR/pts-N.log  one line per DTR/RTS change:
//                                 "<CLOCK_MONOTONIC seconds> <DTR> <RTS>"
//   $SKEDOLA_MODEM_DIR/refused    each /dev/ttyS* open refused (see below)
//
// TIOCMIWAIT waits, as a UART's driver does, until one of the lines asked
// for changes (woken by each write of the state file), and ends with EINTR
// on a signal and EIO when unplugged. A change is counted from the last
// TIOCMGET on the same descriptor, where the driver counts from the wait's
// start: a change that comes between the two on a loaded machine is not
// left for the station's own late check to find, which keeps the tests of
// the timing exact however busy the machine is. With
// SKEDOLA_MODEM_NO_WAIT set it is left to the pty, which refuses it as a
// driver without the wait does.
//
// The test writes the input bytes (CTS..DCD) and reads DTR/RTS; this side
// writes only the output bytes, one pwrite per byte, so neither overwrites
// the other. Opening the device raises DTR and RTS as the kernel does for a
// real port; closing does not drop them (no HUPCL), so a test sees exactly
// what the station itself left on the line.
//
// /dev/ttyS* are this build machine's console: every open of one is refused
// (EACCES) and noted, so no test can ever reach them, by detection or
// otherwise.
//
// Everything here is async-signal-safe (the station's crash handler drops
// DTR from a signal handler): no locks, no allocation, no stdio.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

enum Byte { Dtr, Rts, Cts, Dsr, Ri, Dcd, LowLatency, Unplugged, StateSize };

constexpr int lineBits[] = {TIOCM_DTR, TIOCM_RTS, TIOCM_CTS, TIOCM_DSR, TIOCM_RNG, TIOCM_CD};

using IoctlFn = int (*)(int, unsigned long, ...);
using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

// The next definitions, looked up once (a race between two first calls
// stores the same value twice). Plain pointers rather than function
// statics, whose guard locks.
IoctlFn nextIoctl;
OpenFn nextOpen, nextOpen64;
OpenatFn nextOpenat, nextOpenat64;

template <typename F>
F next(F& slot, const char* name) {
  if (!slot) slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
  return slot;
}
OpenFn realOpen() { return next(nextOpen, "open"); }

// Appends `s` to the fixed buffer at *pos.
void put(char* buf, size_t size, size_t* pos, const char* s) {
  while (*s && *pos + 1 < size) buf[(*pos)++] = *s++;
  buf[*pos] = '\0';
}

void putNumber(char* buf, size_t size, size_t* pos, unsigned long long n, int width) {
  char digits[24];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n && len < 23);
  while (len < width && len < 23) digits[len++] = '0';
  while (len > 0 && *pos + 1 < size) buf[(*pos)++] = digits[--len];
  buf[*pos] = '\0';
}

// "$SKEDOLA_MODEM_DIR/<name><suffix>" into buf; false when the directory is
// not set.
bool pathOf(char* buf, size_t size, const char* name, const char* suffix) {
  const char* dir = getenv("SKEDOLA_MODEM_DIR");
  if (!dir || !*dir) return false;
  size_t pos = 0;
  buf[0] = '\0';
  put(buf, size, &pos, dir);
  put(buf, size, &pos, "/");
  put(buf, size, &pos, name);
  put(buf, size, &pos, suffix);
  return pos + 1 < size;
}

// The state file of the pty behind fd ("pts-N" in `name`), opened for
// reading and writing; -1 when fd is no emulated pty.
int stateFile(int fd, char* name, size_t nameSize) {
  char link[64];
  char proc[40];
  size_t pos = 0;
  proc[0] = '\0';
  put(proc, sizeof proc, &pos, "/proc/self/fd/");
  putNumber(proc, sizeof proc, &pos, static_cast<unsigned>(fd), 1);
  ssize_t n = readlink(proc, link, sizeof link - 1);
  if (n <= 0) return -1;
  link[n] = '\0';
  static const char prefix[] = "/dev/pts/";
  if (strncmp(link, prefix, sizeof prefix - 1) != 0) return -1;
  pos = 0;
  name[0] = '\0';
  put(name, nameSize, &pos, "pts-");
  put(name, nameSize, &pos, link + sizeof prefix - 1);
  char path[512];
  if (!pathOf(path, sizeof path, name, "")) return -1;
  return realOpen()(path, O_RDWR | O_CLOEXEC);
}

bool readState(int state, char* bytes) {
  if (pread(state, bytes, StateSize, 0) != StateSize) return false;
  for (int i = 0; i < StateSize; ++i)
    if (bytes[i] != '1') bytes[i] = '0';
  return true;
}

// The lines the last TIOCMGET on each descriptor gave (-1: none yet).
constexpr int trackedFds = 1024;
int lastRead[trackedFds];
bool lastReadSet[trackedFds];

int linesOf(const char* bytes) {
  int lines = 0;
  for (int i = Dtr; i <= Dcd; ++i)
    if (bytes[i] == '1') lines |= lineBits[i];
  return lines;
}

// When the call that changes the lines was made: the shim's own file work
// (which a loaded disk can hold up) is no part of the caller's timing.
thread_local timespec callTime{};

void noteCallTime() { clock_gettime(CLOCK_MONOTONIC, &callTime); }

// DTR and RTS as `lines` says: written, and logged with the time of the call
// that changed them.
void setOutputs(int state, const char* name, const char* before, int lines) {
  char dtr = (lines & TIOCM_DTR) ? '1' : '0';
  char rts = (lines & TIOCM_RTS) ? '1' : '0';
  if (dtr == before[Dtr] && rts == before[Rts]) return;
  if (dtr != before[Dtr]) pwrite(state, &dtr, 1, Dtr);
  if (rts != before[Rts]) pwrite(state, &rts, 1, Rts);
  const timespec now = callTime;
  char line[64];
  size_t pos = 0;
  line[0] = '\0';
  putNumber(line, sizeof line, &pos, static_cast<unsigned long long>(now.tv_sec), 1);
  put(line, sizeof line, &pos, ".");
  putNumber(line, sizeof line, &pos, static_cast<unsigned long long>(now.tv_nsec), 9);
  const char tail[] = {' ', dtr, ' ', rts, '\n', '\0'};
  put(line, sizeof line, &pos, tail);
  char path[512];
  if (!pathOf(path, sizeof path, name, ".log")) return;
  int log = realOpen()(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0) return;
  ssize_t ignored = write(log, line, pos);
  (void)ignored;
  close(log);
}

// The modem ioctls of an emulated pty; false when `request` is not one.
bool modemIoctl(int fd, int state, const char* name, unsigned long request, void* arg, int* result) {
  char bytes[StateSize];
  if (!readState(state, bytes)) return false;
  if (bytes[Unplugged] == '1') {
    *result = -1;
    errno = EIO;
    return true;
  }
  int lines = linesOf(bytes);
  switch (request) {
    case TIOCMGET:
      *static_cast<int*>(arg) = lines;
      if (fd >= 0 && fd < trackedFds) {
        lastRead[fd] = lines;
        lastReadSet[fd] = true;
      }
      break;
    case TIOCMSET: setOutputs(state, name, bytes, *static_cast<int*>(arg)); break;
    case TIOCMBIS: setOutputs(state, name, bytes, lines | *static_cast<int*>(arg)); break;
    case TIOCMBIC: setOutputs(state, name, bytes, lines & ~*static_cast<int*>(arg)); break;
    case TIOCGSERIAL: {
      serial_struct* ss = static_cast<serial_struct*>(arg);
      memset(ss, 0, sizeof *ss);
      ss->type = PORT_16550A;
      ss->baud_base = 115200;
      ss->xmit_fifo_size = 16;
      if (bytes[LowLatency] == '1') ss->flags |= ASYNC_LOW_LATENCY;
      break;
    }
    case TIOCSSERIAL: {
      const serial_struct* ss = static_cast<const serial_struct*>(arg);
      char low = (ss->flags & ASYNC_LOW_LATENCY) ? '1' : '0';
      pwrite(state, &low, 1, LowLatency);
      break;
    }
    case TIOCMIWAIT: {
      // Woken by each write of the state file (and every tenth of a second
      // regardless), so that a waiting port costs nothing meanwhile.
      const int mask = static_cast<int>(reinterpret_cast<intptr_t>(arg));
      const int from = fd >= 0 && fd < trackedFds && lastReadSet[fd] ? lastRead[fd] : lines;
      char path[512];
      const int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      if (changes >= 0 && pathOf(path, sizeof path, name, "")) inotify_add_watch(changes, path, IN_MODIFY);
      int outcome = 0;
      for (;;) {
        char now[StateSize];
        if (!readState(state, now) || now[Unplugged] == '1') {
          outcome = EIO;
          break;
        }
        if ((linesOf(now) ^ from) & mask) break;
        pollfd p{changes, POLLIN, 0};
        if (poll(&p, changes >= 0 ? 1 : 0, 100) < 0 && errno == EINTR) {
          outcome = EINTR;  // a signal ends the wait, as it ends the driver's
          break;
        }
        char drain[256];
        while (changes >= 0 && read(changes, drain, sizeof drain) > 0) {
        }
      }
      if (changes >= 0) close(changes);
      if (outcome != 0) {
        *result = -1;
        errno = outcome;
        return true;
      }
      break;
    }
    default: return false;
  }
  *result = 0;
  return true;
}

bool isModemRequest(unsigned long request) {
  if (request == TIOCMIWAIT) {
    const char* off = getenv("SKEDOLA_MODEM_NO_WAIT");
    return !off || !*off;
  }
  return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC ||
         request == TIOCGSERIAL || request == TIOCSSERIAL;
}

bool forbidden(const char* path) {
  if (!path || strncmp(path, "/dev/ttyS", 9) != 0) return false;
  char log[512];
  if (pathOf(log, sizeof log, "refused", "")) {
    int fd = realOpen()(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ssize_t ignored = write(fd, path, strlen(path));
      ignored = write(fd, "\n", 1);
      (void)ignored;
      close(fd);
    }
  }
  errno = EACCES;
  return true;
}

// A real port raises DTR and RTS when it is opened.
int opened(int fd) {
  if (fd < 0) return fd;
  const int saved = errno;
  char name[64];
  int state = stateFile(fd, name, sizeof name);
  if (state >= 0) {
    char bytes[StateSize];
    noteCallTime();
    if (readState(state, bytes)) setOutputs(state, name, bytes, linesOf(bytes) | TIOCM_DTR | TIOCM_RTS);
    close(state);
  }
  errno = saved;
  return fd;
}

mode_t modeArg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  IoctlFn real = next(nextIoctl, "ioctl");
  if (isModemRequest(request) && arg) {
    noteCallTime();
    const int saved = errno;
    char name[64];
    int state = stateFile(fd, name, sizeof name);
    if (state >= 0) {
      int result = -1;
      bool handled = modemIoctl(fd, state, name, request, arg, &result);
      close(state);
      if (handled) {
        if (result == 0) errno = saved;
        return result;
      }
    }
    errno = saved;
  }
  return real(fd, request, arg);
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArg(flags, ap);
  va_end(ap);
  if (forbidden(path)) return -1;
  OpenFn real = realOpen();
  return opened(real(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArg(flags, ap);
  va_end(ap);
  if (forbidden(path)) return -1;
  OpenFn real = next(nextOpen64, "open64");
  return opened(real(path, flags, mode));
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArg(flags, ap);
  va_end(ap);
  if (forbidden(path)) return -1;
  OpenatFn real = next(nextOpenat, "openat");
  return opened(real(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeArg(flags, ap);
  va_end(ap);
  if (forbidden(path)) return -1;
  OpenatFn real = next(nextOpenat64, "openat64");
  return opened(real(dirfd, path, flags, mode));
}

// What fortified callers of open() call.
int __open_2(const char* path, int flags) {
  if (forbidden(path)) return -1;
  OpenFn real = realOpen();
  return opened(real(path, flags));
}

int __open64_2(const char* path, int flags) {
  if (forbidden(path)) return -1;
  OpenFn real = next(nextOpen64, "open64");
  return opened(real(path, flags));
}

}  // extern "C"
