#include "platform/linux/LinuxSerial.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/linux/CrashGuard.h"

namespace skedola {

namespace {

std::string reason(int err) { return std::strerror(err); }

// A device gone from under us: the USB adapter was pulled.
bool deviceGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

bool dropDtrRts(int fd) {
  if (fd < 0) return false;
  int bits = TIOCM_DTR | TIOCM_RTS;
  return ioctl(fd, TIOCMBIC, &bits) == 0;
}

void askLowLatency(int fd) {
  serial_struct ss{};
  if (ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
  if (ss.flags & ASYNC_LOW_LATENCY) return;
  ss.flags |= ASYNC_LOW_LATENCY;
  ioctl(fd, TIOCSSERIAL, &ss);  // drivers without it refuse; that is fine
}

// "ttyUSB12" with prefix "ttyUSB" -> 12; -1 when the rest is not a number.
long deviceNumber(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
  long n = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// A ttyS node stands for a real port only when the kernel found a UART
// there. Sysfs says so without opening the port (opening raises DTR for a
// moment); without sysfs the driver is asked.
bool hasUart(const std::string& devPath, const std::string& sysDir, const std::string& name) {
  std::ifstream type(sysDir + "/" + name + "/type");
  if (type) {
    int t = 0;
    return static_cast<bool>(type >> t) && t != PORT_UNKNOWN;
  }
  int fd = ::open(devPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  dropDtrRts(fd);
  serial_struct ss{};
  bool real = ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type != PORT_UNKNOWN;
  ::close(fd);
  return real;
}

int systemGetLines(int fd, int* lines) { return ioctl(fd, TIOCMGET, lines); }
int systemSetLines(int fd, int lines) { return ioctl(fd, TIOCMBIS, &lines); }
int systemClearLines(int fd, int lines) { return ioctl(fd, TIOCMBIC, &lines); }
int systemWaitLines(int fd, int lines) { return ioctl(fd, TIOCMIWAIT, static_cast<unsigned long>(lines)); }

constexpr int statusLines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;
// Ends a watcher's wait: a signal that interrupts the ioctl (its handler
// does nothing; installed without SA_RESTART).
const int stopSignal = SIGRTMIN + 3;
// No change told for this long while the lines read otherwise: one came
// between the reading of the lines and the next wait (the driver's wait
// only sees changes after it begins), and is told at the time it is found.
// Longer than a busy machine keeps a woken thread waiting for the CPU.
constexpr double lostChangeMs = 10.0;
// ... looked for at most this often, a reading of the lines each time.
constexpr double lostCheckEveryMs = 50.0;
// The time up to which no change can still come lags the reading by this,
// for a change the watcher has woken for but not yet told.
constexpr double tellingMs = 1.0;

// As the tick's: above every ordinary thread, far below the system's own.
constexpr int watchPriority = 10;

double monotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void onStopSignal(int) {}

void installStopSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the wait ends with EINTR
    sigaction(stopSignal, &sa, nullptr);
  });
}

}  // namespace

ModemIo systemModemIo() { return ModemIo{systemGetLines, systemSetLines, systemClearLines, systemWaitLines}; }

// The thread of one port that waits for its status changes, and what it
// found: a ring the tick empties, under the watch's own lock (the port
// lock is never taken by the thread, nor held while it waits).
struct LinuxSerialPorts::Watch {
  static constexpr std::size_t ringSize = 256;
  std::thread thread;
  std::atomic<bool> stop{false}, done{false};
  std::atomic<bool> waits{true};  // until the driver refuses the wait
  std::mutex mutex;
  std::array<StatusChange, ringSize> ring{};
  std::size_t first = 0, count = 0;
  std::uint8_t status = 0;  // as last told
  double toldAt = 0;        // when it was told
  bool told = false;
  double checkedAt = 0;  // the tick's last look for a change the wait missed

  // With `mutex` held.
  void tell(double ms, std::uint8_t s) {
    if (told && s == status) return;
    if (told && ms < toldAt) ms = toldAt;  // found late by the tick, told early by the thread: in order
    told = true;
    status = s;
    toldAt = ms;
    if (count == ringSize) {  // the oldest goes: the tick has not read for a long time
      first = (first + 1) % ringSize;
      --count;
    }
    ring[(first + count++) % ringSize] = StatusChange{ms, s};
  }

