/*
 * Creates a pty and drives its modem lines through files shared with the preloaded shim. Setters
 * write single bytes of the state file and getters read them back; the change history comes from
 * the log beside it, which the interval view condenses. The program under test must run with the
 * same directory in its environment, or the two sides use different files.
 */
#include "support/PtyModem.h"

#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/Shell.h"

namespace skedola::test {

namespace {

// The state file's bytes: DTR RTS CTS DSR RI DCD low-latency unplugged.
constexpr int dtrByte = 0;
constexpr int rtsByte = 1;
constexpr int unpluggedByte = 7;

char byteAt(const std::filesystem::path& state, int offset) {
  std::ifstream in(state, std::ios::binary);
  in.seekg(offset);
  // Preset so that a missing or short file reads as a line that is down.
  char c = '0';
  in.get(c);
  return c;
}

}  // namespace

std::string consoleGuard() {
  // Options already in ASAN_OPTIONS are kept: "a=1" becomes "a=1:verify_asan_link_order=0", and an
  // unset variable adds no leading colon.
  return "LD_PRELOAD=" + shellQuote(SKEDOLA_MODEM_SHIM) +
         " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
}

std::string modemEnvironment(const std::filesystem::path& dir) {
  return "SKEDOLA_MODEM_DIR=" + shellQuote(dir.string()) + " " + consoleGuard();
}

std::string refusedOpens(const std::filesystem::path& dir) { return slurp(dir / "refused"); }

PtyModem::PtyModem(const std::filesystem::path& dir) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
  device_ = ptsname(master_);
  // "/dev/pts/7" gives "pts-7", the name the shim derives from an open descriptor.
  state_ = dir / ("pts-" + device_.substr(device_.rfind('/') + 1));
  // All eight bytes must exist before the device is opened: the shim ignores a state file it
  // cannot read in full.
  std::ofstream(state_, std::ios::binary) << "00000000";
}

PtyModem::~PtyModem() {
  if (master_ >= 0) close(master_);
}

namespace {

void writeByte(const std::filesystem::path& state, int offset, bool on) {
  // Neither truncates nor creates, so the outputs the shim writes to the same file survive.
  int fd = open(state.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no modem state file");
  const char c = on ? '1' : '0';
  const bool written = pwrite(fd, &c, 1, offset) == 1;
  close(fd);
  if (!written) throw std::runtime_error("cannot set a modem line");
}

}  // namespace

// The enumerators are the byte offsets themselves, Cts being byte 2.
void PtyModem::set(ModemLine line, bool on) { writeByte(state_, static_cast<int>(line), on); }
void PtyModem::unplug() { writeByte(state_, unpluggedByte, true); }

bool PtyModem::dtr() const { return byteAt(state_, dtrByte) == '1'; }
bool PtyModem::rts() const { return byteAt(state_, rtsByte) == '1'; }

std::vector<LineChange> PtyModem::changes() const {
  std::vector<LineChange> out;
  std::istringstream in(slurp(state_.string() + ".log"));
  LineChange c{};
  int dtr = 0, rts = 0;
  while (in >> c.seconds >> dtr >> rts) {
    c.dtr = dtr != 0;
    c.rts = rts != 0;
    out.push_back(c);
  }
  return out;
}

std::vector<KeyingInterval> PtyModem::dtrIntervals() const {
  std::vector<KeyingInterval> out;
  bool level = false;
  double since = 0;
  bool started = false;
  for (const LineChange& c : changes()) {
    if (c.dtr == level) continue;  // RTS alone
    // An interval is known only once the next change ends it. Up at 10.0 s, down at 10.1 and up at
    // 10.3 gives {true, 100} and {false, 200}; the last level has no end and is left out.
    if (started) out.push_back(KeyingInterval{level, (c.seconds - since) * 1000.0});
    started = true;
    level = c.dtr;
    since = c.seconds;
  }
  return out;
}

void PtyModem::play(ModemLine line, const std::vector<KeyingInterval>& timeline) {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  double offset = 0;
  const timespec start = at;
  for (const KeyingInterval& i : timeline) {
    set(line, i.mark);
    offset += i.milliseconds;
    const double seconds = start.tv_sec + start.tv_nsec / 1e9 + offset / 1000.0;
    // Split so that tv_nsec stays below one second: 12.25 becomes 12 s and 250000000 ns.
    at.tv_sec = static_cast<time_t>(std::floor(seconds));
    at.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
    // A signal can cut the sleep short; the deadline is absolute, so the same call simply resumes
    // the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
  }
  set(line, false);
}

termios PtyModem::settings() const {
  // On a pty's master the terminal calls reach the slave's settings.
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

void PtyModem::setSettings(const termios& t) { tcsetattr(master_, TCSANOW, &t); }

}  // namespace skedola::test
