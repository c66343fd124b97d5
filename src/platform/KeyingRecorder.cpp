#include "platform/KeyingRecorder.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/Timeline.h"

namespace skedola {

// --- the event log ---------------------------------------------------------

TickEventLog::TickEventLog(Sink sink, int periodMs) : sink_(std::move(sink)), periodMs_(periodMs) {
  batch_.resize(capacity);
  thread_ = std::thread([this] { run(); });
}

TickEventLog::~TickEventLog() { stop(); }

void TickEventLog::push(TickEvent event) {
  std::lock_guard lock(ringMutex_);
  if (count_ == capacity) {
    ++dropped_;
    return;
  }
  ring_[(head_ + count_) % capacity] = event;
  ++count_;
}

void TickEventLog::drain() {
  std::lock_guard drainLock(drainMutex_);
  std::size_t n = 0;
  {
    std::lock_guard lock(ringMutex_);
    for (; n < count_; ++n) batch_[n] = ring_[(head_ + n) % capacity];
    head_ = (head_ + n) % capacity;
    count_ = 0;
  }
  if (n > 0) sink_(batch_.data(), n);
}

void TickEventLog::run() {
  std::unique_lock lock(wakeMutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(periodMs_), [this] { return stopping_; });
    lock.unlock();
    drain();
    lock.lock();
  }
}

void TickEventLog::stop() {
  {
    std::lock_guard lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  drain();
}

// --- the recorder ----------------------------------------------------------

std::unique_ptr<KeyingRecorder> KeyingRecorder::open(const std::string& path, SerialPorts& inner,
                                                     Timer& timer,
                                                     const std::atomic<std::uint16_t>& transmitPort,
                                                     std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<KeyingRecorder>(new KeyingRecorder(file, path, inner, timer, transmitPort));
}

KeyingRecorder::KeyingRecorder(std::FILE* file, std::string path, SerialPorts& inner, Timer& timer,
                               const std::atomic<std::uint16_t>& transmitPort)
    : file_(file),
      path_(std::move(path)),
      inner_(inner),
      timer_(timer),
      transmitPort_(transmitPort),
      since_(timer.tickCount()),
      log_([this](const TickEvent* events, std::size_t count) { take(events, count); }, 50) {}

KeyingRecorder::~KeyingRecorder() { close(); }

void KeyingRecorder::writeModemControl(std::uint16_t address, std::uint8_t value) {
  inner_.writeModemControl(address, value);
  if (address == 0 || address != transmitPort_.load()) return;
  const bool mark = (value & 1) != 0;
  // The keyer writes the key down on every tick of an element: only the
  // changes are noted.
  if (level_.exchange(mark) == mark) return;
  log_.push({timer_.tickCount(), mark ? 1u : 0u});
}

void KeyingRecorder::take(const TickEvent* events, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) change(events[i].tick, events[i].value != 0);
  if (std::fflush(file_) != 0) writeFailed_ = true;
}

void KeyingRecorder::change(std::uint64_t tick, bool mark) {
  if (mark == current_) return;
  if (tick < since_) tick = since_;
  // Down and up within one tick is no interval: nothing is written for it,
  // and the level before it simply goes on.
  if (tick > since_) {
    writeInterval(current_, tick - since_);
    since_ = tick;
  }
  current_ = mark;
}

void KeyingRecorder::writeInterval(bool mark, std::uint64_t ticks) {
  const std::string line = formatInterval({mark, static_cast<double>(ticks) * tickMilliseconds});
  if (std::fputs(line.c_str(), file_) < 0) writeFailed_ = true;
}

bool KeyingRecorder::close(std::string& error) {
  std::lock_guard lock(closeMutex_);
  if (closed_) return !writeFailed_;
  closed_ = true;
  log_.stop();
  const std::uint64_t now = timer_.tickCount();
  const std::uint16_t port = transmitPort_.load();
  if (port != 0) change(now, (inner_.readModemControl(port) & 1) != 0);
  writeInterval(current_, now > since_ ? now - since_ : 0);
  if (log_.dropped() != 0) {
    std::fprintf(file_, "# %llu changes of the key were lost: the file could not keep up\n",
                 static_cast<unsigned long long>(log_.dropped()));
  }
  if (std::fclose(file_) != 0) writeFailed_ = true;
  file_ = nullptr;
  if (writeFailed_) error = path_ + ": write error";
  return !writeFailed_;
}

}  // namespace skedola
