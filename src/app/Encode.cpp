// --encode: the real start-up, transmit mode and tick in simulated time, the
// text typed into the TRANSMIT window; the keying comes from the log of the
// simulated transmit port.
#include "app/Encode.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "app/Options.h"
#include "core/Lines.h"
#include "core/StationState.h"
#include "files/Settings.h"
#include "platform/Gate.h"
#include "platform/KeyingRecorder.h"
#include "platform/Keys.h"
#include "platform/Pc.h"
#include "platform/WavWriter.h"
#include "platform/linux/BatchProgress.h"
#include "platform/linux/InputFile.h"
#include "platform/sim/SimMachine.h"
#include "screen/Popup.h"
#include "station/Station.h"
#include "transmitter/Keyer.h"
#include "ui/TransmitMode.h"

namespace skedola {

namespace {

constexpr int transmitCom = 2;  // where start-up puts the transmit port
constexpr std::size_t queueCapacity = 255;

// Puts the machine back however the run ends.
class EncodeSession {
 public:
  EncodeSession() : previous_(machine()) {}
  ~EncodeSession() { setMachine(previous_); }
  EncodeSession(const EncodeSession&) = delete;
  EncodeSession& operator=(const EncodeSession&) = delete;

 private:
  Machine previous_;
};

// The time of day now, for the greeting of %F.
double secondsSinceMidnight() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 12 * 3600.0;
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
}

// DTR from the first key-down, as a timeline given out as it is keyed. A
// level held for no tick at all (down and up within one tick) is no
// interval: its neighbours join. So the latest run is held back until the
// next change comes at a later tick; none before it can change again.
class KeyingRuns {
 public:
  explicit KeyingRuns(std::function<void(const KeyingInterval&)> out) : out_(std::move(out)) {}

  void change(std::uint64_t tick, bool mark) {
    if (mark == level_) return;
    if (started_ && tick == since_) {
      if (!pending_) {
        started_ = false;
      } else {
        since_ -= pending_->ticks;
        pending_.reset();
      }
      level_ = mark;
      return;
    }
    if (started_) {
      if (pending_) give(*pending_);
      pending_ = Run{level_, tick - since_};
    }
    started_ = true;
    level_ = mark;
    since_ = tick;
  }
  // The tick of the last key-up, once anything was keyed.
  std::optional<std::uint64_t> lastKeyUp() const {
    if (!started_ || level_) return std::nullopt;
    return since_;
  }
  // The runs held back, and the key-up from the last key-up to `endTick`.
  void finish(std::uint64_t endTick) {
    if (pending_) give(*pending_);
    pending_.reset();
    if (started_ && !level_ && endTick > since_) give({false, endTick - since_});
    started_ = false;
  }

 private:
  struct Run {
    bool mark;
    std::uint64_t ticks;
  };
  void give(const Run& r) { out_({r.mark, static_cast<double>(r.ticks) * tickMilliseconds}); }

