#include "skimmer/Skimmer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "skimmer/SkimChannel.h"

namespace skedola {

namespace {

// A bin is at mark this far over the floor, and stays there down to this.
constexpr float markOver = 10.0f;     // 10 dB
constexpr float spaceOver = 3.16f;    // 5 dB
constexpr float gapUnderPeak = 0.1f;  // 10 dB
// Marks of at least these many frames (5 ms) count, and so many of them
// show keying; a mark longer than the steady limit is a carrier.
constexpr std::uint32_t shortestMark = 3, longMark = 12, steadyMark = 400;
constexpr int marksToOpen = 5, longMarksToOpen = 2;
// No mark for so long and the count starts again.
constexpr std::uint32_t forgetAfter = 600;
// A bin's marks that mostly come while a bin near it stands this much
// stronger are that signal's clicks or skirt.
constexpr float strongerBy = 10.0f;  // 10 dB
// Keying has sidebands: a 25 wpm signal's stand 20 dB down 50 Hz either
// side, a 35 wpm one's 15 dB. A bin this close to an open channel whose
// marks are this much weaker than the channel's is one.
constexpr int sidebandBins = 6;         // 75 Hz
constexpr float sidebandUnder = 16.0f;  // 12 dB
constexpr double mostlyWithStronger = 0.8;
constexpr int nearBins = 40;                  // +-500 Hz
constexpr int channelSpan = 3;                // bins a channel holds either side of its own
constexpr int regionBins = 64;                // of one noise floor
constexpr std::uint32_t historyFrames = 600;  // 3 s
constexpr double closeAfterSeconds = 20;
constexpr std::uint64_t warmUpFrames = 30;
constexpr std::size_t mostChannels = 2000;

// log2 to about 0.01, fast enough for every bin of every frame.
inline float fastLog2(float x) {
  std::uint32_t i;
  std::memcpy(&i, &x, 4);
  const float e = static_cast<float>(static_cast<int>((i >> 23) & 255) - 127);
  i = (i & 0x007FFFFF) | 0x3F800000;
  float m;
  std::memcpy(&m, &i, 4);
  return e + (-0.34484843f * m + 2.02466578f) * m - 0.67487759f;
}

// A 256th of an octave of power (0.012 dB), from 2^-120 up: every power a
// bin can hold, however clean the input or strong the signal.
inline std::uint16_t quantise(float log2Power) {
  return static_cast<std::uint16_t>(std::clamp((log2Power + 120.0f) * 256.0f, 0.0f, 65535.0f));
}
inline float dequantise(std::uint16_t q) { return std::exp2(static_cast<float>(q) / 256.0f - 120.0f); }

}  // namespace

Skimmer::Skimmer(double sampleRate, bool iq, SkimListener* listener)
    : bank_(sampleRate, iq), listener_(listener), bins_(bank_.bins()) {
  const auto n = static_cast<std::size_t>(bins_);
  power_.assign(n, 0);
  average_.assign(n, 0);
  floor_.assign(n, 1e-20f);
  near_.assign(n, 0);
  prefix_.assign(n, 0);
  suffix_.assign(n, 0);
  state_.assign(n, {});
  claimed_.assign(n, 0);
  history_.assign(n * historyFrames, 0);
  audioBlock_.resize(bank_.hop());
}

Skimmer::~Skimmer() = default;

void Skimmer::feed(const std::complex<float>* samples, std::size_t count) {
  while (count > 0) {
    bool done = false;
    const std::size_t used = bank_.take(samples, count, done);
    samples += used;
    count -= used;
    fed_ += used;
    if (done) onFrame();
  }
}

void Skimmer::feed(const float* audio, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, audioBlock_.size());
    for (std::size_t i = 0; i < n; ++i) audioBlock_[i] = {audio[i], 0.0f};
    feed(audioBlock_.data(), n);
    audio += n;
    count -= n;
  }
}

void Skimmer::finish() {
  const double t = bank_.frameTime();
  for (auto& c : channels_) c->finish(t);
}

