#include "platform/linux/SignalWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace skedola {

namespace {

// A table the handlers may read: no construction at run time.
constexpr auto signalTable = std::to_array<WatchedSignal>({
    {SIGTERM, SignalAction::Terminate},
    {SIGHUP, SignalAction::Terminate},
    {SIGINT, SignalAction::Terminate},
    {SIGQUIT, SignalAction::Terminate},
    {SIGWINCH, SignalAction::Resize},
});

// Read by the handlers; a plain int is all they may touch.
volatile sig_atomic_t pipeWriteFd = -1;
volatile sig_atomic_t terminating = 0;

bool isTermination(int sig) {
  for (const WatchedSignal& w : signalTable)
    if (w.number == sig) return w.action == SignalAction::Terminate;
  return false;
}

extern "C" void onSignal(int sig) {
  int saved = errno;
  bool term = isTermination(sig);
  if (term && terminating) {
    // A second termination signal while the orderly stop hangs: end now.
    // The kernel still drops DTR as it closes the ports (HUPCL).
    signal(sig, SIG_DFL);
    raise(sig);
  }
  if (term) terminating = 1;
  int fd = pipeWriteFd;
  if (fd >= 0) {
    unsigned char b = static_cast<unsigned char>(sig);
    ssize_t ignored = write(fd, &b, 1);
    (void)ignored;
  }
  errno = saved;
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
  thread_ = std::thread([this] { run(); });
  for (const WatchedSignal& w : watchedSignals()) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(w.number, &sa, nullptr);
  }
  return true;
}

void SignalWatch::stop() {
  if (!thread_.joinable()) return;
  for (const WatchedSignal& w : watchedSignals()) signal(w.number, SIG_DFL);
  pipeWriteFd = -1;
  unsigned char quit = 0;
  ssize_t ignored = write(writeFd_, &quit, 1);
  (void)ignored;
  if (thread_.get_id() != std::this_thread::get_id()) thread_.join();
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
      } else {
        if (onTerminate) onTerminate(b);
        dieBySignal(b);
      }
    }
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
