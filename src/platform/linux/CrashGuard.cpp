/*
 * Leaves the outside world in order when the process dies of a fault signal: serial lines cleared,
 * terminal restored, the tail of the recordings written. Normal code registers these things in
 * fixed static slots, and onFault reads them through atomics without taking a mutex, since the
 * interrupted thread might hold it. Each slot is therefore filled first and published last, by its
 * fd, armed flag or recorder pointer. onFault then lets the signal take its default action.
 */
#include "platform/linux/CrashGuard.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/KeyingRecorder.h"

namespace skedola::crash {

namespace {

constexpr auto faultSignals = std::to_array<int>({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT});

// An atomic that is not lock-free may hide a lock, and the handler would hang if the interrupted
// thread held it.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<ClearLines>::is_always_lock_free &&
                  std::atomic<KeyingRecorder*>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

// A slot is free while fd is negative.
struct PortSlot {
  std::atomic<int> fd{-1};
  std::atomic<ClearLines> clear{nullptr};
  bool restore = false;  // written before fd is stored, read after it is loaded
  termios found{};
};
std::array<PortSlot, 16> ports;  // more than the four COM ports a station has
std::mutex portsMutex;           // adding and removing only; the handler reads without it

struct TerminalState {
  std::atomic<bool> armed{false};
  int inFd = -1, outFd = -1;
  termios mode{};
  // A fixed copy, because the handler can neither allocate nor rely on the caller's string still
  // being there.
  std::array<char, 512> restore{};
  std::size_t restoreSize = 0;
};
TerminalState terminal;
std::mutex terminalMutex;

// The keying recording, and the PTT recording beside it.
struct RecordingSlot {
  std::atomic<KeyingRecorder*> recorder{nullptr};
  std::atomic<int> fd{-1};
};
std::array<RecordingSlot, 2> recordings;
std::array<char, 16384> tailBuffer;  // used by the first crash only

std::atomic<bool> barred{false};
// faulting picks the one thread that cleans up; handled tells the others that it has finished.
std::atomic<bool> faulting{false};
std::atomic<bool> handled{false};

std::mutex installMutex;
bool installed = false;
// Indexed by signal number; Linux numbers them 1 to 64.
std::array<struct sigaction, 65> previous{};

// A write may take only part of the data, so it goes on with the rest. An interrupted write is
// repeated; after another error the rest is dropped, as a dying process has nobody to tell.
void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Runs inside the signal handler. The lines come first because the later writes, to a terminal for
// instance, may block.
void letGo() {
  for (PortSlot& slot : ports) {
    // Seeing the fd with acquire makes the restore flag and found settings, stored before it,
    // visible too.
    const int fd = slot.fd.load(std::memory_order_acquire);
    ClearLines clear = slot.clear.load(std::memory_order_acquire);
    if (fd >= 0 && clear) clear(fd, TIOCM_DTR | TIOCM_RTS);
    if (fd >= 0 && slot.restore) tcsetattr(fd, TCSANOW, &slot.found);
  }
  if (terminal.armed.load(std::memory_order_acquire)) {
    writeAll(terminal.outFd, terminal.restore.data(), terminal.restoreSize);
    tcsetattr(terminal.inFd, TCSANOW, &terminal.mode);
  }
  for (RecordingSlot& slot : recordings) {
    KeyingRecorder* r = slot.recorder.load(std::memory_order_acquire);
    // An empty slot is passed over. The recorder is loaded before the fd, the reverse of the order
    // in setRecording, so a recorder seen here comes with its fd.
    if (!r) continue;
    const int fd = slot.fd.load(std::memory_order_acquire);
    const std::size_t size = r->crashTail(tailBuffer.data(), tailBuffer.size());
    if (fd >= 0) writeAll(fd, tailBuffer.data(), size);
  }
}

extern "C" void onFault(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (!faulting.exchange(true)) {
    barred = true;  // first, so that no other thread raises a line again
    letGo();
    handled = true;
  } else {
    // Another thread faulted first and is letting go: give it a moment.
    for (int i = 0; i < 200 && !handled.load(); ++i) {
      // 200 naps of 5 ms: a second at most, after which this thread goes on to end the process
      // regardless.
      timespec nap{0, 5'000'000};
      nanosleep(&nap, nullptr);
    }
  }
  // End as the signal ends a process: by its default action, with the exit
  // status and core dump a shell expects. A fault returns to the faulting
  // instruction, which faults again; a signal that was sent (abort, raise,
  // kill) is sent again.
  signal(sig, SIG_DFL);
  if (info == nullptr || info->si_code <= 0) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // The signal is blocked while its own handler runs; without this, raise would only leave it
    // pending.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
  }
  errno = savedErrno;
}

}  // namespace

