// One signal of the skimmer: the envelope of its bin in, its text out. The
// envelope is weighed against the peak of its marks and the floor of its
// spaces, each followed as it goes; the changes of level, timed between
// frames where the envelope crossed the middle, are the marks and spaces an
// AdaptiveDecoder of its own reads. It follows a drifting signal by moving
// to the bin beside it when that one carries more of the marks.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "receiver/AdaptiveDecoder.h"
#include "skimmer/SkimListener.h"

namespace skedola {

class SkimChannel final : private AdaptiveListener {
 public:
  // `noiseBandwidthHz`: the bin's; the SNR is given for 2500 Hz.
  SkimChannel(std::uint32_t id, int bin, double noiseBandwidthHz, SkimListener* listener);

  std::uint32_t id() const { return id_; }
  int bin() const { return bin_; }
  // One frame at time `t` (s): the power of the bin and of the two beside
  // it, and the noise power of a bin there.
  void frame(float power, float left, float right, float noise, double t);
  // The power its marks were seen at before it opened: where the peak starts.
  void expectPeak(double power) { expectedPeak_ = std::sqrt(power); }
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
  void edge(bool mark, double t);
  void close(double t);

  std::uint32_t id_;
  int bin_;
  double enbwHz_;
  SkimListener* listener_;
  AdaptiveDecoder decoder_;
  double frequencyHz_ = 0;

  // The envelope's decision: amplitudes of the marks' peak and the noise.
  bool started_ = false, level_ = false;
  double peak_ = 0, floor_ = 0, expectedPeak_ = 0;
  double lastAmplitude_ = 0, lastT_ = 0;
  double since_ = 0;  // when the level last changed
  std::uint32_t frames_ = 0;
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
