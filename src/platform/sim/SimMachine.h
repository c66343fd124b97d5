// The simulated machine: virtual COM ports driven by signal sources, a
// virtual clock whose ticks run only when the simulation advances time, a
// scripted keyboard and mouse, in-memory files. Runs are deterministic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Machine.h"

namespace skedola {

// Drives modem-status lines of a virtual port from the tick count.
class SignalSource {
 public:
  virtual ~SignalSource() = default;
  // The modem-status bits this source sets at the given tick.
  virtual std::uint8_t modemStatus(std::uint64_t tick) = 0;
  // How many ticks after `tick` give the same bits, where it knows; 0:
  // unknown.
  virtual std::uint32_t steadyTicks(std::uint64_t tick) {
    (void)tick;
    return 0;
  }
};

// The simulation ran out of scripted input while the station waited for it.
struct SimEnd {};

class SimSerialPorts final : public SerialPorts {
 public:
  struct Write {
    std::uint64_t tick;
    std::uint8_t value;
  };
  struct Port {
    std::uint16_t base = 0;
    std::uint8_t status = 0;   // bits tests set directly
    std::uint8_t control = 0;  // last written
    std::vector<Write> writes;
    std::shared_ptr<SignalSource> source;
    bool lost = false;  // unplugged: reads 0, ignores writes
    bool lostTold = false;
    std::string lostReason;
  };

  SimSerialPorts(Timer& timeBase, int count);
  static constexpr std::array<std::uint16_t, 4> standardBases{0x3F8, 0x2F8, 0x3E8, 0x2E8};

  int comPortCount() override { return count_; }
  std::uint16_t comPortBase(int n) override;
  std::uint8_t readModemStatus(std::uint16_t address) override;
  std::uint8_t readModemControl(std::uint16_t address) override;
  void writeModemControl(std::uint16_t address, std::uint8_t value) override;
  LostPort takeLostPort() override;
  bool linesHeld() override { return held_; }
  std::uint32_t statusSteadyTicks(std::uint16_t address) override;

  Port& port(int n) { return ports_[n - 1]; }  // n = 1..4
  // As a stopped program's machine does: every DTR and RTS goes down and
  // stays down whatever is written (the writes record the line, `control`
  // the register); when let go, the lines follow the registers again.
  void holdLines(bool held);
  // COMn goes away as an unplugged adapter does: the key counts as up.
  void losePort(int n, std::string reason);
  // Total register accesses, to prove that absent ports are never touched.
  std::uint64_t accesses() const { return accesses_; }

 private:
  Port* find(std::uint16_t address, int offset);
  Timer& timeBase_;
  int count_;
  std::array<Port, 4> ports_{};
  std::uint64_t accesses_ = 0;
  bool held_ = false;
};

class SimTimer final : public Timer {
 public:
  SimTimer();
  InterruptHandler getInterruptVector(int number) override { return vectors_[number & 255]; }
  void setInterruptVector(int number, InterruptHandler handler) override { vectors_[number & 255] = handler; }
  void setTimerDivisor(std::uint16_t divisor) override { divisor_ = divisor; }
  void endOfInterrupt() override { ++eoiCount_; }
  std::uint64_t tickCount() override { return ticks_.load(std::memory_order_relaxed); }
  std::uint64_t biosTicks() override { return biosTicks_; }

  void quietTicksAhead(std::uint32_t ticks) override { quiet_ = ticks; }
  void setQuietTicksHandler(QuietTicksHandler handler) override { quietHandler_ = handler; }

  // Runs `count` ticks: vector 8 on each while the divisor is 4369.
  void advance(std::uint64_t count);
  // When stepping: the quiet ticks the last tick run announced, at once, as
  // far as tick `limit`, then afterTick. False when there were none.
  bool stepQuiet(std::uint64_t limit);
  std::uint16_t divisor() const { return divisor_; }
  std::uint64_t eoiCount() const { return eoiCount_; }
  // Called after every tick (recorders and tests watch here); when
  // stepping, once after the ticks run at once, with the last of them.
  std::function<void(std::uint64_t tick)> afterTick;

  // The batch tools' setting, where nothing else runs: quiet ticks are run
  // at once by the station's handler for them (one step for a silence, not
  // a call a tick), and a poll for a key runs the ticks until one is due or
  // the foreground is woken.
  bool stepQuietTicks = false;

