#include "platform/KeyingRecorder.h"

#include <cerrno>
#include <chrono>
#include <cstring>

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

namespace {

constexpr std::uint64_t packChange(std::uint64_t tick, bool mark) { return tick << 1 | (mark ? 1 : 0); }

// One line of the timeline for `ticks` at `mark`, milliseconds to three
// decimals rounded from the exact tick length (4369 / 1193182 s), in
// integers: no locale, no allocation, callable from a signal handler.
struct Line {
  std::array<char, 32> text{};
  std::size_t size = 0;
};

Line formatLine(bool mark, std::uint64_t ticks) noexcept {
  constexpr std::uint64_t clockHz = 1193182, clocksPerTick = 4369;
  const std::uint64_t clocks = ticks * clocksPerTick;
  // Thousandths of a millisecond, split so that nothing overflows.
  const std::uint64_t thousandths =
      clocks / clockHz * 1'000'000 + (clocks % clockHz * 1'000'000 + clockHz / 2) / clockHz;
  Line line;
  char digits[24];
  int n = 0;
  for (std::uint64_t v = thousandths; n < 5 || v != 0; v /= 10) {
    digits[n++] = static_cast<char>('0' + v % 10);
    if (n == 3) digits[n++] = '.';
  }
  line.text[line.size++] = mark ? '1' : '0';
  line.text[line.size++] = ' ';
  while (n > 0) line.text[line.size++] = digits[--n];
  line.text[line.size++] = '\n';
  return line;
}

// The cursor moved on by one change; true with `line` set when an interval
// ended. Down and up within one tick is no interval: nothing is written for
// it, and the level before it simply goes on.
template <class Cursor>
bool advance(Cursor& c, std::uint64_t tick, bool mark, Line& line) noexcept {
  if (mark == c.mark) return false;
  if (tick < c.since) tick = c.since;
  bool ended = false;
  if (tick > c.since) {
    line = formatLine(c.mark, tick - c.since);
    c.since = tick;
    ended = true;
  }
  c.mark = mark;
  return ended;
}

constexpr std::uint64_t consumedMask = 0x7FFF;

}  // namespace

std::unique_ptr<KeyingRecorder> KeyingRecorder::open(const std::string& path, Timer& timer,
                                                     std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<KeyingRecorder>(new KeyingRecorder(file, path, timer));
}

KeyingRecorder::KeyingRecorder(std::FILE* file, std::string path, Timer& timer)
    : file_(file), path_(std::move(path)), timer_(timer) {
  cursor_.since = timer.tickCount();
  written_ = cursor_.since << 16;
  lines_.reserve(64 * 1024);
  thread_ = std::thread([this] { run(); });
}

KeyingRecorder::~KeyingRecorder() { close(); }

void KeyingRecorder::keyChanged(bool, bool onLine) { note(timer_.tickCount(), onLine); }

void KeyingRecorder::linesReleased() { note(timer_.tickCount(), false); }

void KeyingRecorder::note(std::uint64_t tick, bool mark) {
  std::lock_guard lock(noteMutex_);
  if (mark == level_) return;
  level_ = mark;
  const std::uint64_t n = noted_.load(std::memory_order_relaxed);
  journal_[n % journalSize].store(packChange(tick, mark), std::memory_order_relaxed);
  noted_.store(n + 1, std::memory_order_release);
}

void KeyingRecorder::run() {
  std::unique_lock lock(wakeMutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; });
    lock.unlock();
    flush();
    lock.lock();
  }
}

void KeyingRecorder::flush() {
  std::lock_guard lock(writeMutex_);
  writeNoted(false);
}

