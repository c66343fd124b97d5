#include "skimmer/SkimChannel.h"

#include <algorithm>
#include <cmath>

#include "skimmer/Calls.h"

namespace skedola {

namespace {

// The level changes where the envelope crosses the middle between the
// floor and the peak, with this much hysteresis either way.
constexpr double hysteresis = 0.08;
// A peak held this far over the floor at least (amplitude), so that the
// floor's own excursions, once the signal has gone, stay at space.
constexpr double lowestPeakOverFloor = 5.0;
constexpr double pauseSeconds = 2.0;
constexpr std::size_t longestText = 80;
constexpr std::size_t recentLength = 40;

}  // namespace

SkimChannel::SkimChannel(std::uint32_t id, int bin, double noiseBandwidthHz, SkimListener* listener)
    : id_(id), bin_(bin), enbwHz_(noiseBandwidthHz), listener_(listener), decoder_(this) {}

void SkimChannel::frame(float power, float left, float right, float noise, double t) {
  const double a = std::sqrt(static_cast<double>(power));
  // The mean amplitude of noise alone, sqrt(pi/4) of its root mean square.
  const double noiseAmplitude = 0.886 * std::sqrt(static_cast<double>(noise));
  if (!started_) {
    started_ = true;
    floor_ = noiseAmplitude;
    peak_ = std::max({a, expectedPeak_, floor_ * lowestPeakOverFloor});
    since_ = t;
    lastT_ = t;
    lastAmplitude_ = a;
    noisePower_ = noise;
  }
  const double span = peak_ - floor_;
  const double middle = floor_ + 0.5 * span;
  if (!level_ && a > middle + hysteresis * span) {
    const double at = lastAmplitude_ < middle
                          ? lastT_ + (t - lastT_) * (middle - lastAmplitude_) / (a - lastAmplitude_)
                          : t;
    edge(true, at);
  } else if (level_ && a < middle - hysteresis * span) {
    const double at = lastAmplitude_ > middle
                          ? lastT_ + (t - lastT_) * (lastAmplitude_ - middle) / (lastAmplitude_ - a)
                          : t;
    edge(false, at);
  }
  if (level_) {
    // Up fast to a stronger signal, down slowly through the dips of a mark.
    if (a > middle) peak_ += (a - peak_) * (a > peak_ ? 0.25 : 0.03);
    if (a > middle + hysteresis * span) {
      markPower_ += (power - markPower_) * 0.05;
      left_ += (left - left_) * 0.05;
      centre_ += (power - centre_) * 0.05;
      right_ += (right - right_) * 0.05;
    }
  } else {
    // The floor of the spaces: down at once into a long space, up only
    // slowly, for the short gaps of a fast signal never reach the noise.
    if (a < middle) floor_ += (a - floor_) * (a < floor_ ? 0.1 : 0.003);
    // A signal that fades lowers the peak while it is away.
    peak_ -= (peak_ - floor_) * 0.001;
    if (t - since_ > 0.1) noisePower_ += (noise - noisePower_) * 0.02;
  }
  floor_ = std::clamp(floor_, 0.3 * noiseAmplitude, std::max(0.3 * noiseAmplitude, 0.5 * peak_));
  peak_ = std::max(peak_, noiseAmplitude * lowestPeakOverFloor);
  lastAmplitude_ = a;
  lastT_ = t;
  ++frames_;
  if (!level_ && (frames_ & 3) == 0) {
    const double quiet = t - since_;
    decoder_.silence(quiet * 1000);
    if (quiet >= pauseSeconds && inText_) close(t);
  }
}

void SkimChannel::edge(bool mark, double t) {
  t = std::max(t, since_);
  decoder_.interval(level_, (t - since_) * 1000);
  level_ = mark;
  since_ = t;
  if (mark && !inText_) {
    inText_ = true;
    textStart_ = t;
  }
}

void SkimChannel::character(const ClassifiedSign& sign) { append(sign.text.view()); }

void SkimChannel::wordGap() {
  if (!text_.empty() && text_.back() != ' ') append(" ");
}

void SkimChannel::append(std::string_view text) {
  text_.append(text);
  recent_.append(text);
  if (recent_.size() > recentLength) recent_.erase(0, recent_.size() - recentLength);
  if (text != " ") {
    const std::string call = skedola::lastCall(recent_);
    if (!call.empty()) lastCall_ = call;
  }
  if (text_.size() >= longestText) {
    close(lastT_);
    // The rest of the transmission goes on in the next line.
    inText_ = true;
    textStart_ = lastT_;
  }
}

void SkimChannel::close(double t) {
  inText_ = false;
  while (!text_.empty() && text_.back() == ' ') text_.pop_back();
  std::size_t lead = 0;
  while (lead < text_.size() && text_[lead] == ' ') ++lead;
  if (lead < text_.size() && listener_) {
    SkimTransmission out;
    out.seconds = textStart_;
    out.frequencyHz = frequencyHz_;
    out.snrDb = snrDb();
    out.wpm = wpm();
    out.text = text_.substr(lead);
    listener_->transmission(out);
  }
  text_.clear();
}

void SkimChannel::finish(double t) {
  if (level_) edge(false, t);
  decoder_.finish();
  close(t);
}

double SkimChannel::snrDb() const {
  const double noise = std::max(noisePower_, 1e-30);
  const double signal = std::max(markPower_ - noise, noise * 1e-3);
  return 10 * std::log10(signal / noise) + 10 * std::log10(enbwHz_ / 2500);
}

double SkimChannel::wpm() const {
  const double dot = decoder_.dotMs();
  return dot > 0 ? 1200 / dot : 0;
}

int SkimChannel::drift() const {
  if (centre_ <= 0) return 0;
  if (right_ > centre_ * 1.3 && right_ > left_) return 1;
  if (left_ > centre_ * 1.3) return -1;
  return 0;
}

void SkimChannel::moveTo(int bin) {
  const int step = bin - bin_;
  bin_ = bin;
  if (step > 0) {
    left_ = centre_;
    centre_ = right_;
  } else if (step < 0) {
    right_ = centre_;
    centre_ = left_;
  }
}

double SkimChannel::fraction() const {
  if (left_ <= 0 || centre_ <= 0 || right_ <= 0) return 0;
  // The main lobe is near a Gaussian: a parabola through the logarithms.
  const double l = std::log(left_), c = std::log(centre_), r = std::log(right_);
  const double d = l - 2 * c + r;
  if (d >= 0) return 0;
  return std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
}

}  // namespace skedola
