#include "receiver/ToneSource.h"

#include <charconv>
#include <cmath>

#include "platform/Pc.h"

namespace skedola {

namespace {

// A pitch shown stays until the tone is this far from it.
constexpr double pitchHold = 8;

}  // namespace

void ToneSource::showPitch(int hz) {
  if (hz == shownPitch_) return;
  shownPitch_ = hz;
  if (hz == 0) {
    constexpr std::string_view idle = "AUDIO";
    idle.copy(label_, idle.size());
    labelLength_ = idle.size();
  } else {
    constexpr std::string_view lead = "SND:";
    lead.copy(label_, lead.size());
    // 300..1200 Hz: at most four figures, so the label never passes eight.
    const auto end = std::to_chars(label_ + lead.size(), label_ + sizeof label_, hz).ptr;
    labelLength_ = static_cast<std::size_t>(end - label_);
  }
  wakeForeground();  // to draw the RX field again
}

void ToneSource::followPitch() {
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
    detector_.feed(block_, n);
    taken += n;
  }
  ToneDetector::Edge edges[16];
  while (detector_.takeEdges(edges, 16) > 0) {
  }
  followPitch();
  return detector_.mark();
}

std::string ToneSource::takeLoss() {
  if (told_ || !lost_.load(std::memory_order_relaxed)) return {};
  told_ = true;
  const std::string why = stream_.lostReason();
  return why.empty() ? "the sound input was lost" : why;
}

}  // namespace skedola