void Skimmer::onFrame() {
  ++frames_;
  const std::complex<float>* x = bank_.frame();
  // Quick to settle at the start, then about a second long.
  const float a = std::max(0.01f, 1.0f / static_cast<float>(frames_));
  for (int b = 0; b < bins_; ++b) {
    const float p = std::norm(x[b]);
    power_[b] = p;
    average_[b] += (p - average_[b]) * a;
  }
  if (frames_ % 20 == 1) updateFloors();

  // The last frames of every bin, for a channel that opens.
  std::uint16_t* row = history_.data() + (frames_ % historyFrames) * static_cast<std::size_t>(bins_);
  for (int b = 0; b < bins_; ++b) row[b] = quantise(fastLog2(power_[b] + 1e-36f));

  // The strongest power within nearBins of each bin (van Herk / Gil-Werman:
  // the maxima from the start and to the end of blocks of the window's length).
  {
    const int w = 2 * nearBins + 1, n = bins_;
    for (int i = 0; i < n; ++i) prefix_[i] = (i % w == 0) ? power_[i] : std::max(prefix_[i - 1], power_[i]);
    for (int i = n - 1; i >= 0; --i)
      suffix_[i] = (i % w == w - 1 || i == n - 1) ? power_[i] : std::max(suffix_[i + 1], power_[i]);
    for (int i = 0; i < n; ++i)
      near_[i] = std::max(suffix_[std::max(0, i - nearBins)], prefix_[std::min(n - 1, i + nearBins)]);
  }

  const double t = bank_.frameTime();
  for (std::size_t i = 0; i < channels_.size();) {
    SkimChannel& c = *channels_[i];
    const int b = c.bin();
    c.frame(power_[b], power_[std::max(0, b - 1)], power_[std::min(bins_ - 1, b + 1)], floor_[b], t);
    if ((frames_ & 63) == 0) {
      const int d = c.drift();
      const int to = b + d;
      if (d != 0 && to > 0 && to < bins_ - 1) {
        // Only while no other channel would come within its span.
        bool free = true;
        for (const auto& o : channels_)
          if (o.get() != &c && std::abs(o->bin() - to) <= channelSpan) free = false;
        if (free) {
          claim(b, -1);
          c.moveTo(to);
          claim(to, 1);
        }
      }
      c.setFrequency(bank_.frequency(c.bin() + c.fraction()));
    }
    if (c.silentFor(t) > closeAfterSeconds) {
      closeChannel(i);
      continue;
    }
    ++i;
  }

  // Nothing opens before the floors are learnt.
  if (frames_ < warmUpFrames) return;
  rose_.clear();
  for (int b = 0; b < bins_; ++b)
    if (!claimed_[b]) detect(b, power_[b], near_[b]);
  // A click starts a mark in bins all across the band at once: none of
  // them is keying. (A band of keyed signals starts a few here and there.)
  const std::size_t rising = rose_.size() + roseBefore_;
  // The signal whose keying clicked rises with them, far stronger.
  if (rising > std::max<std::size_t>(12, static_cast<std::size_t>(bins_) / 25)) {
    float strongest = 0;
    for (int b : rose_) strongest = std::max(strongest, power_[b]);
    for (int b : rose_)
      if (power_[b] * 100 < strongest) state_[b].click = true;
  }
  roseBefore_ = rose_.size();
  if (frames_ % 10 == 0) considerOpening();
}

void Skimmer::updateFloors() {
  // A low share of the averaged spectrum of each region: keying signals
  // stand over it in a few bins, the rest is noise.
  const int regions = (bins_ + regionBins - 1) / regionBins;
  std::vector<float> part(regionBins);
  for (int r = 0; r < regions; ++r) {
    const int from = r * regionBins, to = std::min(bins_, from + regionBins);
    part.assign(average_.begin() + from, average_.begin() + to);
    const std::size_t k = part.size() * 3 / 10;
    std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(k), part.end());
    const float f = std::max(part[k] * 1.15f, 1e-20f);
    for (int b = from; b < to; ++b) floor_[b] = f;
  }
}

void Skimmer::resetBin(int b) { state_[b] = BinState{}; }

void Skimmer::detect(int b, float p, float near) {
  BinState& s = state_[b];
  const float f = floor_[b];
  const auto now = static_cast<std::uint32_t>(frames_);
  if (!s.on) {
    if (p > markOver * f) {
      s.on = true;
      s.click = false;
      s.markStart = now;
      rose_.push_back(b);
      if (s.countingSince == 0 || now - s.lastMarkEnd > forgetAfter) {
        s.marks = s.longMarks = 0;
        s.onFrames = s.coincident = 0;
        s.peak = s.markSum = 0;
        s.countingSince = now;
      }
    }
    s.peak *= 0.998f;
    return;
  }
  if (s.onFrames < 60000) {
    ++s.onFrames;
    s.markSum += p;
    if (near > strongerBy * p) ++s.coincident;
  }
  s.peak = std::max(s.peak, p);
  // Down to the floor, or well under the marks: the short gaps of a strong
  // signal stay over the floor in the window's smear.
  if (p < spaceOver * f || p < s.peak * gapUnderPeak) {
    const std::uint32_t length = now - s.markStart;
    s.on = false;
    s.lastMarkEnd = now;
    if (s.steady) {
      s.steady = false;
      s.countingSince = 0;
    } else if (!s.click) {
      if (length >= shortestMark && s.marks < 255) ++s.marks;
      if (length >= longMark && s.longMarks < 255) ++s.longMarks;
    }
  } else if (now - s.markStart > steadyMark && !s.steady) {
    // A carrier: whatever was counted was not keying.
    s.steady = true;
    s.marks = s.longMarks = 0;
  }
}