 private:
  static void biosHandler();
  void runHandler();
  bool stepOverQuiet(std::uint64_t limit);
  std::array<InterruptHandler, 256> vectors_{};
  QuietTicksHandler quietHandler_ = nullptr;
  std::uint32_t quiet_ = 0;
  std::uint16_t divisor_ = 0;
  // Stepped by the thread that runs the ticks, read by any (a network
  // port's thread keying under the gate stamps its changes with it).
  std::atomic<std::uint64_t> ticks_{0};
  std::uint64_t biosTicks_ = 0;
  std::uint64_t eoiCount_ = 0;
  static SimTimer* current_;
};

class SimInput final : public Input {
 public:
  explicit SimInput(SimTimer& timer) : timer_(timer) {}
  // Bytes as readKey gives them (an extended key is 0 then its scan code),
  // arriving at the given tick.
  void scriptKey(std::uint64_t tick, std::uint8_t code);
  void scriptExtended(std::uint64_t tick, std::uint8_t scanCode);
  void scriptText(std::uint64_t tick, const std::string& text);
  // The pointer and the buttons held from `tick` on; a button that was not
  // held before counts as a press.
  void scriptMouse(std::uint64_t tick, int x, int y, int buttons);
  // A press reported while the buttons already read as held: the terminal
  // lost the release before it.
  void scriptMousePress(std::uint64_t tick, int x, int y, int buttons);
  // The terminal shows a notice instead of the screen from tick `from` until
  // tick `to`; keys arriving meanwhile are lost.
  void scriptNotice(std::uint64_t from, std::uint64_t to);
  bool pendingScript() const { return !keys_.empty(); }
  // With the script used up, the station may still run until this tick;
  // then the next wait for a key ends the run with SimEnd.
  std::uint64_t runUntil = 0;

  bool keyPressed() override;
  std::uint8_t readKey() override;
  bool mouseReset() override { return mousePresent; }
  void mouseShow() override { pointerShown = true; }
  void mouseHide() override { pointerShown = false; }
  MouseState mouseState() override;
  void mouseSetXRange(int min, int max) override { xRange = {min, max}; }
  void mouseSetYRange(int min, int max) override { yRange = {min, max}; }
  bool screenHidden() override;
  void wakeForeground() override { woken_.store(true, std::memory_order_relaxed); }

  bool mousePresent = true;
  bool pointerShown = false;
  std::pair<int, int> xRange{0, 0}, yRange{0, 0};

 private:
  struct Key {
    std::uint64_t tick;
    std::uint8_t code;
  };
  struct Mouse {
    std::uint64_t tick;
    MouseState state;
    bool press;
  };
  bool noticeAt(std::uint64_t tick) const;
  // The first tick at which something scripted comes (a key, the pointer,
  // a notice, the end of the run): quiet ticks are stepped over up to it.
  std::uint64_t nextScripted() const;
  void dropKeysUnderNotice();
  SimTimer& timer_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> notices_;
  std::deque<Key> keys_;
  std::deque<Mouse> mouse_;
  MouseState mouseNow_{};
  bool finalPollAnswered_ = false;
  // Set by whatever wakes the foreground: the tick, or a network thread.
  std::atomic<bool> woken_{false};
};

class SimSpeaker final : public Speaker {
 public:
  explicit SimSpeaker(Timer& timeBase) : timeBase_(timeBase) {}
  struct Event {
    std::uint64_t tick;
    unsigned hz;  // 0 = off
  };
  void speakerTone(unsigned hz) override;
  void speakerOff() override;
  void speakerVolume(unsigned percent) override { volume = percent; }
  std::string speakerStart() override {
    ++starts;
    return fault;
  }
  bool on() const { return hz_ != 0; }
  std::vector<Event> events;
  unsigned volume = 100;
  std::string fault;  // what speakerStart reports: a machine without sound
  int starts = 0;

 private:
  Timer& timeBase_;
  unsigned hz_ = 0;
};

class SimClock final : public Clock {
 public:
  explicit SimClock(Timer& timeBase) : timeBase_(timeBase) {}
  TimeOfDay getTimeOfDay() override;
  // The time of day at tick 0, in seconds since midnight.
  double startSeconds = 12 * 3600.0;

 private:
  Timer& timeBase_;
};

class SimFileSystem final : public FileSystem {
 public:
  std::vector<std::string> findFiles(std::string_view extension) override;
  bool fileExists(std::string_view name) override;
  bool readFile(std::string_view name, std::size_t limit, std::string& contents, std::string& error) override;
  bool writeFile(std::string_view name, std::string_view contents, std::string& error) override;

  void put(const std::string& name, const std::string& contents);
  std::string* get(const std::string& name);
  std::vector<std::pair<std::string, std::string>> files;  // in directory order
  std::set<std::string> unreadable, unwritable, directories;
};

// The whole simulated machine; install() makes it the current machine.
// Alerts posted by a test, told in order.
class SimAlerts final : public Alerts {
 public:
  void post(std::string alert) { alerts_.push_back(std::move(alert)); }
  std::string takeAlert() override {
    if (alerts_.empty()) return {};
    std::string alert = std::move(alerts_.front());
    alerts_.pop_front();
    return alert;
  }

 private:
  std::deque<std::string> alerts_;
};

class SimMachine {
 public:
  explicit SimMachine(int comPorts = 4);
  void install();
  void advance(std::uint64_t ticks) { timer.advance(ticks); }
  std::uint64_t now() { return timer.tickCount(); }

  SimTimer timer;
  SimSerialPorts serial;
  SimInput input;
  SimSpeaker speaker;
  SimClock clock;
  SimFileSystem files;
  SimAlerts alerts;
};

}  // namespace skedola
