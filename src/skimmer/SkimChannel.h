// One signal of the skimmer: the envelope of its bin in, its text out,
// through the same parts as the single-signal receive (src/dsp): the levels
// of the marks and the noise followed on the envelope, a squelch, the dot
// length, and the late edge decision, whose changes are the marks and spaces
// an AdaptiveDecoder of its own reads. It follows a drifting signal by
// moving to the bin beside it when that one carries more of the marks.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "dsp/DotEstimator.h"
#include "dsp/EdgeDecision.h"
#include "dsp/Levels.h"
#include "receiver/AdaptiveDecoder.h"
#include "skimmer/SkimListener.h"

namespace skedola {

class SkimChannel final : private AdaptiveListener {
 public:
  // `noiseBandwidthHz`: the bin's; the SNR is given for 2500 Hz.
  // `frameRate`: frames a second.
  SkimChannel(std::uint32_t id, int bin, double frameRate, double noiseBandwidthHz, SkimListener* listener);

  std::uint32_t id() const { return id_; }
  int bin() const { return bin_; }
  // One frame at time `t` (s): the power of the bin and of the two beside
  // it, and the noise power of a bin there.
  void frame(float power, float left, float right, float noise, double t);
  // The power its marks were seen at before it opened: where the peak starts.
  void expectPeak(double power) { expectedPeak_ = std::sqrt(power); }
  // The dot length its signal was heard at before it opened (seconds), as
  // learnt by another channel on the same frames: the edges of the first
  // characters are decided at that speed, and the decoder starts from it
  // for a fast signal. (From its start it reads the first character of a
  // slower one right by itself; a fast one it would take a character late.)
  void expectDot(double seconds) {
    dots_ = DotEstimator(seconds);
    if (seconds * 1000 < 0.8 * decoder_.dotMs()) decoder_.setDotMs(seconds * 1000);
  }
  // A dot as its marks so far show it (seconds; 0 before one): the mark a
  // quarter of the way up their lengths, for a dot is the commonest mark
  // and a blip in the noise the rarest.
  double typicalDot() const;
  // -1, 0 or +1: the bin the signal has moved to, as the last frames show;
  // moveTo() makes it the one read.
  int drift() const;
  void moveTo(int bin);
  // Where the signal stands between bins (-0.5..0.5 of a bin from bin()).
  double fraction() const;
  // Seconds since its last mark ended (or since it opened).
  double silentFor(double t) const { return level_ ? 0 : t - since_; }
  // The end: what is open is closed and given.
  void finish(double t);
  void setFrequency(double hz) { frequencyHz_ = hz; }
  // Told each edge from now on (null: none).
  void setEdgeListener(SkimEdgeListener* listener) { edgeListener_ = listener; }
  double frequencyHz() const { return frequencyHz_; }
  double snrDb() const;
  // The power of its marks, averaged (of a bin, as the filter bank gives it).
  double markPower() const { return markPower_; }
  double wpm() const;
  const std::string& recent() const { return recent_; }
  const std::string& lastCall() const { return lastCall_; }

 private:
  void character(const ClassifiedSign& sign) override;
  void wordGap() override;
  void append(std::string_view text);
  EdgeDecision::Context context() const;
  // The top of a mark this long through the filter bank's window, as a
  // share of a long mark's.
  double windowShare(double seconds) const;
  void takeEdges();
  void close(double t);

  std::uint32_t id_;
  int bin_;
  double enbwHz_;
  SkimListener* listener_;
  SkimEdgeListener* edgeListener_ = nullptr;
  AdaptiveDecoder decoder_;
  double frequencyHz_ = 0;

  double frameRate_;
  ToneLevels levels_;
  Squelch squelch_;
  DotEstimator dots_;
  EdgeDecision edges_;
  // The live decision the levels and the dot length are learnt on.
  bool started_ = false, raw_ = false;
  double rawSince_ = 0, markTop_ = 0, lastAmplitude_ = 0, lastT_ = 0, average_ = 0, expectedPeak_ = 0;
  std::uint32_t frames_ = 0, marksHeard_ = 0;
  std::array<float, 32> markLengths_{};
  // The line as the edges give it, and since when.
  bool level_ = false;
  double since_ = 0;
  // The marks' power and the noise's, averaged, for the SNR.
  double markPower_ = 0, noisePower_ = 0;
  // The marks' power in this bin and the two beside it.
  double left_ = 0, centre_ = 0, right_ = 0;

  // The transmission being read.
  std::string text_;
  double textStart_ = 0;
  bool inText_ = false;
  std::string recent_, lastCall_;
};

}  // namespace skedola