void Skimmer::considerOpening() {
  const auto now = static_cast<std::uint32_t>(frames_);
  std::vector<int> candidates;
  for (int b = 0; b < bins_; ++b) {
    const BinState& s = state_[b];
    if (claimed_[b] || s.marks < marksToOpen || s.longMarks < longMarksToOpen || s.steady) continue;
    if (!s.on && now - s.lastMarkEnd > 200) continue;
    if (s.coincident > mostlyWithStronger * s.onFrames) continue;
    bool top = true;
    for (int o = std::max(0, b - channelSpan); o <= std::min(bins_ - 1, b + channelSpan) && top; ++o)
      if (o != b && (state_[o].peak > s.peak || (state_[o].peak == s.peak && o < b))) top = false;
    if (top) candidates.push_back(b);
  }
  std::sort(candidates.begin(), candidates.end(),
            [this](int x, int y) { return state_[x].peak > state_[y].peak; });
  for (int b : candidates) {
    if (claimed_[b] || channels_.size() >= mostChannels) continue;
    bool sideband = false;
    for (const auto& c : channels_)
      if (std::abs(c->bin() - b) <= sidebandBins &&
          c->markPower() * state_[b].onFrames > sidebandUnder * state_[b].markSum)
        sideband = true;
    if (sideband) continue;
    open(b);
  }
}

void Skimmer::claim(int bin, int by) {
  for (int o = std::max(0, bin - channelSpan); o <= std::min(bins_ - 1, bin + channelSpan); ++o) {
    claimed_[o] = static_cast<std::uint8_t>(claimed_[o] + by);
    resetBin(o);
  }
}

void Skimmer::open(int b) {
  // From a little before the count that opened it began: first to learn the
  // speed, then to read it.
  const auto now = static_cast<std::uint32_t>(frames_);
  const std::uint32_t back = std::min<std::uint32_t>(now - state_[b].countingSince + 100, historyFrames - 1);
  const double t = bank_.frameTime(), step = bank_.frameSeconds();
  const float f = floor_[b];
  auto replay = [&](SkimChannel& channel) {
    channel.expectPeak(state_[b].peak);
    for (std::uint32_t k = back; k > 0; --k) {
      const std::uint64_t frame = frames_ - k;
      if (frame == 0) continue;
      const std::uint16_t* row = history_.data() + (frame % historyFrames) * static_cast<std::size_t>(bins_);
      auto at = [&](int i) { return dequantise(row[std::clamp(i, 0, bins_ - 1)]); };
      channel.frame(at(b), at(b - 1), at(b + 1), f, t - static_cast<double>(k) * step);
    }
    channel.frame(power_[b], power_[std::max(0, b - 1)], power_[std::min(bins_ - 1, b + 1)], f, t);
  };
  SkimChannel learner(0, b, 1 / step, bank_.noiseBandwidthHz(), nullptr);
  replay(learner);
  auto channel = std::make_unique<SkimChannel>(nextId_++, b, 1 / step, bank_.noiseBandwidthHz(), listener_);
  channel->setFrequency(bank_.frequency(b));
  if (learner.typicalDot() > 0) channel->expectDot(learner.typicalDot());
  replay(*channel);
  claim(b, 1);
  // Lowest frequency first.
  auto at = std::lower_bound(channels_.begin(), channels_.end(), b,
                             [](const std::unique_ptr<SkimChannel>& c, int bin) { return c->bin() < bin; });
  channels_.insert(at, std::move(channel));
}

void Skimmer::closeChannel(std::size_t index) {
  SkimChannel& c = *channels_[index];
  c.finish(bank_.frameTime());
  claim(c.bin(), -1);
  channels_.erase(channels_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool Skimmer::follow(std::uint32_t id, SkimEdgeListener* listener) {
  bool found = false;
  for (auto& c : channels_) {
    const bool it = c->id() == id && listener;
    c->setEdgeListener(it ? listener : nullptr);
    found = found || it;
  }
  return found;
}

void Skimmer::channels(std::vector<ChannelView>& out) const {
  out.clear();
  for (const auto& c : channels_) {
    ChannelView v;
    v.id = c->id();
    v.frequencyHz = c->frequencyHz();
    v.snrDb = c->snrDb();
    v.wpm = c->wpm();
    v.lastCall = c->lastCall();
    v.recent = c->recent();
    out.push_back(std::move(v));
  }
  std::sort(out.begin(), out.end(),
            [](const ChannelView& a, const ChannelView& b) { return a.frequencyHz < b.frequencyHz; });
}

void Skimmer::spectrum(double lowHz, double highHz, std::size_t columns, std::vector<float>& out) const {
  out.assign(columns, 0.0f);
  if (columns == 0 || !(highHz > lowHz)) return;
  const double bin = bank_.binHz();
  for (std::size_t c = 0; c < columns; ++c) {
    const double from = lowHz + (highHz - lowHz) * static_cast<double>(c) / static_cast<double>(columns);
    const double to = lowHz + (highHz - lowHz) * static_cast<double>(c + 1) / static_cast<double>(columns);
    int b0 = static_cast<int>(std::floor((from - bank_.frequency(0)) / bin));
    int b1 = static_cast<int>(std::ceil((to - bank_.frequency(0)) / bin));
    b0 = std::clamp(b0, 0, bins_ - 1);
    b1 = std::clamp(b1, b0 + 1, bins_);
    float best = 0;
    for (int b = b0; b < b1; ++b) best = std::max(best, average_[b] / floor_[b]);
    out[c] = best > 0 ? 10.0f * std::log10(best) : 0.0f;
  }
}

}  // namespace skedola
