// --decode: the real start-up and tick in simulated time, as fast as the
// machine allows; the text comes from the sampler's hook, not the screen.
#include "app/Decode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/DecodeAdaptive.h"
#include "app/KeyingInput.h"
#include "app/Options.h"
#include "core/StationState.h"
#include "platform/Cp437.h"
#include "platform/Pc.h"
#include "platform/linux/InputFile.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/TimelineSignal.h"
#include "receiver/Sampler.h"
#include "station/Station.h"

namespace skedola {

namespace {

constexpr int receivePort = 3;
// Enough silence to close a character at the slowest sampling AUTO F reaches.
constexpr std::uint64_t flushTicks = 47 * 40;
// Long before this the receiver is at rest at either level (a character and
// a word blank closed, or a mark that only draws); a longer interval would
// change nothing but the time the tool takes, which could be years.
constexpr double restfulIntervalMs = 10 * 60 * 1000.0;

// The line as the decoder last set it.
class LevelSignal final : public SignalSource {
 public:
  std::uint8_t modemStatus(std::uint64_t) override { return mark ? ctsBit : 0; }
  bool mark = false;
};

bool characterOpen() {
  const StationState& s = station();
  if (s.characterClosed) return false;
  for (int i = 1; i <= 32; ++i)
    if (s.rawPattern[i] != 0) return true;
  return false;
}

class StationDecoder;
StationDecoder* current = nullptr;  // the one the received-text hook feeds

class StationDecoder final : public IntervalDecoder {
 public:
  explicit StationDecoder(TextSink sink) : sink_(std::move(sink)), previous_(machine()) {}
  ~StationDecoder() override {
    if (sim_) {
      // The timer and the lines given back as shutdown would.
      releaseMachine();
      setReceivedTextHook(nullptr);
      current = nullptr;
    }
    setMachine(previous_);
  }
  StationDecoder(const StationDecoder&) = delete;
  StationDecoder& operator=(const StationDecoder&) = delete;

  void take(const KeyingInterval& interval) override {
    const double ms = std::min(interval.milliseconds, restfulIntervalMs);
    if (!(ms > 0)) return;
    if (!sim_) start();
    total_ += ms;
    // Tick k after the origin plays the interval that holds k ticks' time.
    signal_->mark = interval.mark;
    while (static_cast<double>(sim_->now() + 1 - origin_) * tickMilliseconds < total_) sim_->advance(1);
  }

  void finish() override {
    if (!sim_) return;
    signal_->mark = false;
    const std::uint64_t end = origin_ + static_cast<std::uint64_t>(std::ceil(total_ / tickMilliseconds)) + 1;
    if (sim_->now() < end) sim_->advance(end - sim_->now());
    for (std::uint64_t i = 0; i < flushTicks && characterOpen(); ++i) sim_->advance(1);
  }

 private:
  static void collect(std::string_view text) {
    if (current) current->sink_(text);
  }

  void start() {
    zeroStationState();
    sim_ = std::make_unique<SimMachine>(4);
    sim_->install();
    current = this;
    setReceivedTextHook(&collect);
    sim_->input.scriptKey(0, ' ');  // dismisses the start-up help
    startUp();
    signal_ = std::make_shared<LevelSignal>();
    sim_->serial.port(receivePort).source = signal_;
    origin_ = sim_->now();
  }

  TextSink sink_;
  Machine previous_;
  std::unique_ptr<SimMachine> sim_;
  std::shared_ptr<LevelSignal> signal_;
  std::uint64_t origin_ = 0;
  double total_ = 0;  // ms of the timeline taken so far
};

}  // namespace

std::unique_ptr<IntervalDecoder> makeStationDecoder(TextSink sink) {
  return std::make_unique<StationDecoder>(std::move(sink));
}

std::string decodeTimeline(const std::vector<KeyingInterval>& timeline) {
  std::string text;
  auto decoder = makeStationDecoder([&text](std::string_view t) { text.append(t); });
  for (const KeyingInterval& interval : timeline) decoder->take(interval);
  decoder->finish();
  return text;
}

int runDecode(const Options& options) {
  std::string error;
  std::unique_ptr<InputFile> input = InputFile::open(options.decodeFile, error);
  if (!input) {
    std::fprintf(stderr, "skedola: %s\n", error.c_str());
    return 2;
  }
  // Each text goes out as soon as it is decoded: what is decoded so far is
  // shown before the tool waits for more of a live input.
  input->beforeWait = [] { std::fflush(stdout); };
  bool printed = false;
  int writeError = 0;
  try {
    TextSink print = [&](std::string_view text) {
      const std::string out = utf8FromCp437(text);
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() && writeError == 0) writeError = errno;
      printed = true;
    };
    std::unique_ptr<KeyingInput> reader = openKeyingInput(*input, input->name(), options.pitch, error);
    if (!reader) {
      std::fprintf(stderr, "skedola: %s\n", error.c_str());
      return 2;
    }
    // A keyed line is read as the station always read it; a receiver's
    // audio, a source it never had, by the decoder that copes with its
    // noise and with hand keying, unless told.
    auto decoder = options.adaptiveDecoder.value_or(reader->isAudio()) ? makeAdaptiveDecoder(print)
                                                                       : makeStationDecoder(print);
    KeyingInterval interval;
    // A failed write ends the run at once: a full disk is not a reason to
    // decode the rest of a long file.
    while (!std::ferror(stdout) && reader->next(interval)) decoder->take(interval);
    if (!reader->error().empty()) {
      // The text decoded before the bad line is out; its line is ended.
      if (printed) std::fputc('\n', stdout);
      std::fflush(stdout);
      std::fprintf(stderr, "skedola: %s\n", reader->error().c_str());
      return 2;
    }
    if (!std::ferror(stdout)) decoder->finish();
  } catch (const FatalError& e) {
    std::fprintf(stderr, "skedola: %s\n", e.message().c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "skedola: out of memory\n");
    return 1;
  }
  std::fputc('\n', stdout);
  if (std::fflush(stdout) != 0 && writeError == 0) writeError = errno;
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "skedola: standard output: %s\n", std::strerror(writeError ? writeError : EIO));
    return 1;
  }
  return 0;
}

}  // namespace skedola
