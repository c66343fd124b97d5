#include "platform/linux/LinuxMachine.h"

#include <signal.h>
#include <unistd.h>

#include "platform/Pc.h"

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

LinuxMachine::LinuxMachine() {
  timer_.onFault = [this](const std::string& reason) { fault(reason); };
  terminal_.onInputLost = [] { kill(getpid(), SIGHUP); };  // as if the terminal had hung up
}

LinuxMachine::~LinuxMachine() {
  shutdown();
  signals_.stop();
  if (machine().timer == &timer_) setMachine(Machine{});
}

bool LinuxMachine::watchSignals(std::string& error) {
  signals_.onTerminate = [this](int) { shutdown(); };
  signals_.onResize = [this] { terminal_.notifyResize(); };
  return signals_.start(error);
}

bool LinuxMachine::openSerialPorts(const std::array<std::string, 5>& devices, std::string& error) {
  auto ports = std::make_unique<LinuxSerialPorts>();
  if (!ports->open(devices, error)) return false;
  otherSerial_.reset();
  linuxSerial_ = std::move(ports);
  return true;
}

void LinuxMachine::useSerialPorts(std::unique_ptr<SerialPorts> ports) {
  linuxSerial_.reset();
  otherSerial_ = std::make_unique<LockedSerialPorts>(std::move(ports));
}

bool LinuxMachine::recordKeying(const std::string& path, const std::atomic<std::uint16_t>& transmitPort,
                                std::string& error) {
  SerialPorts* ports = serialPorts();
  if (!ports) {
    error = path + ": no serial ports to record";
    return false;
  }
  recorder_ = KeyingRecorder::open(path, *ports, timer_, transmitPort, error);
  return recorder_ != nullptr;
}

void LinuxMachine::useSpeaker(std::unique_ptr<Speaker> speaker) { speaker_ = std::move(speaker); }

bool LinuxMachine::startTerminal(std::string& error) { return terminal_.start(error); }

void LinuxMachine::install() {
  SerialPorts* ports = recorder_ ? static_cast<SerialPorts*>(recorder_.get()) : serialPorts();
  setMachine(Machine{ports, &timer_, &input_, speaker_.get(), &clock_, &files_});
}

void LinuxMachine::releasePorts() {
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
  releasePorts();  // the key up first, before anything that takes time
  if (speaker_) speaker_->speakerOff();
  timer_.stop();
  // Closed for good, so a foreground still running (a signal came) cannot
  // raise DTR again.
  if (linuxSerial_) linuxSerial_->closeAll();
  if (otherSerial_) otherSerial_->close();
  // The recording ends with the key as the ports were left: up.
  if (recorder_) {
    std::string error;
    if (!recorder_->close(error) && recordingError_.empty()) recordingError_ = error;
  }
  if (speaker_) speaker_->speakerOff();
  terminal_.stop();
}

}  // namespace skedola