  std::function<void(const KeyingInterval&)> out_;
  bool level_ = false, started_ = false;
  std::uint64_t since_ = 0;
  std::optional<Run> pending_;
};

// The text as typed keys: a line end is a blank between words (a CR LF is
// one), and a NUL, which would start an extended key, is no text.
class TextKeys {
 public:
  explicit TextKeys(ByteSource& source) : source_(source) {}
  // The next key, or false at the end of the text (or on a read error);
  // unless `mayWait`, also false when the next must be waited for.
  bool next(std::uint8_t& key, bool mayWait) {
    for (;;) {
      if (pos_ == end_) {
        if (atEnd_ || (!mayWait && !source_.ready())) return false;
        const long n = source_.read(buffer_.data(), buffer_.size(), error_);
        if (n <= 0) {
          atEnd_ = true;
          return false;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const char c = buffer_[pos_++];
      const bool afterCr = lastCr_;
      lastCr_ = c == '\r';
      if (c == '\0' || (c == '\n' && afterCr)) continue;
      key = c == '\r' || c == '\n' ? ' ' : static_cast<std::uint8_t>(c);
      return true;
    }
  }
  bool atEnd() const { return atEnd_ && pos_ == end_; }
  const std::string& error() const { return error_; }

 private:
  ByteSource& source_;
  std::array<char, 4096> buffer_{};
  std::size_t pos_ = 0, end_ = 0;
  bool atEnd_ = false, lastCr_ = false;
  std::string error_;
};

// The text as it is read, its progress told on the way.
class CountedSource final : public ByteSource {
 public:
  CountedSource(ByteSource& inner, BatchProgress& progress) : inner_(inner), progress_(progress) {}
  long read(char* buffer, std::size_t size, std::string& error) override {
    const long n = inner_.read(buffer, size, error);
    if (n > 0) progress_.updateNow(done_ += static_cast<std::uint64_t>(n));
    return n;
  }
  bool ready() override { return inner_.ready(); }

 private:
  ByteSource& inner_;
  BatchProgress& progress_;
  std::uint64_t done_ = 0;
};

// The keys let go and the tick stopped, before the devices it uses go.
struct ReleaseOnExit {
  ReleaseOnExit() = default;
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
  ~ReleaseOnExit() {
    releaseMachine();
    discardPopups();  // the run ends inside the TRANSMIT window
  }
};

}  // namespace

bool encodeStream(ByteSource& text, const EncodeSetup& setup,
                  const std::function<bool(const KeyingInterval&)>& keying, std::string& error) {
  EncodeSession session;
  // The writers' threads take no gate: nothing but this thread runs the station.
  ScopedUnsharedGate unshared;
  SimMachine sim(4);
  sim.timer.stepQuietTicks = true;
  sim.install();
  sim.input.mousePresent = false;
  sim.clock.startSeconds = secondsSinceMidnight();
  zeroStationState();
  console().reset();

  Machine m = machine();
  std::unique_ptr<WavWriter> wav;
  if (!setup.sidetoneWav.empty()) {
    wav = WavWriter::open(setup.sidetoneWav, sim.timer, error);
    if (!wav) return false;
    m.speaker = wav.get();
  }
  std::unique_ptr<KeyingRecorder> recorder;
  if (!setup.recordKeying.empty()) {
    recorder = KeyingRecorder::open(setup.recordKeying, sim.timer, error);
    if (!recorder) return false;
  }
  setMachine(m);
  ScopedKeyObserver recording(recorder.get());
  ReleaseOnExit release;

  for (const auto& [name, value] : setup.settings) overrideSetting(name, value);
  sim.input.scriptKey(0, keyEsc);  // dismisses the start-up help
  startUp();
  if (setup.txSpeed != 0) {
    station().txSpeed = static_cast<std::int16_t>(setup.txSpeed);
    computeElementTicks();
  }

  bool stopped = false;  // the keying could not be given out
  KeyingRuns runs([&](const KeyingInterval& interval) {
    if (!stopped && !keying(interval)) stopped = true;
  });
  // What the port was written is taken as it comes, so nothing grows with
  // the length of the text.
  auto takeWrites = [&] {
    auto& writes = sim.serial.port(transmitCom).writes;
    for (const auto& w : writes) runs.change(w.tick, (w.value & 1) != 0);
    writes.clear();
    sim.speaker.events.clear();
  };

  // Keys go in as fast as the queue takes them; the run ends once all are
  // typed and sent (a "%" left at the end waits for a key that never comes),
  // and the key has been up for a word space since the last element.
  TextKeys keys(text);
  auto typeMore = [&] {
    if (sim.input.pendingScript() || stopped) return;
    const auto& queue = station().txText;
    // A live input is waited for only when nothing is left to key.
    bool mayWait = queue.empty() || queue == "%";
    std::size_t room = queueCapacity - queue.size();
    std::uint8_t key = 0;
    while (room > 0 && keys.next(key, mayWait)) {
      sim.input.scriptKey(sim.now(), key);
      --room;
      mayWait = false;
    }
  };
  std::optional<std::uint64_t> endTick;
  sim.input.runUntil = std::numeric_limits<std::uint64_t>::max();
  typeMore();
  // Simulated time runs far faster than the files' writer threads wake: they
  // are made to keep up, so that no change of the key is lost.
  constexpr std::uint64_t flushEveryTicks = 1024;
  std::uint64_t nextFlush = flushEveryTicks;
  // Between two changes of the queue, of what was typed or of the port
  // nothing here has anything to do (the ticks between are most of them).
  std::size_t queuedBefore = 0;
  bool typedBefore = false;
  sim.timer.afterTick = [&](std::uint64_t tick) {
    const std::size_t queued = station().txText.size();
    const bool typed = sim.input.pendingScript();
    if (queued == queuedBefore && typed == typedBefore && tick < nextFlush && !endTick &&
        sim.serial.port(transmitCom).writes.empty())
      return;
    if (tick >= nextFlush) {
      nextFlush = tick - tick % flushEveryTicks + flushEveryTicks;
      if (recorder) recorder->flush();
      if (wav) wav->flush();
    }
    takeWrites();
    typeMore();
    queuedBefore = station().txText.size();
    typedBefore = sim.input.pendingScript();
    if (endTick) return;
    const auto& queue = station().txText;
    if (stopped || (keys.atEnd() && !sim.input.pendingScript() && (queue.empty() || queue == "%"))) {
      // Where the next character would key, were there one.
      endTick = sim.now() + 1;
      const auto up = runs.lastKeyUp();
      if (up && !stopped) endTick = std::max(*endTick, *up + static_cast<std::uint64_t>(wordSpaceTicks()));
      sim.input.runUntil = *endTick;
    }
  };
  try {
    transmitMode();  // an ESC with nothing queued leaves it early
  } catch (const SimEnd&) {
  }
  sim.timer.afterTick = nullptr;
  releaseMachine();
  takeWrites();
  runs.finish(endTick.value_or(sim.now()));

  bool ok = true;
  if (!keys.error().empty()) {
    error = setup.textName + ": " + keys.error();
    ok = false;
  }
  if (recorder && !recorder->close(error)) ok = false;
  if (wav && !wav->close(error)) ok = false;
  return ok;
}

bool encodeText(std::string_view text, const EncodeSetup& setup, std::vector<KeyingInterval>& keying,
                std::string& error) {
  keying.clear();
  StringSource source(text);
  return encodeStream(
      source, setup,
      [&keying](const KeyingInterval& interval) {
        keying.push_back(interval);
        return true;
      },
      error);
}

int runEncode(const Options& options) {
  EncodeSetup setup;
  setup.txSpeed = options.txSpeed.value_or(0);
  setup.recordKeying = options.recordKeying;
  setup.sidetoneWav = options.sidetoneWav;
  setup.settings = options.settings;
  std::string error;
  std::unique_ptr<InputFile> input;
  StringSource argument(options.encodeText);
  ByteSource* text = &argument;
  if (options.encodeText == "-") {
    input = InputFile::open("-", error);
    if (!input) {
      std::fprintf(stderr, "skedola: %s\n", error.c_str());
      return 2;
    }
    // The keying so far is out before the tool waits for more text.
    input->beforeWait = [] { std::fflush(stdout); };
    setup.textName = input->name();
    text = input.get();
  }
  int writeError = 0;
  auto print = [&](const KeyingInterval& interval) {
    IntervalText line;
    const std::size_t n = formatInterval(interval, line);
    // Only this thread writes standard output.
    if (fwrite_unlocked(line.data(), 1, n, stdout) == n) return true;
    writeError = errno;
    return false;
  };
  bool ok = false;
  BatchProgress progress("characters", input ? input->size() : options.encodeText.size());
  CountedSource counted(*text, progress);
  try {
    ok = encodeStream(counted, setup, print, error);
  } catch (const FatalError& e) {
    error = e.message();
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  progress.finish();
  if (std::fflush(stdout) != 0 && writeError == 0) writeError = errno;
  if (std::ferror(stdout)) {
    std::fprintf(stderr, "skedola: standard output: %s\n", std::strerror(writeError ? writeError : EIO));
    return 2;
  }
  if (!ok) {
    std::fprintf(stderr, "skedola: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace skedola
