// Recording what the station does, timed by the ticks: a log of tick-stamped
// events handed to a writer thread, and the keying timeline of the transmit
// port's DTR. The tick only notes; writer threads turn the notes into files,
// so the tick never waits for a file.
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

#include "platform/LineIo.h"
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
  // Hands over what is noted now, on the caller's thread: a run in
  // simulated time, which can note faster than the thread's period drains,
  // calls it often enough that the ring never fills.
  void drain();
  // Hands over what is left and ends the thread; safe to call again.
  void stop();
  std::uint64_t dropped() const { return dropped_.load(); }

 private:
  static constexpr std::size_t capacity = 16384;
  void run();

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

// An observer of the key that writes every change of the key on the line
// as a keying timeline: "<level> <milliseconds>" a line, from the moment it
// was made, with the key up at first. The level is the one the key output
// holds, so a port that is gone records no key. close() writes the interval
// up to that moment, so the last line shows the state the key was left in.
//
// The changes are noted in a fixed journal of atomics and the writer thread
// turns them into lines every 50 ms; what it has written is published in
// one word. A crash handler can thus end the file itself (crashTail): the
// changes not yet written and the key up, without a lock or an allocation.
class KeyingRecorder final : public KeyObserver {
 public:
  // Null, with `error` naming the file, when it cannot be written.
  static std::unique_ptr<KeyingRecorder> open(const std::string& path, Timer& timer, std::string& error);
  ~KeyingRecorder() override;

  // Called once, on the writer's thread, when the file can no longer be
  // written (a full disk), with the file's name and the reason. Nothing more
  // is written then: a timeline with a gap would be read as other keying.
  // Set before the first change.
  std::function<void(const std::string&)> onWriteError;

  void keyChanged(bool down, bool onLine) override;

  // The key up from this tick on: the machine let go of every line, past
  // the station's key output.
  void linesReleased();
  // Writes every change noted so far, now: for a file that must be up to
  // date before the process stops.
  void flush();
  // Ends the file. Safe to call more than once and from any thread (an
  // orderly stop on a signal included); false with `error` when
  // the file could not be written.
  bool close(std::string& error);
  bool close() {
    std::string ignored;
    return close(ignored);
  }

  // For a crash handler: the end of the file as close() would write it,
  // with the key taken as up at the current tick, into `out`; its length.
  // Nothing else is written to the file afterwards. Only async-signal-safe
  // work: atomics, arithmetic, the timer's tick count, and a wait of at most
  // 100 ms on the clock for a write the writer has begun. 0 when the file was
  // already ended (or is being ended) another way.
  std::size_t crashTail(char* out, std::size_t capacity) noexcept;
  // The file; the crash handler writes the tail to its descriptor.
  std::FILE* file() const { return file_; }

 private:
  // The interval being timed as far as lines go: from tick `since` at level
  // `mark`, with `consumed` changes of the journal taken in.
  struct Cursor {
    std::uint64_t since = 0;
    bool mark = false;
    std::uint64_t consumed = 0;
  };
  static constexpr std::size_t journalSize = 16384;  // a power of two

  KeyingRecorder(std::FILE* file, std::string path, Timer& timer);
  void note(std::uint64_t tick, bool mark);
  void run();
  // The lines for the changes noted since the cursor; `ending`: close's own
  // last write, made after the file was sealed. Under writeMutex_.
  void writeNoted(bool ending);

  std::FILE* file_;
  std::string path_;
  Timer& timer_;

  // The tick's side: each change of the level, tick << 1 | mark.
  std::mutex noteMutex_;  // one noting thread at a time
  bool level_ = false;    // under noteMutex_
  std::array<std::atomic<std::uint64_t>, journalSize> journal_{};
  std::atomic<std::uint64_t> noted_{0};

  // The writer's side.
  std::mutex writeMutex_;
  Cursor cursor_;           // under writeMutex_
  std::string lines_;       // the batch being written, allocated once
  std::uint64_t lost_ = 0;  // changes overwritten before they were written
  bool writeFailed_ = false;
  std::string writeError_;  // why, as the system said; under writeMutex_
  // The cursor as it stands in the file, packed: since << 16 | mark << 15 |
  // consumed mod 2^15. Published after each write reached the file.
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> sealed_{false};   // the file's end is being written
  std::atomic<bool> writing_{false};  // the writer's lines are on their way to the file

  std::mutex wakeMutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // under wakeMutex_
  std::thread thread_;

  std::mutex closeMutex_;
  bool closed_ = false;
};

}  // namespace skedola
