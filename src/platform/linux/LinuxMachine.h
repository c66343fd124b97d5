// The Linux machine as one owner: serial ports, the tick thread, the
// terminal, clock, files and side tone, and the one way to put them all
// back (key up on every port, tick stopped, terminal restored) that every
// end of the program takes, a termination signal's included.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/KeyingRecorder.h"
#include "platform/Machine.h"
#include "platform/linux/LinuxFiles.h"
#include "platform/linux/LinuxInput.h"
#include "platform/linux/LinuxSerial.h"
#include "platform/linux/LinuxTimer.h"
#include "platform/linux/SignalWatch.h"
#include "platform/linux/Terminal.h"

namespace skedola {

// Other serial ports made safe for the three threads: one access at a time,
// and none once the machine is shut down.
class LockedSerialPorts final : public SerialPorts {
 public:
  explicit LockedSerialPorts(std::unique_ptr<SerialPorts> inner) : inner_(std::move(inner)) {}
  int comPortCount() override;
  std::uint16_t comPortBase(int n) override;
  std::uint8_t readModemStatus(std::uint16_t address) override;
  std::uint8_t readModemControl(std::uint16_t address) override;
  void writeModemControl(std::uint16_t address, std::uint8_t value) override;
  LostPort takeLostPort() override;
  // DTR and RTS down on every port, then nothing more is touched.
  void close();

 private:
  std::unique_ptr<SerialPorts> inner_;
  std::mutex mutex_;
  bool closed_ = false;
};

// The ports as the station sees them, which can be held: while held, every
// line stays down whatever the station writes, the registers keeping what
// it wrote; when the hold is lifted the lines follow the registers again.
// For a suspended program, which must not leave a key down while it is away.
//
// A hold is lifted only after the tick has met it (asked linesHeld() and
// been told so): a stop that does not happen (no job control) may end
// before the next tick, and lifting then would give the key and PTT back
// as they were, without PTT's lead and with the rest of the element cut.
// Once met, the station has let the key up and PTT down into the
// registers, and keys the cut element again whole after PTT's lead.
class HeldLines final : public SerialPortsLayer {
 public:
  explicit HeldLines(SerialPorts& inner) : SerialPortsLayer(inner) {}
  std::uint8_t readModemControl(std::uint16_t address) override;
  void writeModemControl(std::uint16_t address, std::uint8_t value) override;
  // Asked by the tick once a tick; a lift asked for is done here, at the
  // tick after the one that met the hold.
  bool linesHeld() override;

  // DTR and RTS down on every port now, and kept down.
  void hold();
  // The lines as the registers say: now when the tick has met the hold,
  // otherwise at the tick after the one that meets it.
  void lift();

 private:
  int comOf(std::uint16_t controlAddress);  // 0: no port of ours
  void liftNow();                           // under mutex_

  std::mutex mutex_;
  std::atomic<bool> held_{false};            // written under mutex_; the tick reads it without
  bool met_ = false;                         // under mutex_: the tick was told of this hold
  bool liftAsked_ = false;                   // under mutex_
  std::array<std::uint8_t, 5> registers_{};  // [1..4], while held
};

// Alerts for the operator, noted by any thread, taken by the foreground.
class AlertQueue final : public Alerts {
 public:
  void post(std::string alert);
  std::string takeAlert() override;

 private:
  std::mutex mutex_;
  std::deque<std::string> alerts_;
};

class LinuxMachine {
 public:
  LinuxMachine();
  ~LinuxMachine();  // everything put back
  LinuxMachine(const LinuxMachine&) = delete;
  LinuxMachine& operator=(const LinuxMachine&) = delete;

  // Termination signals from now on end the program in order, SIGTSTP
  // suspends it with every key up and the terminal given back, and a fault
  // (SIGSEGV, SIGABRT, ...) lets go of the keys and the terminal before it
  // ends the program.
  bool watchSignals(std::string& error);
  // The real serial devices as COM1..COM4 (entries 1..4; empty: absent).
  bool openSerialPorts(const std::array<std::string, 5>& devices, std::string& error);
  // Other ports (the simulated ones of the demo).
  void useSerialPorts(std::unique_ptr<SerialPorts> ports);
  void useSpeaker(std::unique_ptr<Speaker> speaker);
  // A keying timeline written to `path`, ended at shutdown: the station
  // makes keyRecorder() an observer of its key.
  bool recordKeying(const std::string& path, std::string& error);
  KeyingRecorder* keyRecorder() { return recorder_.get(); }
  // A second timeline, of PTT, beside the keying's (FILE.ptt): the same
  // form, 1 while PTT is on. Its observer is pttRecorder().
  bool recordPtt(const std::string& path, std::string& error);
  KeyingRecorder* pttRecorder() { return pttRecorder_.get(); }
  // Called once the lines held by suspend() follow the registers again, so
  // that the station can tell its observers the key as it is.
  std::function<void()> onLinesRestored;
  // Why the recording could not be finished; empty when it was, or when none
  // was asked for.
  const std::string& recordingError() const { return recordingError_; }
  bool startTerminal(std::string& error);
  // Makes this the machine the station runs on.
  void install();

  // DTR and RTS down on every port, side tone off, tick stopped, terminal
  // given back. Safe to call again and from any thread but the tick.
  void shutdown();

  // Before the process stops (SIGTSTP): every line down and held down, the
  // side tone off, the recording brought up to date, the terminal given
  // back. The station's state is kept.
  void suspend();
  // Once continued: the terminal taken back and the lines as the station
  // last set them. False, with nothing done, while the terminal belongs to
  // another process group (continued in the background).
  bool resume();

  LinuxTimer& timer() { return timer_; }
  LinuxInput& input() { return input_; }
  SerialPorts* serialPorts() {
    return linuxSerial_ ? static_cast<SerialPorts*>(linuxSerial_.get()) : otherSerial_.get();
  }
  bool utf8() const { return terminal_.utf8(); }

 private:
  void releasePorts();
  void fault(const std::string& reason);

  LinuxTimer timer_;
  LinuxInput input_;
  Terminal terminal_{input_};
  LinuxClock clock_;
  LinuxFileSystem files_;
  std::unique_ptr<LinuxSerialPorts> linuxSerial_;
  std::unique_ptr<LockedSerialPorts> otherSerial_;
  std::unique_ptr<KeyingRecorder> recorder_;
  std::unique_ptr<KeyingRecorder> pttRecorder_;
  std::unique_ptr<HeldLines> held_;  // in front of all: what the station writes to
  std::string recordingError_;
  AlertQueue alerts_;
  bool terminalStarted_ = false;    // under shutdownMutex_
  bool terminalSuspended_ = false;  // under shutdownMutex_
  bool shut_ = false;               // under shutdownMutex_
  std::unique_ptr<Speaker> speaker_;
  // speaker_ as the station sees it: the screen drawn so far goes out
  // before the sound device is opened, which may take tens of milliseconds.
  class DrawnFirstSpeaker;
  std::unique_ptr<Speaker> speakerFront_;
  SignalWatch signals_;
  std::mutex shutdownMutex_;
};

}  // namespace skedola
