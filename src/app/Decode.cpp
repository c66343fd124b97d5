// --decode: the real start-up and tick in simulated time, as fast as the
// machine allows; the text comes from the sampler's hook, not the screen.
#include "app/Decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/Options.h"
#include "core/Station.h"
#include "core/StationState.h"
#include "platform/Pc.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/TimelineSignal.h"
#include "receiver/Sampler.h"

namespace skedola {

namespace {

constexpr int receivePort = 3;
// Enough silence to close a character at the slowest sampling AUTO F reaches.
constexpr std::uint64_t flushTicks = 47 * 40;
// Long before this the receiver is at rest at either level (a character and
// a word blank closed, or a mark that only draws); a longer interval would
// change nothing but the time the tool takes, which could be years.
constexpr double restfulIntervalMs = 10 * 60 * 1000.0;

std::string* collected = nullptr;

void collect(std::string_view text) {
  if (collected) collected->append(text);
}

// Puts the machine and the hook back however the run ends.
class DecodeSession {
 public:
  explicit DecodeSession(std::string& text) : previous_(machine()) {
    collected = &text;
    setReceivedTextHook(&collect);
  }
  ~DecodeSession() {
    setReceivedTextHook(nullptr);
    collected = nullptr;
    setMachine(previous_);
  }
  DecodeSession(const DecodeSession&) = delete;
  DecodeSession& operator=(const DecodeSession&) = delete;

 private:
  Machine previous_;
};

bool characterOpen() {
  const StationState& s = station();
  if (s.characterClosed) return false;
  for (int i = 1; i <= 32; ++i)
    if (s.rawPattern[i] != 0) return true;
  return false;
}

}  // namespace

std::string decodeTimeline(const std::vector<KeyingInterval>& timeline) {
  std::string text;
  std::vector<KeyingInterval> intervals = timeline;
  for (KeyingInterval& interval : intervals)
    interval.milliseconds = std::min(interval.milliseconds, restfulIntervalMs);
  auto signal = std::make_shared<TimelineSignal>(intervals, false);
  if (!(signal->durationMs() > 0)) return text;

  DecodeSession session(text);
  zeroStationState();
  auto sim = std::make_unique<SimMachine>(4);
  sim->install();
  // The timer and the lines given back as shutdown would, before the
  // machine goes, however the run ends.
  struct Release {
    ~Release() { releaseMachine(); }
  } release;
  sim->input.scriptKey(0, ' ');  // dismisses the start-up help
  startUp();

  // The timeline starts with the first tick the station runs.
  signal = std::make_shared<TimelineSignal>(intervals, false, sim->now());
  sim->serial.port(receivePort).source = signal;
  sim->advance(static_cast<std::uint64_t>(std::ceil(signal->durationMs() / tickMilliseconds)) + 1);
  for (std::uint64_t i = 0; i < flushTicks && characterOpen(); ++i) sim->advance(1);
  return text;
}

std::string cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (static_cast<unsigned char>(c)) {
      case 176: out += "\u2591"; break;  // light shade: the unknown pattern
      case 251: out += "\u221A"; break;  // square root: understood
      default:
        if (static_cast<unsigned char>(c) < 128) {
          out += c;
        } else {
          out += '?';
        }
    }
  }
  return out;
}

int runDecode(const Options& options) {
  std::vector<KeyingInterval> intervals;
  std::string error;
  if (!readTimelineFile(options.decodeFile, intervals, error)) {
    std::fprintf(stderr, "skedola: %s\n", error.c_str());
    return 2;
  }
  std::string text;
  try {
    text = decodeTimeline(intervals);
  } catch (const FatalError& e) {
    std::fprintf(stderr, "skedola: %s\n", e.message().c_str());
    return 1;
  }
  const std::string out = cp437ToUtf8(text) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace skedola
