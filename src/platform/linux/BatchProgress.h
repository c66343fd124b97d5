// The progress of a batch tool's long work (--decode, --encode, ...) as one
// line on standard error, redrawn in place: how much is done, the rate and
// the time left. Only where standard error is a terminal (and not the one
// the tool's own output goes to), and only once the work has taken more
// than a second; a run that ends sooner, or writes to a file or a pipe,
// shows nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace skedola {

class BatchProgress {
 public:
  // `unit`: what is counted, plural ("bytes", "characters"). `total`: how
  // many there are in all, 0 when unknown (a pipe).
  BatchProgress(std::string unit, std::uint64_t total);
  ~BatchProgress();  // the line cleared
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  // `done` so far. Cheap enough for every step of the work: the clock is
  // read only now and then, the line drawn at most four times a second.
  void update(std::uint64_t done) {
    if (!shown_ || ++calls_ % checkEvery != 0) return;
    draw(done);
  }
  // The same for a caller that comes seldom (a block of input read).
  void updateNow(std::uint64_t done) {
    if (shown_) draw(done);
  }
  void finish();

  // The line itself, for the tests: "1.2 M of 3.0 M bytes (40 %), 600.0 k
  // bytes/s, 3 s left"; without a total, no share and no time left.
  static std::string line(const std::string& unit, std::uint64_t done, std::uint64_t total, double seconds);

 private:
  static constexpr std::uint32_t checkEvery = 256;
  void draw(std::uint64_t done);

  std::string unit_;
  std::uint64_t total_;
  bool shown_ = false;  // standard error is a terminal of its own
  bool drawn_ = false;  // a line is on it
  std::uint32_t calls_ = 0;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace skedola
