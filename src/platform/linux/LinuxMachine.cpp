#include "platform/linux/LinuxMachine.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Gate.h"
#include "platform/Pc.h"
#include "platform/linux/CrashGuard.h"

namespace skedola {

int LockedSerialPorts::comPortCount() {
  std::lock_guard lock(mutex_);
  return inner_->comPortCount();
}
std::uint16_t LockedSerialPorts::comPortBase(int n) {
  std::lock_guard lock(mutex_);
  return inner_->comPortBase(n);
}
std::uint8_t LockedSerialPorts::readModemStatus(std::uint16_t address) {
  std::lock_guard lock(mutex_);
  return closed_ ? 0 : inner_->readModemStatus(address);
}
std::uint8_t LockedSerialPorts::readModemControl(std::uint16_t address) {
  std::lock_guard lock(mutex_);
  return closed_ ? 0 : inner_->readModemControl(address);
}
void LockedSerialPorts::writeModemControl(std::uint16_t address, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  if (!closed_) inner_->writeModemControl(address, value);
}
LostPort LockedSerialPorts::takeLostPort() {
  std::lock_guard lock(mutex_);
  return inner_->takeLostPort();
}
void LockedSerialPorts::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  int count = inner_->comPortCount();
  for (int n = 1; n <= count && n <= 4; ++n) {
    std::uint16_t base = inner_->comPortBase(n);
    if (base == 0) continue;
    std::uint8_t control = inner_->readModemControl(static_cast<std::uint16_t>(base + 4));
    if (control & 3)
      inner_->writeModemControl(static_cast<std::uint16_t>(base + 4),
                                static_cast<std::uint8_t>(control & ~3));
  }
  closed_ = true;
}

int HeldLines::comOf(std::uint16_t controlAddress) {
  const int count = inner_.comPortCount();
  for (int n = 1; n <= count && n <= 4; ++n) {
    const std::uint16_t base = inner_.comPortBase(n);
    if (base != 0 && static_cast<std::uint16_t>(base + 4) == controlAddress) return n;
  }
  return 0;
}

std::uint8_t HeldLines::readModemControl(std::uint16_t address) {
  std::lock_guard lock(mutex_);
  if (held_)
    if (int n = comOf(address)) return registers_[static_cast<std::size_t>(n)];
  return inner_.readModemControl(address);
}

void HeldLines::writeModemControl(std::uint16_t address, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  if (held_) {
    if (int n = comOf(address)) registers_[static_cast<std::size_t>(n)] = value;
    value = static_cast<std::uint8_t>(value & ~3);
  }
  inner_.writeModemControl(address, value);
}

void HeldLines::hold() {
  std::lock_guard lock(mutex_);
  if (held_) {
    liftAsked_ = false;  // stopped again before the last lift was done
    return;
  }
  const int count = inner_.comPortCount();
  for (int n = 1; n <= count && n <= 4; ++n) {
    const std::uint16_t base = inner_.comPortBase(n);
    if (base == 0) continue;
    const auto control = static_cast<std::uint16_t>(base + 4);
    const std::uint8_t value = inner_.readModemControl(control);
    registers_[static_cast<std::size_t>(n)] = value;
    if (value & 3) inner_.writeModemControl(control, static_cast<std::uint8_t>(value & ~3));
  }
  held_ = true;
  met_ = false;
  liftAsked_ = false;
}

bool HeldLines::linesHeld() {
  if (!held_.load()) return false;
  std::lock_guard lock(mutex_);
  if (!held_) return false;
  if (met_ && liftAsked_) {
    liftNow();
    return false;
  }
  met_ = true;
  return true;
}

void HeldLines::lift() {
  std::lock_guard lock(mutex_);
  if (!held_) return;
  if (met_) {
    liftNow();
  } else {
    liftAsked_ = true;
  }
}

void HeldLines::liftNow() {
  held_ = false;
  met_ = false;
  liftAsked_ = false;
  const int count = inner_.comPortCount();
  for (int n = 1; n <= count && n <= 4; ++n) {
    const std::uint16_t base = inner_.comPortBase(n);
    const std::uint8_t value = registers_[static_cast<std::size_t>(n)];
    if (base != 0 && (value & 3)) inner_.writeModemControl(static_cast<std::uint16_t>(base + 4), value);
  }
}

