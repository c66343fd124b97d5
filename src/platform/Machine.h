// The machine the station runs on: one small interface per device, with two
// back ends (linux/ and sim/). Station code never sees which one it has; it
// calls the free functions of Pc.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skedola {

using InterruptHandler = void (*)();
// Runs `ticks` ticks the handler of vector 8 called quiet, at once, leaving
// the station as that many runs of the handler would.
using QuietTicksHandler = void (*)(std::uint32_t ticks);

// A serial port that went away while in use (a USB adapter pulled): which
// COM number, and why, as the system put it. com 0: none.
struct LostPort {
  int com = 0;
  std::string reason;
};

// The four COM ports as register addresses: base + 6 modem status, base + 4
// modem control. An address the machine does not know reads 0 and ignores
// writes.
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  virtual int comPortCount() = 0;
  virtual std::uint16_t comPortBase(int n) = 0;  // n = 1..4; 0 when absent
  virtual std::uint8_t readModemStatus(std::uint16_t address) = 0;
  virtual std::uint8_t readModemControl(std::uint16_t address) = 0;
  virtual void writeModemControl(std::uint16_t address, std::uint8_t value) = 0;
  // A port lost since the last call, each loss given once; a lost port reads
  // as all lines inactive and ignores writes from then on.
  virtual LostPort takeLostPort() { return {}; }
  // Every line is held down by the machine whatever is written (the program
  // is stopped by job control): nothing keyed now goes on air.
  virtual bool linesHeld() { return false; }

  // A change of a modem-status register: its value from `ms` on, on the
  // port's own clock.
  struct StatusChange {
    double ms = 0;
    std::uint8_t status = 0;
  };
  // The port of the modem-status register at `address` tells each change of
  // its lines as it comes, timed finer than a tick (a driver that wakes a
  // waiter at each change): true while it does. From the tick, never waits.
  virtual bool timesStatusChanges(std::uint16_t address) {
    (void)address;
    return false;
  }
  // How many of the next ticks read the modem status it has now, where the
  // machine knows (a timeline played in simulated time); 0: unknown.
  virtual std::uint32_t statusSteadyTicks(std::uint16_t address) {
    (void)address;
    return 0;
  }
  // Its changes since the last call, oldest first, at most `max`; `knownMs`
  // the time up to which no other can still come. From the tick, never
  // waits.
  virtual std::size_t takeStatusChanges(std::uint16_t address, StatusChange* out, std::size_t max,
                                        double& knownMs) {
    (void)address;
    (void)out;
    (void)max;
    knownMs = 0;
    return 0;
  }
};

// A layer in front of other ports (recording, holding the lines, test
// hooks): every call goes through unless the layer overrides it.
class SerialPortsLayer : public SerialPorts {
 public:
  explicit SerialPortsLayer(SerialPorts& inner) : inner_(inner) {}
  int comPortCount() override { return inner_.comPortCount(); }
  std::uint16_t comPortBase(int n) override { return inner_.comPortBase(n); }
  std::uint8_t readModemStatus(std::uint16_t address) override { return inner_.readModemStatus(address); }
  std::uint8_t readModemControl(std::uint16_t address) override { return inner_.readModemControl(address); }
  void writeModemControl(std::uint16_t address, std::uint8_t value) override {
    inner_.writeModemControl(address, value);
  }
  LostPort takeLostPort() override { return inner_.takeLostPort(); }
  bool linesHeld() override { return inner_.linesHeld(); }
  bool timesStatusChanges(std::uint16_t address) override { return inner_.timesStatusChanges(address); }
  std::uint32_t statusSteadyTicks(std::uint16_t address) override {
    return inner_.statusSteadyTicks(address);
  }
  std::size_t takeStatusChanges(std::uint16_t address, StatusChange* out, std::size_t max,
                                double& knownMs) override {
    return inner_.takeStatusChanges(address, out, max, knownMs);
  }

 protected:
  SerialPorts& inner_;
};

