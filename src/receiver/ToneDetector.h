// The tone detector: a receiver's audio in, the keyed line out. It finds
// the tone in 200-2800 Hz (or near where it is told), mixes it to baseband, filters
// it with a boxcar matched to the dot length it measures, follows signal
// peak and noise floor and decides mark or space with hysteresis between
// them. A squelch keeps pure noise off the line; clicks shorter than a few
// milliseconds are blanked before they reach the filter.
//
// It is fed blocks of samples at the rate it was made for, allocates only
// when made, and gives the line level after every block and each change of
// the line with its time, finer than a tick (the filter's delay taken out).
// The changes are decided a few dots late, against the level of the marks
// on both sides of them, so that a fade lowers the threshold as it comes
// and not only once its marks have been missed; the line read live does
// not wait for that.
// When the squelch opens on a new tone it listens to the last second again,
// so that the first character is not lost to the time the search took; the
// changes it then finds are given with their own (earlier) times.
//
// The matched filter is late by half its length, tens of milliseconds, which
// the edge times take out but the line read live cannot. So once the signal
// stands well above the noise the line comes from a second, fast decision: a
// boxcar of a few milliseconds on the audio before the blanker (clipped
// instead), against the same peak and its own noise floor. The edges always
// come from the matched filter.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/Blanker.h"
#include "dsp/DotEstimator.h"
#include "dsp/EdgeDecision.h"
#include "dsp/EnvelopeFilter.h"
#include "dsp/Levels.h"
#include "dsp/Mixer.h"
#include "platform/Timeline.h"

namespace skedola {

class ToneDetector {
 public:
  // The tone is searched for across a receiver's passband; a tone given is
  // a hint, looked for this far either side of it and followed there.
  static constexpr double lowestPitch = 200, highestPitch = 2800;
  static constexpr double hintRange = 150;
  static constexpr double lowestRate = 8000, highestRate = 96000;

  using Edge = KeyEdge;  // seconds since the first sample fed

  // `pitch` 0 searches the whole passband; otherwise the tone is taken to be
  // there at first (Hz, in lowestPitch..highestPitch), found and followed
  // within hintRange of it, and a band-pass keeps what is farther out.
  // `sampleRate` in lowestRate..highestRate. `liveLine` false: only the
  // edges are wanted (a file decoded as a whole), and the fast decision,
  // which serves the line read live alone, is not made (mark() is then the
  // matched filter's).
  explicit ToneDetector(double sampleRate, double pitch = 0, bool liveLine = true);
  ~ToneDetector();
  ToneDetector(const ToneDetector&) = delete;
  ToneDetector& operator=(const ToneDetector&) = delete;

  void feed(const float* samples, std::size_t count);
  // The input has ended: the changes still held back for the look-ahead of
  // the edges are decided.
  void flush();
  // Back to the state it was made in, but for its clock, which runs on (the
  // edges' times stay on it) and the changes not yet taken: for an input
  // that has gone silent, so that what comes after is heard as at the start
  // and not against the levels, tone and dot of what went before. In place:
  // nothing is allocated.
  void restart();

  // The line after the last sample fed: the fast decision's while the
  // signal is strong enough for it, the matched filter's otherwise.
  bool mark() const { return onFast_ ? fastLevel_ : level_; }
  // Whether mark() follows the fast decision now.
  bool fastLine() const { return onFast_; }
  // The changes of the line since the last call, oldest first; at most
  // `max` are given, the rest wait for the next call. A long block may
  // hold more changes than are kept (edgeCapacity): the oldest go.
  std::size_t takeEdges(Edge* out, std::size_t max);
  static constexpr std::size_t edgeCapacity = EdgeDecision::capacity;

  double sampleRate() const { return rate_; }
  double seconds() const { return static_cast<double>(fed_) / rate_; }
  // The tone followed now (0 while none is found) and whether the squelch
  // lets it through.
  double pitch() const { return locked_ ? pitch_ : 0; }
  bool squelchOpen() const { return squelch_.open(); }
  // Signal peak over the noise floor of the envelope, in dB (0 with no
  // signal), for a level indicator.
  double signalToNoiseDb() const;
  // The dot length the matched filter is set for, in seconds.
  double dotSeconds() const { return dots_.dot(); }
  // Time from a change of the tone to the change of mark(), in seconds, as
  // the filters' lengths give it (the edges' ramps and the noise left out).
  double delaySeconds() const;
  // The time [s, as seconds()] up to which every change has been given by
  // takeEdges: the edges' look-ahead behind the last sample fed.
  double edgesKnownUntil() const { return seconds() - edgeDelaySeconds(); }

