#include "platform/linux/SignalWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace skedola {

namespace {

// A table the handlers may read: no construction at run time.
constexpr auto signalTable = std::to_array<WatchedSignal>({
    {SIGTERM, SignalAction::Terminate},
    {SIGHUP, SignalAction::Terminate},
    {SIGINT, SignalAction::Terminate},
    {SIGQUIT, SignalAction::Terminate},
    // Others whose default ends the process, sent by hand or by a limit.
    {SIGUSR1, SignalAction::Terminate},
    {SIGUSR2, SignalAction::Terminate},
    {SIGALRM, SignalAction::Terminate},
    {SIGVTALRM, SignalAction::Terminate},
    {SIGPWR, SignalAction::Terminate},
    {SIGXCPU, SignalAction::Terminate},
    {SIGXFSZ, SignalAction::Terminate},
    {SIGTSTP, SignalAction::Suspend},
    {SIGWINCH, SignalAction::Resize},
    // A recording written to a pipe whose reader left is a write error.
    {SIGPIPE, SignalAction::Ignore},
});

constexpr auto blockedSignals = std::to_array<int>({SIGTTIN, SIGTTOU});

void handle(int sig);

void blockTerminalStops(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : blockedSignals) sigaddset(&set, sig);
  pthread_sigmask(how, &set, nullptr);
}

// Read by the handlers, on whatever thread a signal lands, and by the watch
// thread: lock-free atomics, which a handler may touch.
std::atomic<int> pipeWriteFd{-1};
std::atomic<int> terminating{0};
// Handlers between reading pipeWriteFd and their write: stop() waits for
// none before it closes the pipe.
std::atomic<int> handlersWriting{0};
static_assert(std::atomic<int>::is_always_lock_free);
// When the first termination signal came [ms, CLOCK_MONOTONIC].
std::atomic<std::int64_t> terminatingSinceMs{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
// A termination signal this long after the first ends the program at once.
constexpr std::int64_t insistMs = 1000;

std::int64_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool isTermination(int sig) {
  for (const WatchedSignal& w : signalTable)
    if (w.number == sig) return w.action == SignalAction::Terminate;
  return false;
}

extern "C" void onSignal(int sig) {
  int saved = errno;
  bool term = isTermination(sig);
  if (term && terminating && monotonicMs() - terminatingSinceMs.load() >= insistMs) {
    // Asked again, a while later, while the orderly stop hangs: end now.
    // The kernel still drops DTR as it closes the ports (HUPCL). One close
    // behind the first is the same request: a hang-up comes twice, as the
    // terminal and then its shell go.
    signal(sig, SIG_DFL);
    raise(sig);
  }
  if (term && !terminating) {
    terminatingSinceMs = monotonicMs();
    terminating = 1;
  }
  handlersWriting.fetch_add(1);
  int fd = pipeWriteFd.load();
  if (fd >= 0) {
    unsigned char b = static_cast<unsigned char>(sig);
    ssize_t ignored = write(fd, &b, 1);
    (void)ignored;
  }
  handlersWriting.fetch_sub(1);
  errno = saved;
}

void handle(int sig) {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// Stops the process by `sig` with its default action, and returns once the
// process is continued (at once where the kernel does not stop it: a
// process group no shell waits for is never stopped by SIGTSTP).
void stopBy(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  if (sig == SIGTTOU) {
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  } else {
    handle(sig);
  }
}

}  // namespace

std::span<const WatchedSignal> watchedSignals() { return signalTable; }

SignalWatch::~SignalWatch() { stop(); }

bool SignalWatch::start(std::string& error) {
  if (thread_.joinable()) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
  pipeWriteFd = writeFd_;
  terminating = 0;
  // Blocked here, so that the threads started from now on have them blocked.
  blockTerminalStops(SIG_BLOCK);
  thread_ = std::thread([this] { run(); });
  for (const WatchedSignal& w : watchedSignals()) {
    if (w.action == SignalAction::Ignore) {
      signal(w.number, SIG_IGN);
    } else {
      handle(w.number);
    }
  }
  return true;
}

void SignalWatch::stop() {
  if (!thread_.joinable()) return;
  for (const WatchedSignal& w : watchedSignals()) signal(w.number, SIG_DFL);
  blockTerminalStops(SIG_UNBLOCK);
  pipeWriteFd = -1;
  unsigned char quit = 0;
  ssize_t ignored = write(writeFd_, &quit, 1);
  (void)ignored;
  if (thread_.get_id() != std::this_thread::get_id()) thread_.join();
  // A handler that read the descriptor before it was taken away writes to
  // it still: the pipe is closed only after it.
  while (handlersWriting.load() != 0) {
    timespec nap{0, 100'000};
    nanosleep(&nap, nullptr);
  }
  ::close(readFd_);
  ::close(writeFd_);
  readFd_ = writeFd_ = -1;
}

void SignalWatch::run() {
  for (;;) {
    pollfd p{readFd_, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    unsigned char b = 0;
    ssize_t n = read(readFd_, &b, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0 || b == 0) return;
    for (const WatchedSignal& w : watchedSignals()) {
      if (w.number != b) continue;
      if (w.action == SignalAction::Resize) {
        if (onResize) onResize();
      } else if (w.action == SignalAction::Suspend) {
        suspend(b);
      } else if (w.action == SignalAction::Terminate) {
        if (onTerminate) onTerminate(b);
        dieBySignal(b);
      }
    }
  }
}

void SignalWatch::suspend(int sig) {
  if (onSuspend) onSuspend();
  for (;;) {
    stopBy(sig);
    if (terminating || !onContinue || onContinue()) return;
    // Continued in the background: the terminal is another's. Stop again,
    // as a program that needs the terminal does, until continued in the
    // foreground; unhurried, should the kernel not stop us at all.
    sig = SIGTTOU;
    timespec nap{0, 100'000'000};
    nanosleep(&nap, nullptr);
    if (terminating) return;
  }
}

void dieBySignal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // only if the default action did not end the process
}

}  // namespace skedola
