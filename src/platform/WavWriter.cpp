/*
 * Turns tone changes stamped with timer ticks into 16-bit mono samples. speakerTone and speakerOff
 * only note a change in log_; the log hands batches of them to take, which renders up to each
 * change and then switches the gate. Every batch ends with a rewritten header. close stops the log
 * first and then renders the rest itself, because both paths use the same tone_, samples_ and
 * file_.
 */
#include "platform/WavWriter.h"

#include <cerrno>
#include <cstring>

namespace skedola {

namespace {

// The two give 1193182 / 4369, about 273.1 ticks a second, so one tick spans about 29.3 samples at
// 8000 Hz.
constexpr std::uint64_t timerClock = 1193182;
constexpr std::uint64_t ticksDivisor = 4369;
// The peak is about 22937, so the rounded samples cannot overflow 16 bits.
constexpr double amplitude = 0.7 * 32767.0;

// Lowest byte first, whatever the byte order of the machine: 8000 (0x1F40) in four bytes becomes
// 40 1F 00 00.
void putLe(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::unique_ptr<WavWriter> WavWriter::open(const std::string& path, Timer& timer, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  auto writer = std::unique_ptr<WavWriter>(new WavWriter(file, path, timer));
  // Written before any sample, this reserves the first 44 bytes and shows at once whether the file
  // takes data.
  writer->writeHeader();
  if (writer->writeFailed_) {
    error = path + ": write error";
    return nullptr;
  }
  return writer;
}

WavWriter::WavWriter(std::FILE* file, std::string path, Timer& timer)
    : file_(file),
      path_(std::move(path)),
      timer_(timer),
      startTick_(timer.tickCount()),
      log_([this](const TickEvent* events, std::size_t count) { take(events, count); }, 50) {}

WavWriter::~WavWriter() { close(); }

void WavWriter::speakerTone(unsigned hz) {
  if (hz_.exchange(hz) == hz) return;  // the keyer repeats it every tick of an element
  log_.push({timer_.tickCount(), hz});
}

void WavWriter::speakerOff() {
  if (hz_.exchange(0) == 0) return;
  log_.push({timer_.tickCount(), 0});
}

void WavWriter::take(const TickEvent* events, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The stretch before the change is rendered while the old gate still holds; switching first
    // would move the change back to the previous event.
    renderUntil(events[i].tick);
    tone_.gate(events[i].value != 0, speakerFrequency(events[i].value));
  }
  // The sizes in the header follow, so that a file cut short still plays.
  writeHeader();
}

void WavWriter::renderUntil(std::uint64_t tick) {
  if (tick < startTick_) return;
  // Sample n sounds at n / rate seconds; tick t begins at t * 4369 / 1193182.
  const std::uint64_t target = (tick - startTick_) * ticksDivisor * sampleRate / timerClock;
  // The target counts from the start of the file, so rounding does not add up over events: tick
  // 100 gives 2929 samples, wherever the earlier events fell.
  if (target > samples_) renderSamples(target - samples_);
}

void WavWriter::renderSamples(std::uint64_t count) {
  const double level = amplitude * volume_.load() / 100.0;
  while (count > 0) {
    const std::size_t n = count < block_.size() ? static_cast<std::size_t>(count) : block_.size();
    for (std::size_t i = 0; i < n; ++i)
      block_[i] = static_cast<std::int16_t>(std::lround(tone_.next() * level));
    if (std::fwrite(block_.data(), sizeof(std::int16_t), n, file_) != n) writeFailed_ = true;
    // Counted even after a failed write, so that the loop ends and the timing goes on.
    samples_ += n;
    count -= n;
  }
}

void WavWriter::writeHeader() {
  std::uint8_t h[44] = {};
  const std::uint32_t dataBytes =
      static_cast<std::uint32_t>(samples_ * 2 > 0xFFFFFFF0u ? 0xFFFFFFF0u : samples_ * 2);
  std::memcpy(h, "RIFF", 4);
  putLe(h + 4, 36 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLe(h + 16, 16, 4);              // format chunk size
  putLe(h + 20, 1, 2);               // PCM
  putLe(h + 22, 1, 2);               // mono
  putLe(h + 24, sampleRate, 4);      // samples a second
  putLe(h + 28, sampleRate * 2, 4);  // bytes a second
  putLe(h + 32, 2, 2);               // bytes a sample
  putLe(h + 34, 16, 2);              // bits a sample
  std::memcpy(h + 36, "data", 4);
  putLe(h + 40, dataBytes, 4);
  const long end = std::ftell(file_);
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h)
    writeFailed_ = true;
  // On the first call end is 0 and the position stays just behind the header, where the samples
  // begin. Later calls return to the end to append.
  if (end > static_cast<long>(sizeof h) && std::fseek(file_, end, SEEK_SET) != 0) writeFailed_ = true;
  if (std::fflush(file_) != 0) writeFailed_ = true;
}

bool WavWriter::close(std::string& error) {
  std::lock_guard lock(closeMutex_);
  if (closed_) return !writeFailed_;
  closed_ = true;
  log_.stop();
  renderUntil(timer_.tickCount());
  // A tone cut off by the end still falls to silence rather than click.
  tone_.gate(false, 0);
  while (!tone_.silent()) renderSamples(1);
  // Only now is samples_ final, the fall of the tone included.
  writeHeader();
  if (std::fclose(file_) != 0) writeFailed_ = true;
  file_ = nullptr;
  if (writeFailed_) error = path_ + ": write error";
  return !writeFailed_;
}

}  // namespace skedola