namespace {

// The controlling terminal's foreground is this process's group, or there
// is no terminal to ask.
bool terminalInForeground() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  const pid_t group = tcgetpgrp(fd);
  ::close(fd);
  return group < 0 || group == getpgrp();
}

}  // namespace

void AlertQueue::post(std::string alert) {
  std::lock_guard lock(mutex_);
  alerts_.push_back(std::move(alert));
}

std::string AlertQueue::takeAlert() {
  std::lock_guard lock(mutex_);
  if (alerts_.empty()) return {};
  std::string alert = std::move(alerts_.front());
  alerts_.pop_front();
  return alert;
}

LinuxMachine::LinuxMachine() {
  timer_.onFault = [this](const std::string& reason) { fault(reason); };
  terminal_.onInputLost = [] { kill(getpid(), SIGHUP); };  // as if the terminal had hung up
  // Start-up's screen, and the answer to each key, drawn as soon as made.
  input_.onIdle = [this] { terminal_.drawAtOnce(); };
}

LinuxMachine::~LinuxMachine() {
  shutdown();
  signals_.stop();
  crash::removeHandlers();
  if (machine().timer == &timer_) setMachine(Machine{});
}

bool LinuxMachine::watchSignals(std::string& error) {
  signals_.onTerminate = [this](int) { shutdown(); };
  signals_.onSuspend = [this] { suspend(); };
  signals_.onContinue = [this] { return resume(); };
  signals_.onResize = [this] { terminal_.notifyResize(); };
  if (!signals_.start(error)) return false;
  crash::installHandlers();
  return true;
}

bool LinuxMachine::openSerialPorts(const std::array<std::string, 5>& devices, std::string& error) {
  auto ports = std::make_unique<LinuxSerialPorts>();
  ports->onLost = [this] { input_.wakeForeground(); };
  if (!ports->open(devices, error)) return false;
  otherSerial_.reset();
  linuxSerial_ = std::move(ports);
  return true;
}

void LinuxMachine::useSerialPorts(std::unique_ptr<SerialPorts> ports) {
  linuxSerial_.reset();
  otherSerial_ = std::make_unique<LockedSerialPorts>(std::move(ports));
}

bool LinuxMachine::recordKeying(const std::string& path, std::string& error) {
  if (!serialPorts()) {
    error = path + ": no serial ports to record";
    return false;
  }
  recorder_ = KeyingRecorder::open(path, timer_, error);
  if (!recorder_) return false;
  // Told when it happens; the station goes on, and the exit status says it.
  recorder_->onWriteError = [this](const std::string& why) {
    alerts_.post("Keying no longer recorded: " + why);
    input_.wakeForeground();
  };
  crash::setRecording(fileno(recorder_->file()), recorder_.get());
  return true;
}

bool LinuxMachine::recordPtt(const std::string& path, std::string& error) {
  pttRecorder_ = KeyingRecorder::open(path, timer_, error);
  if (!pttRecorder_) return false;
  pttRecorder_->onWriteError = [this](const std::string& why) {
    alerts_.post("PTT no longer recorded: " + why);
    input_.wakeForeground();
  };
  crash::setRecording(fileno(pttRecorder_->file()), pttRecorder_.get(), crash::pttSlot);
  return true;
}

class LinuxMachine::DrawnFirstSpeaker final : public Speaker {
 public:
  DrawnFirstSpeaker(Speaker& inner, Terminal& terminal) : inner_(inner), terminal_(terminal) {}
  void speakerTone(unsigned hz) override { inner_.speakerTone(hz); }
  void speakerOff() override { inner_.speakerOff(); }
  void speakerVolume(unsigned percent) override { inner_.speakerVolume(percent); }
  std::string speakerStart() override {
    terminal_.drawAtOnce();
    return inner_.speakerStart();
  }
  bool endRecording(std::string& error) override { return inner_.endRecording(error); }

 private:
  Speaker& inner_;
  Terminal& terminal_;
};

void LinuxMachine::useSpeaker(std::unique_ptr<Speaker> speaker) {
  speakerFront_ = speaker ? std::make_unique<DrawnFirstSpeaker>(*speaker, terminal_) : nullptr;
  speaker_ = std::move(speaker);
}