void KeyingRecorder::writeNoted(bool ending) {
  if (!file_ || writeFailed_ || (sealed_.load() && !ending)) return;
  const std::uint64_t noted = noted_.load(std::memory_order_acquire);
  if (noted - cursor_.consumed > journalSize) {
    lost_ += noted - cursor_.consumed - journalSize;
    cursor_.consumed = noted - journalSize;
  }
  lines_.clear();
  Line line;
  for (; cursor_.consumed < noted; ++cursor_.consumed) {
    const std::uint64_t change = journal_[cursor_.consumed % journalSize].load(std::memory_order_relaxed);
    if (advance(cursor_, change >> 1, (change & 1) != 0, line)) lines_.append(line.text.data(), line.size);
  }
  if (lines_.empty()) return;
  // The write is announced before the seal is looked at, and the crash
  // handler seals before it looks at the announcement: either a handler
  // that sealed the file meanwhile writes these lines itself, or it waits
  // until they are in the file and written_ says so. Otherwise it could
  // write them a second time, or the writer after the file's end.
  writing_.store(true);
  if (sealed_.load() && !ending) {
    writing_.store(false);
    return;
  }
  const bool ok =
      std::fwrite(lines_.data(), 1, lines_.size(), file_) == lines_.size() && std::fflush(file_) == 0;
  if (ok) {
    written_.store(cursor_.since << 16 | (cursor_.mark ? 1u << 15 : 0u) | (cursor_.consumed & consumedMask));
  }
  const int why = errno;
  writing_.store(false);
  if (!ok) {
    writeFailed_ = true;
    writeError_ = path_ + ": " + std::strerror(why);
    if (onWriteError) onWriteError(writeError_);
  }
}

bool KeyingRecorder::close(std::string& error) {
  std::lock_guard lock(closeMutex_);
  if (closed_) return !writeFailed_;
  closed_ = true;
  {
    std::lock_guard wakeLock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  if (sealed_.exchange(true)) {
    // A crash handler wrote the end; nothing is left in the buffer.
    std::fclose(file_);
    file_ = nullptr;
    return true;
  }
  std::lock_guard writeLock(writeMutex_);
  writeNoted(true);
  if (writeFailed_) {
    std::fclose(file_);
    file_ = nullptr;
    error = writeError_;
    return false;
  }
  const std::uint64_t now = timer_.tickCount();
  const Line last = formatLine(cursor_.mark, now > cursor_.since ? now - cursor_.since : 0);
  if (std::fwrite(last.text.data(), 1, last.size, file_) != last.size) writeFailed_ = true;
  if (lost_ != 0) {
    std::fprintf(file_, "# %llu changes of the key were lost: the file could not keep up\n",
                 static_cast<unsigned long long>(lost_));
  }
  if (std::fclose(file_) != 0) writeFailed_ = true;
  file_ = nullptr;
  if (writeFailed_) error = path_ + ": write error";
  return !writeFailed_;
}

std::size_t KeyingRecorder::crashTail(char* out, std::size_t capacity) noexcept {
  if (sealed_.exchange(true)) return 0;
  // A write begun before the seal ends first (a few microseconds); one that
  // never ends (its thread is the one that crashed) is given up on.
  const auto start = std::chrono::steady_clock::now();
  while (writing_.load() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100))
    std::this_thread::yield();
  const std::uint64_t written = written_.load();
  const std::uint64_t noted = noted_.load(std::memory_order_acquire);
  struct {
    std::uint64_t since;
    bool mark;
  } c{written >> 16, (written >> 15 & 1) != 0};
  // The writer keeps only the low bits of its count; the changes it has not
  // taken in are fewer than the journal holds unless it fell far behind.
  std::uint64_t from = noted - ((noted - written) & consumedMask);
  if (noted - from > journalSize) from = noted - journalSize;
  std::size_t size = 0;
  // Room is kept for the last two lines, which say where the key was left.
  const std::size_t lastLines = 2 * Line{}.text.size();
  auto put = [&](const Line& line, std::size_t keep) {
    if (size + line.size + keep > capacity) return false;
    for (std::size_t i = 0; i < line.size; ++i) out[size++] = line.text[i];
    return true;
  };
  Line line;
  for (std::uint64_t i = from; i < noted; ++i) {
    const std::uint64_t change = journal_[i % journalSize].load(std::memory_order_relaxed);
    if (advance(c, change >> 1, (change & 1) != 0, line) && !put(line, lastLines)) break;
  }
  // The key is up from now: the handler has let go of every port, and the
  // process ends next.
  const std::uint64_t now = timer_.tickCount();
  if (advance(c, now, false, line)) put(line, 0);
  put(formatLine(c.mark, now > c.since ? now - c.since : 0), 0);
  return size;
}

}  // namespace skedola
