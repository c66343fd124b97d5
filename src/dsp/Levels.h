// Levels and squelch: the peak of the marks and the noise floor of the
// spaces followed on an envelope, the threshold with hysteresis between
// them, and the squelch that lets a tone through while it stands over the
// band.
#pragma once

namespace skedola {

class ToneLevels {
 public:
  // The threshold a little above the middle: the peak is the mean of the
  // marks, a little under their top.
  static constexpr double centre = 0.55;
  static constexpr double hysteresis = 0.05;  // of the distance between noise and peak

  struct Thresholds {
    double on = 0, off = 0;  // a mark begins over `on`, ends under `off`
  };
  static Thresholds thresholds(double noise, double span) {
    return {noise + (centre + hysteresis) * span, noise + (centre - hysteresis) * span};
  }

  // Both levels at `envelope` (a filter that has just filled).
  void reset(double envelope) { noise_ = peak_ = envelope; }
  // One envelope sample, heard as a mark or a space. During marks the peak
  // goes toward it with a time constant of `markSamples`; during spaces the
  // noise floor with `noiseSamples`, and the peak decays toward the floor
  // with `decaySamples`.
  void follow(double envelope, bool mark, double markSamples, double noiseSamples, double decaySamples) {
    if (mark) {
      peak_ += (envelope - peak_) / markSamples;
    } else {
      noise_ += (envelope - noise_) / noiseSamples;
      peak_ += (noise_ - peak_) / decaySamples;
    }
    if (noise_ > peak_) peak_ = noise_;
  }
  Thresholds thresholds() const { return thresholds(noise_, peak_ - noise_); }

  double peak() const { return peak_; }
  double noise() const { return noise_; }

 private:
  double peak_ = 0, noise_ = 0;
};

// Open while the tone stands over the median of the band's spectrum: it
// opens above a ratio that is higher while few frames are averaged (the
// highest of some hundred bins of noise alone stands above their median by
// less the more frames are averaged), and closes under a lower one.
class Squelch {
 public:
  static constexpr double openRatio = 4.0, closeRatio = 2.5, openFrames = 22;
  static double openingRatio(double frames);

  enum class Verdict { none, open, close };
  // What a frame of `ratio` (the tone over the band) says, after `frames`.
  Verdict judge(double ratio, double frames) const {
    if (open_ && !(ratio > closeRatio)) return Verdict::close;
    if (!open_ && ratio > openingRatio(frames)) return Verdict::open;
    return Verdict::none;
  }

  bool open() const { return open_; }
  // Closed from `now` (seconds) on; nothing when closed already.
  void close(double now) {
    if (open_) closedSince_ = now;
    open_ = false;
  }
  // Closed for a new tone to be opened on, with no time kept.
  void drop() { open_ = false; }
  // Opens; false when it was open already.
  bool reopen() {
    if (open_) return false;
    open_ = true;
    return true;
  }
  double closedSince() const { return closedSince_; }

 private:
  bool open_ = false;
  double closedSince_ = 0;
};

}  // namespace skedola