 private:
  struct Spectrum;
  // Inlined into feed(): its loop then keeps the state in registers across samples.
  [[gnu::always_inline]] inline void blankAndMix(float x);
  void mix(float y, std::int64_t index);
  void basebandSample(std::complex<double> z);
  void opened(bool newTone);
  void decide(double envelope, double t);
  EdgeDecision::Context edgeContext() const;
  void measure(double length, bool wasMark);
  void setFilterLength();
  // From a change of the tone to its edge being given, on the matched path.
  double edgeDelaySeconds() const;
  // A new tone, or the same again: the filter starts empty; the peak and
  // the noise floor are learnt again unless kept.
  void lockTo(double hz, bool keepLevels = false);
  void spectrumFrame();
  void fastMix(float x);
  void decideFast(double envelope);

  double rate_;
  bool liveLine_;
  double hint_;                  // the tone given, 0 for none
  double pitchLow_, pitchHigh_;  // where the tone is looked for and followed
  std::uint64_t fed_ = 0;

  ImpulseBlanker blanker_;
  // The tone to baseband, for the matched filter (after the blanker) and
  // for the fast decision (before it).
  double pitch_ = 0, lockedAt_ = 0;  // the tone followed, and where it was found
  ToneMixer mixer_, fastMixer_;
  double basebandRate_;

  MatchedFilter filter_;
  std::complex<double> previousOut_{0, 0};
  std::complex<double> afc_{0, 0};
  std::uint32_t afcCount_ = 0;

  // The live decision.
  ToneLevels levels_;
  std::uint64_t marksHeard_ = 0;  // since the tone was found
  bool raw_ = false;              // above the threshold (hysteresis)
  double rawSince_ = 0;           // when raw_ last changed
  bool level_ = false;            // the line, after the glitch hold
  double levelSince_ = 0;         // when the line last changed
  double lastEnvelope_ = 0, lastT_ = 0;
  DotEstimator dots_;
  Squelch squelch_;
  bool locked_ = false;
  double warm_ = 0;  // seconds of baseband seen since the lock

  std::unique_ptr<Spectrum> spectrum_;
  double toneRatio_ = 0;  // the tone's bins over the median of the band, last seen

  // The edges: the matched filter's envelope decided a few dots late.
  EdgeDecision edges_;

  // The fast decision: a short boxcar on the undelayed audio, a noise floor
  // of its own, the line it would give.
  ShortBoxcar fastFilter_;
  double fastNoise_ = 0, fastNoiseCount_ = 0, fastNoiseHeard_ = 0;
  double fastRatio_ = 0, fastRatioCount_ = 0;  // the peak over the noise floor, averaged
  struct FastMoment {
    double envelope = 0;
    bool quiet = false;  // at space, the last mark out of the filter
  };
  std::vector<FastMoment> fastPast_;  // a ring: the short filter's moments the matched one is behind by
  std::size_t fastPastPos_ = 0;
  bool fastRaw_ = false, fastLevel_ = false, onFast_ = false;
  double fastRawSince_ = 0, fastSince_ = 0;

  // The last second of the blanker's output, for the squelch that opens.
  std::vector<float> past_;
  std::size_t pastPos_ = 0, pastCount_ = 0;
  std::int64_t mixIndex_ = 0;  // the blanker's output sample last mixed
  bool replayPending_ = false, everOpen_ = false, muted_ = false, keepLevels_ = false, replaying_ = false;
  bool gone_ = false;     // the squelch closed as the signal went
  double lastHeard_ = 0;  // the last frame of the spectrum that held the tone
};

// The detector's line as a keying timeline: space from the first sample,
// then one interval for each change, given as soon as the change is known.
class AudioKeying {
 public:
  using Sink = std::function<void(const KeyingInterval&)>;
  AudioKeying(double sampleRate, double pitch, Sink sink)
      : detector_(sampleRate, pitch, false), sink_(std::move(sink)) {}
  void feed(const float* samples, std::size_t count);
  // The input has ended: the last level up to its end.
  void finish();
  const ToneDetector& detector() const { return detector_; }

 private:
  void drain();
  ToneDetector detector_;
  Sink sink_;
  bool level_ = false;
  double since_ = 0;
};

}  // namespace skedola
