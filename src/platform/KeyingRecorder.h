// Recording what the keyer does, timed by the ticks: a keying timeline of the
// transmit port's DTR. The tick only notes each change in a fixed ring; a
// writer thread of the recorder turns the changes into lines, so the tick
// never waits for a file.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Machine.h"

namespace skedola {

struct TickEvent {
  std::uint64_t tick = 0;
  std::uint32_t value = 0;
};

// Tick-stamped events from any thread, handed in batches to `sink` on a
// thread of its own about every `periodMs`, and once more by stop(). push
// takes a lock held only for one store and allocates nothing; when the ring
// is full the event is dropped and counted.
class TickEventLog {
 public:
  using Sink = std::function<void(const TickEvent* events, std::size_t count)>;
  TickEventLog(Sink sink, int periodMs);
  ~TickEventLog();
  TickEventLog(const TickEventLog&) = delete;
  TickEventLog& operator=(const TickEventLog&) = delete;

  void push(TickEvent event);
  // Hands over what is left and ends the thread; safe to call again.
  void stop();
  std::uint64_t dropped() const { return dropped_.load(); }

 private:
  static constexpr std::size_t capacity = 16384;
  void run();
  void drain();

  Sink sink_;
  int periodMs_;
  std::array<TickEvent, capacity> ring_{};
  std::size_t head_ = 0, count_ = 0;  // under ringMutex_
  std::mutex ringMutex_;
  std::vector<TickEvent> batch_;  // the writer's copy, allocated once
  std::mutex drainMutex_;         // one drain at a time
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // under wakeMutex_
  std::atomic<std::uint64_t> dropped_{0};
  std::thread thread_;
};

// A SerialPorts in front of another that writes every change of DTR on the
// transmit port (whichever address `transmitPort` holds at the time of the
// write) as a keying timeline: "<level> <milliseconds>" a line, from the
// moment it was made, with the key up at first. close() writes the interval
// up to that moment, so the last line shows the state the key was left in.
class KeyingRecorder final : public SerialPorts {
 public:
  // Null, with `error` naming the file, when it cannot be written.
  static std::unique_ptr<KeyingRecorder> open(const std::string& path, SerialPorts& inner, Timer& timer,
                                              const std::atomic<std::uint16_t>& transmitPort,
                                              std::string& error);
  ~KeyingRecorder() override;

  int comPortCount() override { return inner_.comPortCount(); }
  std::uint16_t comPortBase(int n) override { return inner_.comPortBase(n); }
  std::uint8_t readModemStatus(std::uint16_t address) override { return inner_.readModemStatus(address); }
  std::uint8_t readModemControl(std::uint16_t address) override { return inner_.readModemControl(address); }
  void writeModemControl(std::uint16_t address, std::uint8_t value) override;
  LostPort takeLostPort() override { return inner_.takeLostPort(); }

  // Ends the file. DTR is read back from the port first, so a release made
  // past the recorder (by a machine letting go of every port) still shows.
  // Safe to call more than once and from any thread (an orderly stop on a
  // signal included); false with `error` when the file could not be written.
  bool close(std::string& error);
  bool close() {
    std::string ignored;
    return close(ignored);
  }

 private:
  KeyingRecorder(std::FILE* file, std::string path, SerialPorts& inner, Timer& timer,
                 const std::atomic<std::uint16_t>& transmitPort);
  void take(const TickEvent* events, std::size_t count);
  void change(std::uint64_t tick, bool mark);
  void writeInterval(bool mark, std::uint64_t ticks);

  std::FILE* file_;
  std::string path_;
  SerialPorts& inner_;
  Timer& timer_;
  const std::atomic<std::uint16_t>& transmitPort_;
  std::atomic<bool> level_{false};  // DTR as last noted by a write

  // The writer's side: the interval being timed. Each interval is written
  // when it ends.
  bool current_ = false;
  std::uint64_t since_ = 0;
  bool writeFailed_ = false;

  std::mutex closeMutex_;
  bool closed_ = false;
  TickEventLog log_;
};

}  // namespace skedola
