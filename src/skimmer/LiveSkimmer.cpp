/*
 * Runs the skimmer on a thread that is the device's only reader: each block goes into the tap ring
 * and then into the skimmer, whose edge callbacks fill the ring of the followed channel. Both
 * rings have one writer, that thread, and one reader, the station's tick. Each side moves only its
 * own index, so neither takes a lock. Requests to follow a channel arrive through an atomic that
 * the loop polls, while the view's data is published under a mutex about four times a second.
 */
#include "skimmer/LiveSkimmer.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/Pc.h"

namespace skedola {

namespace {

LiveSkimmer* current = nullptr;
constexpr std::size_t block = 1024;
constexpr std::size_t spectrumColumns = 78;
constexpr auto publishEvery = std::chrono::milliseconds(250);

}  // namespace

void useLiveSkimmer(LiveSkimmer* skimmer) { current = skimmer; }
LiveSkimmer* liveSkimmer() { return current; }

void LiveSkimmer::Tap::put(const float* samples, std::size_t count) {
  std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t tail = tail_.load(std::memory_order_acquire);
  // Full (the tick does not read it, as while the station is idle): the
  // newest wait, the tone detector hears the rest once it reads again.
  const std::size_t room = capacity - (head - tail);
  // head and tail count up without wrapping, so their difference is the fill. With head 131000 and
  // tail 0, 72 places are left, and only the first 72 samples of a 1024 block are kept.
  count = std::min(count, room);
  for (std::size_t i = 0; i < count; ++i) ring_[(head + i) % capacity] = samples[i];
  // Release after the copy: a reader that sees the new head also sees the samples below it.
  head_.store(head + count, std::memory_order_release);
}

std::size_t LiveSkimmer::Tap::read(float* out, std::size_t max) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  const std::size_t n = std::min(max, head - tail);
  for (std::size_t i = 0; i < n; ++i) out[i] = ring_[(tail + i) % capacity];
  tail_.store(tail + n, std::memory_order_release);
  return n;
}

void LiveSkimmer::Followed::put(double seconds, bool mark) {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= capacity) return;
  ring_[head % capacity] = {seconds * 1000, mark};
  head_.store(head + 1, std::memory_order_release);
}

std::size_t LiveSkimmer::Followed::takeChanges(TimedChange* out, std::size_t max, double& knownMs) {
  // Read before head_: edges put before this time was stored are then sure to be visible below.
  // The other way round, the time could cover an edge not yet seen.
  knownMs = knownMs_.load();
  std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  std::size_t n = 0;
  for (; n < max && tail != head; ++n, ++tail) {
    out[n] = ring_[tail % capacity];
    // Remembered for mark(), which falls back on it once the ring is empty.
    level_ = out[n].mark;
  }
  tail_.store(tail, std::memory_order_release);
  return n;
}

bool LiveSkimmer::Followed::mark() {
  // The classic sampler reads the level: the changes known so far.
  TimedChange peek;
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  if (tail != head_.load(std::memory_order_acquire)) {
    // The newest change is peeked at, not taken, so takeChanges() still delivers it.
    peek = ring_[(head_.load(std::memory_order_acquire) - 1) % capacity];
    return peek.mark;
  }
  return level_;
}

void LiveSkimmer::Followed::setLabel(double hz) {
  // "SKM:1234" (the RX field holds eight characters).
  char text[16];
  const int n = std::snprintf(text, sizeof text, "SKM:%d", static_cast<int>(std::lround(hz)));
  labelLength_ = std::min<std::size_t>(8, static_cast<std::size_t>(std::max(n, 0)));
  for (std::size_t i = 0; i < labelLength_; ++i) label_[i] = text[i];
}

LiveSkimmer::LiveSkimmer(SampleStream& device)
    : device_(device), tap_(device), skimmer_(device.sampleRate(), false, nullptr) {}

LiveSkimmer::~LiveSkimmer() { stop(); }

void LiveSkimmer::start() {
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] { run(); });
}

void LiveSkimmer::stop() {
  // A second call, such as the destructor's after an explicit stop, returns here.
  if (!running_.exchange(false)) return;
  if (thread_.joinable()) thread_.join();
}

void LiveSkimmer::follow(std::uint32_t id, double hz) {
  source_.setLabel(hz);
  wanted_.store(id);
}

void LiveSkimmer::run() {
  float samples[block];
  auto next = std::chrono::steady_clock::now() + publishEvery;
  while (running_.load()) {
    const std::size_t n = device_.read(samples, block);
    if (n > 0) {
      tap_.put(samples, n);
      skimmer_.feed(samples, n);
    }
    const std::uint32_t wanted = wanted_.load();
    // The followed channel is asked for again on each pass, which is how its end is noticed.
    if (wanted != following_ || (following_ != 0 && !skimmer_.follow(following_, this))) {
      following_ = skimmer_.follow(wanted, this) ? wanted : 0;
      std::uint32_t asked = wanted;  // a channel gone: nothing followed until asked again
      // Cleared only if the request is still the one that failed, so an id stored meanwhile by
      // follow() survives.
      if (following_ == 0) wanted_.compare_exchange_strong(asked, 0u);
    }
    // A followed channel that closed leaves the line at space, known so far.
    if (following_ == 0) source_.setKnown(skimmer_.seconds());
    const auto now = std::chrono::steady_clock::now();
    if (now >= next) {
      publish();
      next = now + publishEvery;
      if (viewOpen_.load()) wakeForeground();
    }
    // A short read means the device is drained; after a full block the loop reads on at once to
    // catch up.
    if (n < block) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void LiveSkimmer::publish() {
  skimmer_.channels(scratch_);
  std::vector<float> spectrum;
  skimmer_.spectrum(skimmer_.lowestHz(), std::min(skimmer_.highestHz(), 3000.0), spectrumColumns, spectrum);
  // The spectrum is computed before locking, and the swaps keep the hold short; scratch_ gets the
  // old channel list back for reuse.
  std::lock_guard<std::mutex> guard(lock_);
  published_.lowHz = skimmer_.lowestHz();
  published_.highHz = std::min(skimmer_.highestHz(), 3000.0);
  published_.spectrum.swap(spectrum);
  published_.channels.swap(scratch_);
  published_.followed = following_;
}

void LiveSkimmer::snapshot(Snapshot& out, std::size_t columns) {
  std::lock_guard<std::mutex> guard(lock_);
  out = published_;
  if (out.spectrum.size() > columns) out.spectrum.resize(columns);
}

}  // namespace skedola