void installHandlers() {
  std::lock_guard lock(installMutex);
  // A second installation would save onFault itself as the previous action, and removeHandlers
  // could then not bring back the real one.
  if (installed) return;
  for (int sig : faultSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = onFault;
    sigemptyset(&sa.sa_mask);
    // SA_SIGINFO delivers the si_code that onFault tests. SA_ONSTACK lets it run after a stack
    // overflow, on threads that have set up an AltStack.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(sig, &sa, &previous[static_cast<std::size_t>(sig)]);
  }
  installed = true;
}

void removeHandlers() {
  std::lock_guard lock(installMutex);
  if (!installed) return;
  for (int sig : faultSignals) sigaction(sig, &previous[static_cast<std::size_t>(sig)], nullptr);
  installed = false;
}

// The fd is stored last because it is what makes the slot live for the handler. When all sixteen
// slots are in use, the port is not registered.
void addPort(int fd, ClearLines clear, const termios* found) {
  std::lock_guard lock(portsMutex);
  for (PortSlot& slot : ports) {
    if (slot.fd.load() >= 0) continue;
    slot.restore = found != nullptr;
    if (found) slot.found = *found;
    slot.clear.store(clear, std::memory_order_release);
    slot.fd.store(fd, std::memory_order_release);
    return;
  }
}

// Belongs before the descriptor is closed: the system may give the same number to another file,
// which the handler would then treat as this port.
void removePort(int fd) {
  std::lock_guard lock(portsMutex);
  for (PortSlot& slot : ports)
    if (slot.fd.load() == fd) slot.fd.store(-1, std::memory_order_release);
}

// Turns true at the first fault and is not reset here.
bool keyingBarred() { return barred.load(std::memory_order_acquire); }

// Disarmed while the fields change, and armed again once they are complete. Restore bytes beyond
// 512 are cut off.
void setTerminal(int inFd, int outFd, const termios& mode, std::string_view restore) {
  std::lock_guard lock(terminalMutex);
  terminal.armed.store(false, std::memory_order_release);
  terminal.inFd = inFd;
  terminal.outFd = outFd;
  terminal.mode = mode;
  terminal.restoreSize = std::min(restore.size(), terminal.restore.size());
  std::copy_n(restore.data(), terminal.restoreSize, terminal.restore.data());
  terminal.armed.store(true, std::memory_order_release);
}

void clearTerminal() {
  std::lock_guard lock(terminalMutex);
  terminal.armed.store(false, std::memory_order_release);
}

// slot must be 0 or 1. The fd goes in before the recorder, whose pointer marks the slot as in use;
// clearRecording takes them out in the opposite order.
void setRecording(int fd, KeyingRecorder* r, int slot) {
  recordings[static_cast<std::size_t>(slot)].fd.store(fd, std::memory_order_release);
  recordings[static_cast<std::size_t>(slot)].recorder.store(r, std::memory_order_release);
}

void clearRecording(int slot) {
  recordings[static_cast<std::size_t>(slot)].recorder.store(nullptr, std::memory_order_release);
  recordings[static_cast<std::size_t>(slot)].fd.store(-1, std::memory_order_release);
}

// sigaltstack applies to the calling thread only, so the object must be created and destroyed on
// the thread it serves.
AltStack::AltStack() {
#ifdef _SC_SIGSTKSZ
  const long minimum = sysconf(_SC_SIGSTKSZ);
#else
  const long minimum = SIGSTKSZ;
#endif
  // At least 64 KiB, also when sysconf answers -1 for an unknown size.
  size_ = std::max<std::size_t>(minimum > 0 ? static_cast<std::size_t>(minimum) : 0, 64 * 1024);
  memory_ = new char[size_];
  stack_t ss{};
  ss.ss_sp = memory_;
  ss.ss_size = size_;
  if (sigaltstack(&ss, nullptr) != 0) {
    delete[] memory_;
    // A null pointer tells the destructor that no stack was installed.
    memory_ = nullptr;
  }
}

AltStack::~AltStack() {
  if (!memory_) return;
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  // Disabled before the memory is freed, or a later signal would run on freed memory.
  sigaltstack(&ss, nullptr);
  delete[] memory_;
}

}  // namespace skedola::crash
