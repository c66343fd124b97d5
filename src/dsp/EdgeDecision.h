// The edge decision: where a keyed envelope changes between mark and space,
// decided a few dots late so that the level it is weighed against knows the
// marks on either side (a fade lowers the threshold as it comes, not only
// once its marks have been missed), against a noise floor of its own learnt
// where it says space. It works on any stream of envelope samples at a given
// rate: the tone detector's matched filter, or a channel of a filter bank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace skedola {

struct KeyEdge {
  double seconds = 0;  // on the time of the envelopes fed
  bool mark = false;   // the level from then on
};

// Where the envelope crossed `threshold` between two of its samples, by
// straight-line interpolation (at the later one when it did not move).
double crossingTime(double t0, double e0, double t1, double e1, double threshold);

class EdgeDecision {
 public:
  // A change shorter than this many dots is a glitch.
  static constexpr double holdDots = 0.15;
  // The edges are decided this many dots late, the level of the marks taken
  // from as many dots either side.
  static constexpr double lateDots = 4;
  // The tone over the median of the band's spectrum where the threshold may
  // not fall at all in a fade, and where it may fall to the lowest share
  // (some -9 and -3 dB in 2500 Hz).
  static constexpr double doubtfulTone = 15, clearTone = 60;
  static constexpr std::size_t capacity = 256;  // edges kept until taken

  // What the decision is told with each sample by the one that feeds it.
  struct Context {
    double peak = 0;               // the level of the marks, followed slowly
    double noise = 0;              // the noise floor followed live (the edges' own start from it)
    double toneRatio = 0;          // the tone over the band (how clearly it stands out)
    double dot = 0.030;            // seconds
    std::size_t filterLength = 1;  // of the filter before, in samples (its ramps)
    bool open = false;             // the squelch: closed, the line is space
    bool muted = false;            // heard for the levels only, nothing decided
    bool replaying = false;        // heard again: no change before the last one given
  };

  // `rate`: of the envelope samples; dots up to `longestDot` seconds.
  EdgeDecision(double rate, double longestDot);

  // The envelope starts again (a new tone, or a filter emptied): the samples
  // waiting are dropped; the noise floors are learnt again unless kept.
  void restart(bool keepFloors);
  // One envelope sample at time `t` (seconds, the filter's delay out).
  void push(double envelope, double t, const Context& c);
  // The input has ended: every sample waiting is decided.
  void flush(const Context& c);

  // How many samples a decision waits for (its look-ahead) at `dot`.
  std::size_t window(double dot) const;
  // The changes since the last call, oldest first; at most `max`. More than
  // `capacity` not taken: the oldest go.
  std::size_t takeEdges(KeyEdge* out, std::size_t max);
  bool level() const { return level_; }

 private:
  struct Late {
    double envelope = 0, seconds = 0;
  };
  void decide(std::size_t window, const Context& c);
  double localLevel(double noise) const;
  void setLevel(bool mark, double t, bool replaying);

  double rate_;
  std::vector<Late> late_;  // a ring, by the count of envelopes taken
  std::uint64_t in_ = 0, out_ = 0, left_ = 0;
  // Where in the ring each of them is (no division on every sample).
  std::size_t inSlot_ = 0, outSlot_ = 0, leftSlot_ = 0;
  std::size_t next(std::size_t slot) const { return slot + 1 == late_.size() ? 0 : slot + 1; }
  double sum_ = 0, squares_ = 0;  // of the envelopes from left_ on
  bool raw_ = false, level_ = false;
  // The noise floors: with the ramps' feet, and clear of them (0: not learnt).
  double edgeNoise_ = 0, floorNoise_ = 0;
  double rawSince_ = 0, since_ = 0, lastEnvelope_ = 0, lastT_ = 0;
  // How clean and how sure the tone is, for the ratio last seen (NaN: none yet).
  double ratioSeen_ = std::numeric_limits<double>::quiet_NaN(), clean_ = 0, sure_ = 0;
  KeyEdge edges_[capacity];
  std::size_t head_ = 0, count_ = 0;
};

}  // namespace skedola