  void run(int fd, ModemIo io) {
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, stopSignal);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    // Its times are the edges' times only if it runs as soon as woken: as
    // the tick, real-time where the system allows it (it only ever wakes
    // for an edge, and works a few microseconds each).
    sched_param param{};
    param.sched_priority = watchPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    int lines = 0;
    if (io.getLines(fd, &lines) == 0) {
      {
        std::lock_guard lock(mutex);
        tell(monotonicMs(), modemStatusBits(lines));
      }
      while (!stop.load()) {
        if (io.waitLines(fd, statusLines) != 0) {
          if (errno == EINTR) continue;
          break;  // no such wait on this driver, or the device is gone
        }
        const double at = monotonicMs();
        if (stop.load() || io.getLines(fd, &lines) != 0) break;
        std::lock_guard lock(mutex);
        tell(at, modemStatusBits(lines));
      }
    }
    waits.store(false);
    ::close(fd);
    done.store(true);
  }

  void end() {
    stop.store(true);
    // A signal sent before the thread is in its wait is not seen there: sent
    // again until it has ended.
    while (!done.load()) {
      pthread_kill(thread.native_handle(), stopSignal);
      if (done.load()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread.join();
  }
};

std::uint8_t modemStatusBits(int lines) {
  std::uint8_t s = 0;
  if (lines & TIOCM_CTS) s |= 0x10;
  if (lines & TIOCM_DSR) s |= 0x20;
  if (lines & TIOCM_RNG) s |= 0x40;
  if (lines & TIOCM_CD) s |= 0x80;
  return s;
}

std::string deviceArgumentProblem(const std::string& path) {
  if (path.empty()) return "an empty device name";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return path + ": " + reason(errno);
  if (!S_ISCHR(st.st_mode)) return path + ": not a serial port (not a character device)";
  return "";
}

int openSerialDevice(const std::string& path, std::string& error, termios* found) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    error = path + ": " + reason(err);
    if (err == EACCES) error += " (is the user in the 'dialout' group?)";
    return -1;
  }
  // Opening raised DTR and RTS; the key goes up before anything else.
  bool dropped = dropDtrRts(fd);
  int err = errno;
  termios t{};
  if (!dropped || tcgetattr(fd, &t) != 0) {
    if (dropped) err = errno;
    error = path + ": not a serial port (" + reason(err) + ")";
    ::close(fd);
    return -1;
  }
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) {
    error = path + ": not a serial port (" + reason(errno) + ")";
    ::close(fd);
    return -1;
  }
  if (found) *found = t;
  // No data goes in or out: raw, so nothing received is echoed back out.
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD | HUPCL;
  t.c_cflag &= ~CRTSCTS;  // RTS is ours, not the flow control's
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error = path + ": cannot set the line up (" + reason(errno) + ")";
    dropDtrRts(fd);
    ::close(fd);
    return -1;
  }
  ioctl(fd, TIOCEXCL);  // no other program opens it and raises DTR meanwhile
  askLowLatency(fd);
  dropDtrRts(fd);
  return fd;
}

std::string deviceAccessProblem(const std::string& path) {
  if (access(path.c_str(), R_OK | W_OK) == 0) return "";
  int err = errno;
  std::string why = reason(err);
  if (err == EACCES) why += "; is the user in the 'dialout' group?";
  return why;
}

std::vector<std::string> findSerialDevices(const std::string& devDir, const std::string& sysDir) {
  struct Found {
    int group;
    long number;
    std::string name;
  };
  static constexpr std::array<const char*, 3> prefixes{"ttyS", "ttyUSB", "ttyACM"};
  std::vector<Found> found;
  if (DIR* dir = opendir(devDir.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      for (int g = 0; g < static_cast<int>(prefixes.size()); ++g) {
        long n = deviceNumber(name, prefixes[g]);
        if (n < 0) continue;
        if (g == 0 && !hasUart(devDir + "/" + name, sysDir, name)) continue;
        found.push_back({g, n, name});
      }
    }
    closedir(dir);
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.group != b.group ? a.group < b.group : a.number < b.number;
  });
  std::vector<std::string> out;
  for (const Found& f : found) out.push_back(devDir + "/" + f.name);
  return out;
}

LinuxSerialPorts::~LinuxSerialPorts() { closeAll(); }