bool LinuxMachine::startTerminal(std::string& error) {
  std::lock_guard lock(shutdownMutex_);
  if (shut_) {
    error = "the station is ending";
    return false;
  }
  if (!terminal_.start(error)) return false;
  terminalStarted_ = true;
  return true;
}

void LinuxMachine::install() {
  SerialPorts* ports = serialPorts();
  held_ = ports ? std::make_unique<HeldLines>(*ports) : nullptr;
  setMachine(Machine{held_.get(), &timer_, &input_, speakerFront_.get(), &clock_, &files_, &alerts_});
}

void LinuxMachine::releasePorts() {
  if (recorder_) recorder_->linesReleased();
  if (pttRecorder_) pttRecorder_->linesReleased();
  if (linuxSerial_) linuxSerial_->releaseAll();
  if (otherSerial_) {
    // Key up on every simulated port too, but keep them readable until the
    // end: close() below shuts them for good.
    SerialPorts& p = *otherSerial_;
    for (int n = 1; n <= p.comPortCount() && n <= 4; ++n) {
      std::uint16_t base = p.comPortBase(n);
      if (base == 0) continue;
      auto control = p.readModemControl(static_cast<std::uint16_t>(base + 4));
      if (control & 3)
        p.writeModemControl(static_cast<std::uint16_t>(base + 4), static_cast<std::uint8_t>(control & ~3));
    }
  }
}

void LinuxMachine::fault(const std::string& reason) {
  // On the tick thread, which stops after this: the key goes up and the
  // foreground unwinds at its next key wait.
  releasePorts();
  if (speaker_) speaker_->speakerOff();
  input_.fail(reason);
}

void LinuxMachine::shutdown() {
  std::lock_guard lock(shutdownMutex_);
  shut_ = true;
  releasePorts();  // the key up first, before anything that takes time
  if (speaker_) speaker_->speakerOff();
  timer_.retire();
  // Closed for good, so a foreground still running (a signal came) cannot
  // raise DTR again.
  if (linuxSerial_) linuxSerial_->closeAll();
  if (otherSerial_) otherSerial_->close();
  // The recording ends with the key as the ports were left: up.
  if (recorder_) {
    crash::clearRecording();
    std::string error;
    if (!recorder_->close(error) && recordingError_.empty()) recordingError_ = error;
  }
  if (pttRecorder_) {
    crash::clearRecording(crash::pttSlot);
    std::string error;
    if (!pttRecorder_->close(error) && recordingError_.empty()) recordingError_ = error;
  }
  if (speaker_) {
    speaker_->speakerOff();
    // The tone's recording too, with everything keyed up to this stop: a
    // termination signal ends the process right after.
    std::string error;
    if (!speaker_->endRecording(error) && recordingError_.empty()) recordingError_ = error;
  }
  terminal_.stop();
  terminalStarted_ = terminalSuspended_ = false;
}

void LinuxMachine::suspend() {
  std::lock_guard lock(shutdownMutex_);
  if (shut_) return;
  if (held_) held_->hold();  // the keys up first
  {
    // Ends a sleep through quiet ticks: the next tick comes at its time and
    // meets the lines held, so the element cut off is keyed again whole.
    InterruptGuard wake;
  }
  if (speaker_) speaker_->speakerOff();
  if (recorder_) {
    recorder_->linesReleased();
    recorder_->flush();  // the file says so while the process is stopped
  }
  if (pttRecorder_) {
    pttRecorder_->linesReleased();
    pttRecorder_->flush();
  }
  if (terminalStarted_) {
    terminal_.stop();
    terminalStarted_ = false;
    terminalSuspended_ = true;
  }
}

bool LinuxMachine::resume() {
  std::lock_guard lock(shutdownMutex_);
  if (shut_) return true;
  if (terminalSuspended_) {
    if (!terminalInForeground()) return false;
    std::string error;
    if (!terminal_.start(error)) {
      // The lines stay held; the foreground ends the station at its next
      // key wait.
      input_.fail("the terminal could not be taken back: " + error);
      return true;
    }
    terminalSuspended_ = false;
    terminalStarted_ = true;
  }
  if (held_) held_->lift();
  if (onLinesRestored) onLinesRestored();
  return true;
}

}  // namespace skedola
