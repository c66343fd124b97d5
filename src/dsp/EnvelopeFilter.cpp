/*
 * Two moving averages over complex samples, each a ring of past samples and a running sum that
 * gains the sample coming in and loses the one leaving. The matched filter's ring is longer than
 * its window, so its length can change in mid-run; the short boxcar's ring is exactly its window.
 */
#include "dsp/EnvelopeFilter.h"

#include <algorithm>

namespace skedola {

MatchedFilter::MatchedFilter(std::size_t longest) : history_(longest + 1, {0, 0}) {}

void MatchedFilter::clear() {
  std::fill(history_.begin(), history_.end(), std::complex<double>{0, 0});
  sum_ = {0, 0};
}

void MatchedFilter::setLength(std::size_t samples) {
  const std::size_t h = history_.size();
  const std::size_t m = std::clamp<std::size_t>(samples, 2, h - 1);
  if (m == length_) return;
  length_ = m;
  sum_ = {0, 0};
  // pos_ is the slot written next, so the newest sample lies one behind it; h is added first to
  // keep the unsigned index from wrapping.
  for (std::size_t i = 1; i <= m; ++i) sum_ += history_[(pos_ + h - i) % h];
}

std::complex<double> MatchedFilter::push(std::complex<double> z) {
  // With 11 slots, length 4 and pos_ 2, slot 9 leaves: 9, 10, 0 and 1 held the last four.
  const std::size_t h = history_.size();
  // (The ring's positions by comparison: no division on every sample.)
  const std::size_t leaving = pos_ >= length_ ? pos_ - length_ : pos_ + h - length_;
  sum_ += z - history_[leaving];
  history_[pos_] = z;
  pos_ = pos_ + 1 == h ? 0 : pos_ + 1;
  if (++sinceResum_ >= 8192) {
    sinceResum_ = 0;
    sum_ = {0, 0};
    for (std::size_t i = 1; i <= length_; ++i) sum_ += history_[(pos_ + h - i) % h];
  }
  return sum_ / static_cast<double>(length_);
}

ShortBoxcar::ShortBoxcar(std::size_t length) : history_(std::max<std::size_t>(1, length), {0, 0}) {}

void ShortBoxcar::clear() {
  std::fill(history_.begin(), history_.end(), std::complex<double>{0, 0});
  sum_ = {0, 0};
  warm_ = 0;
}

bool ShortBoxcar::push(std::complex<double> z) {
  // Summed afresh each time the history comes round.
  if (pos_ == 0) {
    sum_ = {0, 0};
    for (const std::complex<double>& h : history_) sum_ += h;
  }
  sum_ += z - history_[pos_];
  history_[pos_] = z;
  pos_ = pos_ + 1 == history_.size() ? 0 : pos_ + 1;
  // At length 4, pushes one to four return false and the fifth is the first to return true.
  if (warm_ < history_.size()) {
    ++warm_;
    return false;
  }
  return true;
}

}  // namespace skedola