bool LinuxSerialPorts::open(const std::array<std::string, 5>& devices, std::string& error) {
  closeAll();
  std::lock_guard lock(mutex_);
  auto fail = [this] {
    for (Port& p : ports_) {
      dropDtrRts(p.fd);
      closePort(p);
      p = Port{};
    }
    count_ = 0;
    return false;
  };
  for (Port& p : ports_) p = Port{};
  count_ = 0;
  // Every argument is checked before any device is opened: opening raises
  // DTR, and a bad fourth argument must not have keyed the first port.
  std::array<dev_t, 5> ids{};
  for (int n = 1; n <= 4; ++n) {
    if (devices[n].empty()) continue;
    error = deviceArgumentProblem(devices[n]);
    if (!error.empty()) return false;
    struct stat st {};
    ::stat(devices[n].c_str(), &st);
    ids[n] = st.st_rdev;
    // One device keyed as two ports would be keyed from two sides.
    for (int m = 1; m < n; ++m) {
      if (!devices[m].empty() && ids[m] == ids[n]) {
        error = devices[n] + ": the same device as COM" + std::to_string(m) + " (" + devices[m] + ")";
        return false;
      }
    }
  }
  for (int n = 1; n <= 4; ++n) {
    if (devices[n].empty()) continue;
    termios found{};
    int fd = openSerialDevice(devices[n], error, &found);
    if (fd < 0) return fail();
    attachLocked(n, devices[n], fd, &found);
  }
  return true;
}

void LinuxSerialPorts::attach(int n, const std::string& path, int fd, const termios* found) {
  std::lock_guard lock(mutex_);
  attachLocked(n, path, fd, found);
}

void LinuxSerialPorts::attachLocked(int n, const std::string& path, int fd, const termios* found) {
  if (n < 1 || n > 4) return;
  closePort(ports_[n]);
  ports_[n] = Port{path, fd};
  if (found) {
    ports_[n].restore = true;
    ports_[n].found = *found;
  }
  crash::addPort(fd, io_.clearLines, found);
  if (n > count_) count_ = n;
  startWatch(ports_[n]);
}

