/*
 * Forks a pulseaudio whose home, socket and log lie in one folder, and builds the environment that
 * leads clients to it. The constructor returns once pactl gets an answer or the wait runs out, and
 * ready() tells which. The destructor stops the server before it removes the folder the server
 * writes to.
 */
#include "support/PulseServer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/Shell.h"

namespace skedola::test {

namespace fs = std::filesystem;

PulseServer::PulseServer(const std::string& name)
    : dir_(fs::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()))) {
  fs::create_directories(dir_);
  const std::string socket = (dir_ / "native").string();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setenv("HOME", dir_.c_str(), 1);
    ::setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    const std::string load = "module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
    std::freopen((dir_ / "log").c_str(), "w", stderr);
    std::freopen("/dev/null", "w", stdout);
    ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
             "-F", "/dev/null", "--load=module-null-sink sink_name=skedola_test", ("--load=" + load).c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Asked through env(), so the check takes the same way to the server as the tests do.
  ready_ = eventually([&] { return run(env() + " pactl info >/dev/null 2>&1") == 0; });
}

PulseServer::~PulseServer() {
  stop();
  fs::remove_all(dir_);
}

void PulseServer::stop() {
  // Makes a second call harmless, as when a test stops the server before the destructor does:
  // kill() with -1 would signal every process it may.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string PulseServer::env() const {
  return "HOME=" + shellQuote(dir_.string()) + " PULSE_RUNTIME_PATH=" + shellQuote(dir_.string()) +
         " PULSE_SERVER=unix:" + shellQuote((dir_ / "native").string());
}

bool havePulseAudio() { return run("command -v pulseaudio >/dev/null && command -v paplay >/dev/null") == 0; }

}  // namespace skedola::test
