// A PulseAudio server of the test's own, with a null sink whose monitor is
// the default input; the sound stack of the binaries run with env() finds
// it and nothing else.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace skedola::test {

class PulseServer {
 public:
  // In a fresh folder named after `name` and this process.
  explicit PulseServer(const std::string& name = "pulse");
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  void stop();
  bool ready() const { return ready_; }
  std::string env() const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// pulseaudio and paplay are there to run.
bool havePulseAudio();

}  // namespace skedola::test
