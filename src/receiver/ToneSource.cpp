#include "receiver/ToneSource.h"

#include "platform/Pc.h"

namespace skedola {

bool ToneSource::mark() {
  if (lost_.load(std::memory_order_relaxed)) return false;
  if (!stream_.running()) {
    lost_.store(true, std::memory_order_relaxed);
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
  return detector_.mark();
}

std::string ToneSource::takeLoss() {
  if (told_ || !lost_.load(std::memory_order_relaxed)) return {};
  told_ = true;
  const std::string why = stream_.lostReason();
  return why.empty() ? "the sound input was lost" : why;
}

}  // namespace skedola
