#include "receiver/ToneSource.h"

#include <charconv>
#include <cmath>

#include "platform/Pc.h"

namespace skedola {

namespace {

// A pitch shown stays until the tone is this far from it.
constexpr double pitchHold = 8;
// Digital silence: no sample beyond one step of a 16-bit input.
constexpr float silentLevel = 1.0f / 32768;

}  // namespace

void ToneSource::showPitch(int hz) {
  if (hz == shownPitch_ && !silenceShown_) return;
  shownPitch_ = hz;
  silenceShown_ = false;
  if (hz == 0) {
    constexpr std::string_view idle = "AUDIO";
    idle.copy(label_, idle.size());
    labelLength_ = idle.size();
  } else {
    constexpr std::string_view lead = "SND:";
    lead.copy(label_, lead.size());
    // 200..2800 Hz: at most four figures, so the label never passes eight.
    const auto end = std::to_chars(label_ + lead.size(), label_ + sizeof label_, hz).ptr;
    labelLength_ = static_cast<std::size_t>(end - label_);
  }
  wakeForeground();  // to draw the RX field again
}

void ToneSource::showSilence() {
  if (silenceShown_) return;
  silenceShown_ = true;
  shownPitch_ = 0;
  constexpr std::string_view silent = "NO AUDIO";
  silent.copy(label_, silent.size());
  labelLength_ = silent.size();
  wakeForeground();
}

void ToneSource::feedDetector(float* samples, std::size_t n) {
  // Long silence: the detector starts again, as it was made, once the
  // silence has lasted silenceSeconds, so that it lets the last tone go
  // with its levels and its dot; it hears plain zeros from then on (its
  // clock running on for the edges' times), which nothing can be read
  // from; and it starts again when the silence ends, so that it hears what
  // comes after afresh and not as averaged with the silence. A tone after
  // the silence then reads as one at the start.
  const auto long_ = static_cast<std::uint64_t>(silenceSeconds * stream_.sampleRate());
  std::size_t from = 0;
  auto restartAt = [&](std::size_t i) {
    detector_.feed(samples + from, i - from);
    detector_.restart();
    from = i;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (std::fabs(samples[i]) > silentLevel) {
      if (silentSamples_ >= long_) restartAt(i);
      silentSamples_ = 0;
    } else if (++silentSamples_ == long_) {
      restartAt(i + 1);
    } else if (silentSamples_ > long_) {
      samples[i] = 0;
    }
  }
  detector_.feed(samples + from, n - from);
}

void ToneSource::followPitch() {
  if (static_cast<double>(silentSamples_) >= silenceSeconds * stream_.sampleRate()) {
    showSilence();
    return;
  }
  const double hz = detector_.squelchOpen() ? detector_.pitch() : 0;
  if (!(hz > 0)) {
    showPitch(0);
  } else if (shownPitch_ == 0 || std::fabs(hz - shownPitch_) >= pitchHold) {
    showPitch(static_cast<int>(std::lround(hz / 10)) * 10);
  }
}

bool ToneSource::mark() {
  if (lost_.load(std::memory_order_relaxed)) return false;
  if (!stream_.running()) {
    lost_.store(true, std::memory_order_relaxed);
    showPitch(0);
    wakeForeground();  // to tell it in the message box
    return false;
  }
  // At most a second at a time: a tick held up for long catches up over a
  // few reads instead of taking longer itself.
  const std::size_t most = static_cast<std::size_t>(stream_.sampleRate());
  std::size_t taken = 0;
  while (taken < most) {
    const std::size_t n = stream_.read(block_, sizeof block_ / sizeof block_[0]);
    if (n == 0) break;
    feedDetector(block_, n);
    taken += n;
  }
  ToneDetector::Edge edges[16];
  while (std::size_t n = detector_.takeEdges(edges, 16)) {
    for (std::size_t i = 0; i < n; ++i) {
      if (changeCount_ == keptChanges) {
        changeHead_ = (changeHead_ + 1) % keptChanges;
        --changeCount_;
      }
      changes_[(changeHead_ + changeCount_++) % keptChanges] = {edges[i].seconds * 1000, edges[i].mark};
    }
  }
  followPitch();
  return detector_.mark();
}

std::size_t ToneSource::takeChanges(TimedChange* out, std::size_t max, double& knownMs) {
  std::size_t n = 0;
  while (n < max && changeCount_ > 0) {
    out[n++] = changes_[changeHead_];
    changeHead_ = (changeHead_ + 1) % keptChanges;
    --changeCount_;
  }
  // A lost device gives no more changes: all it had is known.
  knownMs =
      1000 * (lost_.load(std::memory_order_relaxed) ? detector_.seconds() : detector_.edgesKnownUntil());
  return n;
}

std::string ToneSource::takeLoss() {
  if (told_ || !lost_.load(std::memory_order_relaxed)) return {};
  told_ = true;
  const std::string why = stream_.lostReason();
  return why.empty() ? "the sound input was lost" : why;
}

}  // namespace skedola