void LinuxSerialPorts::startWatch(Port& p) {
  if (!io_.waitLines) return;
  // The thread's own descriptor: the port's may be closed under it (a lost
  // port), and its number taken by another file.
  const int fd = fcntl(p.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  installStopSignal();
  auto watch = std::make_shared<Watch>();
  const ModemIo io = io_;
  try {
    watch->thread = std::thread([watch, fd, io] { watch->run(fd, io); });
  } catch (...) {
    ::close(fd);
    return;  // no thread: the tick reads the lines
  }
  p.watch = std::move(watch);
}

bool LinuxSerialPorts::timesStatusChanges(std::uint16_t address) {
  std::lock_guard lock(mutex_);
  Port* p = find(address, 6);
  return p && p->watch && p->watch->waits.load();
}

std::size_t LinuxSerialPorts::takeStatusChanges(std::uint16_t address, StatusChange* out, std::size_t max,
                                                double& knownMs) {
  knownMs = 0;
  std::lock_guard lock(mutex_);
  Port* p = find(address, 6);
  if (!p || !p->watch || !p->watch->waits.load()) return 0;
  Watch& w = *p->watch;
  const double now = monotonicMs();
  std::lock_guard told(w.mutex);
  if (w.count == 0 && now - w.toldAt > lostChangeMs && now - w.checkedAt >= lostCheckEveryMs && max > 0) {
    w.checkedAt = now;
    // Nothing told for a while: a change that came between two waits (after
    // one reading, before the next wait began) is found here, late but not
    // lost.
    int lines = 0;
    if (io_.getLines(p->fd, &lines) == 0 && modemStatusBits(lines) != w.status)
      w.tell(now, modemStatusBits(lines));
  }
  std::size_t n = 0;
  for (; n < max && w.count > 0; ++n) {
    out[n] = w.ring[w.first];
    w.first = (w.first + 1) % Watch::ringSize;
    --w.count;
  }
  knownMs = w.count > 0 ? out[n - 1].ms : std::max(w.toldAt, now - tellingMs);
  return n;
}

void LinuxSerialPorts::closePort(Port& p) {
  if (p.watch) {
    p.watch->end();
    p.watch.reset();
  }
  if (p.fd < 0) return;
  crash::removePort(p.fd);
  // The line settings as they were found, once the key is up: the next
  // program on this port finds it as this one did.
  if (p.restore) tcsetattr(p.fd, TCSANOW, &p.found);
  ::close(p.fd);
  p.fd = -1;
}

int LinuxSerialPorts::comPortCount() {
  std::lock_guard lock(mutex_);
  return count_;
}

std::uint16_t LinuxSerialPorts::comPortBase(int n) {
  std::lock_guard lock(mutex_);
  if (n < 1 || n > 4 || ports_[n].path.empty()) return 0;
  return comBases[n - 1];
}

std::string LinuxSerialPorts::devicePath(int n) const {
  std::lock_guard lock(mutex_);
  return n >= 1 && n <= 4 ? ports_[n].path : std::string();
}

LinuxSerialPorts::Port* LinuxSerialPorts::find(std::uint16_t address, int offset) {
  for (int n = 1; n <= 4; ++n)
    if (comBases[n - 1] + offset == address && ports_[n].fd >= 0) return &ports_[n];
  return nullptr;
}

void LinuxSerialPorts::markLost(int n, int error) {
  Port& p = ports_[n];
  p.lostError = error;
  if (p.watch) {
    // Called from the tick, which does not wait: the thread ends by itself
    // (its wait on a device gone fails) and closes its own descriptor.
    p.watch->stop.store(true);
    p.watch->thread.detach();
    p.watch.reset();
  }
  crash::removePort(p.fd);
  ::close(p.fd);
  p.fd = -1;
  p.control = 0;
  if (onLost) onLost();
}

LostPort LinuxSerialPorts::takeLostPort() {
  std::lock_guard lock(mutex_);
  for (int n = 1; n <= 4; ++n) {
    Port& p = ports_[n];
    if (p.lostError == 0 || p.lostTold) continue;
    p.lostTold = true;
    return LostPort{n, reason(p.lostError)};
  }
  return {};
}

std::uint8_t LinuxSerialPorts::readModemStatus(std::uint16_t address) {
  std::lock_guard lock(mutex_);
  Port* p = find(address, 6);
  if (!p) return 0;
  int lines = 0;
  if (io_.getLines(p->fd, &lines) != 0) {
    if (deviceGone(errno)) markLost(static_cast<int>(p - ports_.data()), errno);
    return 0;
  }
  return modemStatusBits(lines);
}

std::uint8_t LinuxSerialPorts::readModemControl(std::uint16_t address) {
  std::lock_guard lock(mutex_);
  Port* p = find(address, 4);
  return p ? p->control : 0;
}

void LinuxSerialPorts::writeModemControl(std::uint16_t address, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  if (crash::keyingBarred()) return;  // a crash handler has let go of every line
  Port* p = find(address, 4);
  if (!p) return;
  // Only the lines that change are touched: one call for a key going down
  // or up, none for a write that repeats the register.
  const int changed = (value ^ p->control) & 3;
  const int on = ((changed & value & 1) ? TIOCM_DTR : 0) | ((changed & value & 2) ? TIOCM_RTS : 0);
  const int off = ((changed & ~value & 1) ? TIOCM_DTR : 0) | ((changed & ~value & 2) ? TIOCM_RTS : 0);
  if ((on && io_.setLines(p->fd, on) != 0) || (off && io_.clearLines(p->fd, off) != 0)) {
    if (deviceGone(errno)) markLost(static_cast<int>(p - ports_.data()), errno);
    return;  // the register keeps what the lines hold: the next write tries again
  }
  p->control = value & 0x1F;  // the five bits an 8250 modem control register has
}

void LinuxSerialPorts::release(Port& p) {
  if (p.fd < 0) return;
  io_.clearLines(p.fd, TIOCM_DTR | TIOCM_RTS);
  p.control &= static_cast<std::uint8_t>(~3);
}

void LinuxSerialPorts::releaseAll() {
  std::lock_guard lock(mutex_);
  for (int n = 1; n <= 4; ++n) release(ports_[n]);
}

void LinuxSerialPorts::closeAll() {
  std::lock_guard lock(mutex_);
  for (int n = 1; n <= 4; ++n) {
    release(ports_[n]);
    closePort(ports_[n]);
  }
}

}  // namespace skedola
