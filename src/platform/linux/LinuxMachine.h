// The Linux machine as one owner: serial ports, the tick thread, the
// terminal, clock, files and side tone, and the one way to put them all
// back (key up on every port, tick stopped, terminal restored) that every
// end of the program takes, a termination signal's included.
#pragma once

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

class LinuxMachine {
 public:
  LinuxMachine();
  ~LinuxMachine();  // everything put back
  LinuxMachine(const LinuxMachine&) = delete;
  LinuxMachine& operator=(const LinuxMachine&) = delete;

  // Termination signals from now on end the program in order.
  bool watchSignals(std::string& error);
  // The real serial devices as COM1..COM4 (entries 1..4; empty: absent).
  bool openSerialPorts(const std::array<std::string, 5>& devices, std::string& error);
  // Other ports (the simulated ones of the demo).
  void useSerialPorts(std::unique_ptr<SerialPorts> ports);
  void useSpeaker(std::unique_ptr<Speaker> speaker);
  // Every change of DTR on the transmit port (whichever `transmitPort`
  // names) written to `path` as a keying timeline, ended at shutdown.
  bool recordKeying(const std::string& path, const std::atomic<std::uint16_t>& transmitPort,
                    std::string& error);
  // Why the recording could not be finished; empty when it was, or when none
  // was asked for.
  const std::string& recordingError() const { return recordingError_; }
  bool startTerminal(std::string& error);
  // Makes this the machine the station runs on.
  void install();

  // DTR and RTS down on every port, side tone off, tick stopped, terminal
  // given back. Safe to call again and from any thread but the tick.
  void shutdown();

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
  std::unique_ptr<KeyingRecorder> recorder_;  // in front of the ports above
  std::string recordingError_;
  std::unique_ptr<Speaker> speaker_;
  SignalWatch signals_;
  std::mutex shutdownMutex_;
};

}  // namespace skedola