// The system timer and its interrupt vector. Vector 8 holds the machine's own
// "BIOS" handler until the station installs its tick handler.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual InterruptHandler getInterruptVector(int number) = 0;
  virtual void setInterruptVector(int number, InterruptHandler handler) = 0;
  // 4369 runs vector 8 at 4369/1193182 s; the shutdown value 65535 stops
  // the station's tick.
  virtual void setTimerDivisor(std::uint16_t divisor) = 0;
  virtual void chainInterrupt(InterruptHandler handler) { handler(); }
  virtual void endOfInterrupt() {}
  // Ticks delivered to vector 8 since the machine started: the time base of
  // signal sources and recorders.
  virtual std::uint64_t tickCount() = 0;
  // Times the machine's own handler ran (its time of day).
  virtual std::uint64_t biosTicks() = 0;
  // Told by the handler of vector 8 as it runs: its next `ticks` ticks will
  // do nothing but count until another thread takes the interrupt gate. A
  // timer may then sleep through them and run them late, together, as long
  // as every tick due has run before such a thread goes on. By default every
  // tick runs at its time.
  virtual void quietTicksAhead(std::uint32_t ticks) { (void)ticks; }
  // The station's way of running quiet ticks at once, given with its
  // handler of vector 8 (null when it gives the vector back). A timer that
  // needs no tick at its time (the simulated one of the batch tools) calls
  // it in place of that many runs of the handler; by default it is unused.
  virtual void setQuietTicksHandler(QuietTicksHandler handler) { (void)handler; }
  // Asked with the gate held, when work comes for a tick that had none (text
  // for an idle keyer): the next tick runs as soon as the gate is free, and
  // those after it a period apart from it. By default the next tick comes
  // at its time.
  virtual void tickNow() {}
};

struct MouseState {
  int x = 0, y = 0, buttons = 0;
  // Button presses reported since the machine started, counting on (and
  // wrapping): a press tells itself from a button still held even when the
  // release before it was lost.
  unsigned presses = 0;
};

class Input {
 public:
  virtual ~Input() = default;
  virtual bool keyPressed() = 0;
  virtual std::uint8_t readKey() = 0;
  // The foreground has nothing to do until a key comes or wakeForeground()
  // is called: a real machine sleeps here, so that an idle station makes no
  // work; one whose keyPressed moves time on itself returns at once.
  virtual void waitForInput() {}
  // Something besides a key needs the foreground (a pick to echo, a lost
  // port to tell): ends the wait under way, or the next one. Any thread.
  virtual void wakeForeground() {}
  // The station's screen is hidden behind a notice (the terminal is smaller
  // than 80x25) and the operator cannot see what a key would do; keys typed
  // meanwhile are not given.
  virtual bool screenHidden() { return false; }
  virtual bool mouseReset() = 0;
  virtual void mouseShow() = 0;
  virtual void mouseHide() = 0;
  virtual MouseState mouseState() = 0;  // driver units, 8 a cell; buttons bit 0 left, 1 right, 2 middle
  virtual void mouseSetXRange(int min, int max) = 0;
  virtual void mouseSetYRange(int min, int max) = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void speakerTone(unsigned hz) = 0;
  virtual void speakerOff() = 0;
  // The loudness of the tone, in per cent of the device's full level.
  virtual void speakerVolume(unsigned percent) { (void)percent; }
  // Opens the sound output unless it is open: why the tone cannot be heard
  // (no sound device, say), empty when it can. Called by the foreground
  // before the tick runs, and only when a side tone is wanted, so that a
  // station without one never touches the sound device.
  virtual std::string speakerStart() { return {}; }
  // The machine is ending: a recording of the tone is completed with all
  // that sounded up to now. False with `error` when it could not be written.
  virtual bool endRecording(std::string& error) {
    (void)error;
    return true;
  }
};

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay getTimeOfDay() = 0;
};

// Files of the current directory, by plain name only.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Ordinary files whose extension (after the last '.') equals `extension`
  // whatever its case, in directory order.
  virtual std::vector<std::string> findFiles(std::string_view extension) = 0;
  virtual bool fileExists(std::string_view name) = 0;
  // At most the first `limit` bytes of the file: a file far larger than the
  // station's files are (a sparse file, a disk image) costs no more to read.
  virtual bool readFile(std::string_view name, std::size_t limit, std::string& contents,
                        std::string& error) = 0;
  virtual bool writeFile(std::string_view name, std::string_view contents, std::string& error) = 0;
};

// What the machine must tell the operator as it happens, each once: a
// fault of its own work that the station goes on without (a recording that
// can no longer be written).
class Alerts {
 public:
  virtual ~Alerts() = default;
  // The oldest alert not told yet; empty: none.
  virtual std::string takeAlert() = 0;
};

struct Machine {
  SerialPorts* serial = nullptr;
  Timer* timer = nullptr;
  Input* input = nullptr;
  Speaker* speaker = nullptr;
  Clock* clock = nullptr;
  FileSystem* files = nullptr;
  Alerts* alerts = nullptr;
};

Machine& machine();
void setMachine(const Machine& m);

}  // namespace skedola
