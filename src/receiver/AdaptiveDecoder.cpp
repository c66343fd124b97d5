// Each character is read as a whole once its letter gap has come: every
// way of reading its marks (the dots the shorter ones, and every character
// of that many elements) is scored by how well one dot length explains all
// its marks and gaps, each element spread normally around its length (the
// short ones and the dashes each by the spread learnt for them), and
// how well that dot length agrees with the speed so far. Agreement is a
// mixture: mostly near the last estimate, a little anywhere, so a jump in
// speed costs a little once and is then followed at once.
#include "receiver/AdaptiveDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "receiver/Decoder.h"

namespace skedola {

namespace {

constexpr double startUnitMs = 60;  // 20 wpm
constexpr double slowestUnitMs = 1200.0 / 4;
constexpr double fastestUnitMs = 1200.0 / 80;
constexpr double startLogVariance = 1.0;  // knows nothing yet
constexpr double driftLogVariance = 0.03 * 0.03;
constexpr double jumpShare = 0.05;               // of the prior that lies anywhere
constexpr double heldLogVariance = 0.05 * 0.05;  // about a dot the operator set
constexpr double jumpSign = 0.6;                 // a mark this much shorter than a dot, or longer than a dash
constexpr double jumpDensity = 0.25;             // over a range of four in the logarithm
constexpr double resolveMargin = 2.0;            // a character this much likelier than the next
constexpr double resolveLimit = 12.0;            // and not hopeless against what the marks said
constexpr double doubtZone = 1.5;                // spreads either side of the letter threshold
constexpr double cutPrice = 4.0;                 // a letter gap is rarer than an element gap
constexpr double unreadablePrice = 4.0;          // of cutting out a piece that is no character
// A dash broken by a dropout of a weak signal: the gap shorter than this
// many element gaps, the marks around it together this near a dash. Rare
// beside a short element gap: taken only where the two dots it leaves fit
// far worse than the dash.
constexpr double breakGap = 0.5, breakDash = 1.4;
constexpr double breakRate = 1e-4;  // of dashes
constexpr int maxBreaks = 3;
// Noise on the edges spreads a dash in ms hardly more than a dot; keying
// spreads it three times as much (this ratio of variances is nine).
constexpr double edgeNoiseRatio = 3;
constexpr double heldKeyDashes = 4;              // a mark longer than this many dashes
constexpr double heldKeyMs = 3 * slowestUnitMs;  // and than a dash at the slowest speed
constexpr double slowerDash = 1.8;               // a mark this many dashes long: a slower sender
constexpr double longestGlitchMs = 15;           // a dot at 80 wpm
constexpr double glitchShare = 0.36;             // of a dot: clicks and holes up to 0.3 dot
constexpr double keyedRun = 1.5;                 // dots: two marks in a run this long are keying
constexpr double doubtfulDash = 1.4;             // a mark this many dashes long may be a slower sender's
constexpr double loneOutlier = 1.5;              // a mark alone this much shorter than a dot teaches nothing
constexpr double betterHand = 0.7;               // of the cost of the hand learnt, for the one fitted to win
constexpr double pendingMove = 1.3;   // a speed this many times faster or slower reads kept marks again
constexpr int settledCharacters = 3;  // read at one speed before glitches are judged by it
constexpr double startSpread = 0.15;  // of each element, relative to its length
constexpr double leastSpread = 0.06, mostSpread = 0.25;
constexpr double spreadRate = 0.1;
// The spread of dashes learnt within characters comes out short of the
// true one (the dash length is fitted to the same marks): only well under
// the dots' spread does it show noise that does not grow with the length.
constexpr double dashSpreadBias = 1.5;  // on the variance
constexpr double learnRate = 0.15;
constexpr double wordSpread = 0.7;      // of a word gap for its length, against a letter gap
constexpr double minLetterRatio = 2.4;  // of the element gap
constexpr double leastLearntLetterRatio = 2.0;
constexpr double leastWordToLetter = 1.8, mostWordToLetter = 3.5;
// Weighting from 2.5 to 4.5 dots a dash, and the element gap it shortens or
// stretches, with room to spare.
constexpr double leastWeight = 2.2, mostWeight = 5.0;
constexpr double leastGapRatio = 0.5, mostGapRatio = 2.0;
constexpr double bothLengths = 1.8;    // marks this far apart show a dot and a dash
constexpr double unusualShape = 0.15;  // in the logarithm: a hand this far from the standard
// Farnsworth spacing of characters at 25 wpm sent at 5 wpm overall has
// letter gaps of 35 dots; pauses must not stretch the gaps learnt beyond.
constexpr double mostLetterRatio = 40, mostWordRatio = 100;
constexpr double pauseFactor = 8;    // gaps beyond this many word gaps teach nothing
constexpr int longestCharacter = 7;  // elements of the longest character in the tables
constexpr double pi = 3.14159265358979323846;

// A pattern of n elements: bit i set for a dash at element i.
std::uint32_t maskOf(unsigned dashes, int n) {
  std::uint32_t mask = 0;
  int at = 0;
  for (int i = 0; i < n; ++i) {
    const int length = (dashes >> i & 1u) != 0 ? 3 : 1;
    if (at + length > 32) return 0;  // too long for the mask
    for (int k = 0; k < length; ++k) mask |= 1u << (at + k);
    at += length + 1;
  }
  return mask;
}

struct Candidate {
  unsigned dashes;
  std::uint32_t mask;
};

// Every pattern the tables hold, by number of elements.
const std::vector<Candidate>& candidates(int n) {
  static const auto table = [] {
    std::array<std::vector<Candidate>, longestCharacter + 1> byLength;
    for (int length = 1; length <= longestCharacter; ++length)
      for (unsigned d = 0; d < (1u << length); ++d) {
        const std::uint32_t mask = maskOf(d, length);
        if (mask != 0 && isTablePattern(mask)) byLength[length].push_back({d, mask});
      }
    return byLength;
  }();
  return table[n];
}

struct Reading {
  double score = -1e300;
  double logUnit = 0;  // the dot length that explains the durations best
};

}  // namespace

AdaptiveDecoder::AdaptiveDecoder(AdaptiveListener* listener) : listener_(listener) { restart(); }

void AdaptiveDecoder::restart() {
  hasHeld_ = heldIsMark_ = heldOpen_ = afterHeldKey_ = false;
  heldMs_ = runMarks_ = runSpaces_ = 0;
  runCount_ = runStored_ = runKeyedMarks_ = 0;
  marks_ = 0;
  closed_ = true;
  wordShown_ = true;
  printed_ = false;
  unit_ = startUnitMs;
  unitVariance_ = startLogVariance;
  spreadVariance_ = shortVariance_ = longVariance_ = startSpread * startSpread;
  weight_ = 3;
  gapRatio_ = 1;
  letterRatio_ = 3;
  wordRatio_ = 7;
  charactersRead_ = 0;
  longGapCount_ = longGapNext_ = 0;
  holding_ = true;
  releaseDue_ = false;
  pendingSigns_ = pendingMarks_ = 0;
  buffering_ = false;
  buffered_ = 0;
  logged_ = heldCharacters_ = 0;
  sinceJump_ = 0;
}

// Far shorter than a dot or an element gap, and than a dot at the fastest
// speed, so that a sender who speeds up is not taken for glitches. The
// steadier the keying, the closer to a dot a glitch may come.
void AdaptiveDecoder::setDotMs(double ms) {
  if (ms > 0) unit_ = std::clamp(ms, fastestUnitMs, slowestUnitMs);
}

double AdaptiveDecoder::sureGlitchMs() const {
  const double share = std::clamp(1.0 - 3.2 * std::sqrt(spreadVariance_), 0.35, 0.6);
  return std::min(share * unit_ * std::min(1.0, gapRatio_), longestGlitchMs);
}

// Once the speed is known, a glitch is judged against the dot, whatever
// its length in ms: a click of a third of a dot at 12 wpm is 30 ms. A run
// of such that holds two marks longer than a sure glitch is not glitches
// but a sender who sped up, and is read as keying (runIsKeying).
double AdaptiveDecoder::glitchMs() const {
  const double sure = sureGlitchMs();
  if (holding_ || sinceJump_ < settledCharacters) return sure;
  return std::max(sure, glitchShare * unit_ * std::min(1.0, gapRatio_));
}

// The relative variance of a duration this many dots long: a part that
// grows with the length (the hand) and one that does not (the noise on the
// edges), as the dots and the dashes show them.
double AdaptiveDecoder::varianceAt(double dots) const {
  const double w2 = weight_ * weight_;
  const double growing =
      std::clamp((dashSpreadBias * longVariance_ * w2 - shortVariance_) / (w2 - 1), 0.0, shortVariance_);
  const double fixed = std::max(0.0, shortVariance_ - growing);
  return std::max(fixed / (dots * dots) + growing, leastSpread * leastSpread / 4);
}

// Harmonic means: the point as many spreads from either length.
double AdaptiveDecoder::letterThreshold() const {
  const double element = gapRatio_, letter = std::max(letterRatio_, minLetterRatio * gapRatio_);
  return unit_ * 2 * element * letter / (element + letter);
}

// A word gap is a letter gap and a pause, each keyed with its own error,
// so it spreads less for its length: the point as many of each spread
// from either length.
double AdaptiveDecoder::wordThreshold() const {
  const double letter = std::max(letterRatio_, minLetterRatio * gapRatio_),
               word = std::max(wordRatio_, 1.5 * letter);
  return std::max(unit_ * letter * word * (1 + wordSpread) / (wordSpread * word + letter),
                  1.2 * letterThreshold());
}

// --- the glitch filter -------------------------------------------------------
//
// Intervals shorter than a glitch are gathered as a run between the two
// longer ones around it. Between two of one level, a short run is a glitch
// inside one interval, a longer run the interval of the other level between
// them (a glitch mark inside an element gap leaves short spaces on either
// side). Between two of different levels each level's share goes to its
// neighbour, so no time is lost.

void AdaptiveDecoder::interval(bool mark, double ms) {
  if (!(ms > 0)) return;
  // The operator's dot needs no hold.
  if (holding_ && held_) releaseHold();
  if (holding_) {
    if (logged_ == holdLog) {
      releaseDue_ = true;
    } else {
      logMs_[logged_] = ms;
      logMark_[logged_++] = mark;
    }
  }
  take(mark, ms);
  if (releaseDue_) releaseHold();
}

void AdaptiveDecoder::take(bool mark, double ms) {
  if (heldOpen_) {
    heldOpen_ = false;
    if (!mark) {  // the end of the space silence() has taken up
      heldMs_ += ms;
      return;
    }
  }
  if (ms < glitchMs()) {
    (mark ? runMarks_ : runSpaces_) += ms;
    ++runCount_;
    if (runStored_ < maxRun) {
      runMs_[runStored_] = ms;
      runLevel_[runStored_++] = mark;
    } else {
      runMs_[maxRun - 1] += ms;
    }
    if (mark && ms >= sureGlitchMs()) ++runKeyedMarks_;
    return;
  }
  if (runIsKeying(mark, ms)) {
    replayRun(mark, ms, false);
  } else {
    resolve(mark, ms, false);
  }
  // The space is at least this long, whatever glitches may still come in
  // it: what it closes is given out now, not with the next mark.
  if (!mark && hasHeld_ && !heldIsMark_) cleanSilence(heldMs_);
}

void AdaptiveDecoder::silence(double ms) {
  if (releaseDue_ || (holding_ && held_)) releaseHold();
  if (!heldOpen_) {
    if (ms < glitchMs()) return;
    if (runIsKeying(false, 0)) {
      replayRun(false, 0, true);
    } else {
      resolve(false, 0, true);
    }
  }
  cleanSilence(heldMs_ + ms);
  if (releaseDue_) {
    releaseHold();
    silence(ms);
  }
}

void AdaptiveDecoder::finish() {
  if (holding_ && logged_ > 0) {
    // What is held back is read at the speed it showed.
    releaseDue_ = true;
    releaseHold();
  }
  holding_ = false;
  heldOpen_ = false;
  if (hasHeld_) {
    heldMs_ += heldIsMark_ ? runMarks_ : runSpaces_;
    emitHeld();
  }
  runMarks_ = runSpaces_ = 0;
  runCount_ = runStored_ = runKeyedMarks_ = 0;
  if (!closed_) closeCharacter();
  flushPending();
}

// What was held back, read again from the start-up state at the speed and
// hand learnt from it.
void AdaptiveDecoder::releaseHold() {
  releaseDue_ = false;
  if (!holding_) return;
  const double unit = unit_, unitVariance = unitVariance_, weight = weight_, gapRatio = gapRatio_,
               spread = spreadVariance_, shortSpread = shortVariance_, longSpread = longVariance_;
  const int logged = logged_;
  // The first characters alone may not have shown the sender's hand (a
  // heavy one reads S as O from the start, and no character of both
  // lengths comes before the first word ends): the dot and the weight
  // that explain the durations kept, each as the nearest of its lengths,
  // where they explain them far better than what was learnt.
  Hand hand{unit, weight, gapRatio};
  const bool better = fitHand(hand);
  restart();
  holding_ = false;
  unit_ = unit;
  unitVariance_ = unitVariance;
  weight_ = weight;
  gapRatio_ = gapRatio;
  spreadVariance_ = spread;
  shortVariance_ = shortSpread;
  longVariance_ = longSpread;
  charactersRead_ = 3;
  sinceJump_ = settledCharacters;
  if (better) {
    unit_ = hand.unit;
    weight_ = hand.weight;
    gapRatio_ = hand.gapRatio;
  }
  for (int i = 0; i < logged; ++i) take(logMark_[i], logMs_[i]);
}

// How far the durations kept lie from the nearest length of `hand`, each
// costing no more than an outlier does; intervals far shorter than its dot
// are glitches inside the interval around them, at a price.
double AdaptiveDecoder::handCost(const Hand& hand, const double* logs) const {
  constexpr double outlierCost = 0.25;  // a duration this far off in the logarithm, squared
  constexpr double glitchCost = 0.15;
  const double dot = std::log(hand.unit), dash = std::log(hand.unit * hand.weight);
  const double element = hand.unit * hand.gapRatio, letter = std::max(3 * element, 2 * hand.unit);
  const double e = std::log(element), l = std::log(letter), w = std::log(letter + 4 * hand.unit);
  const double glitch = glitchShare * hand.unit * std::min(1.0, hand.gapRatio);
  auto square = [](double x) { return x * x; };
  int elementGaps = 0;  // between two marks: not the space before the first
  auto costOf = [&](bool mark, double at, bool afterMark) {
    if (mark) return std::min({outlierCost, square(at - dot), square(at - dash)});
    if (at >= w) return 0.0;  // a word gap or a pause
    if (afterMark && square(at - e) <= square(at - l)) ++elementGaps;
    return std::min({outlierCost, square(at - e), square(at - l), square(at - w)});
  };
  double cost = 0;
  int i = 0;
  while (i < logged_) {
    // One interval, with the glitches in it and what follows them.
    double ms = logMs_[i];
    int merged = 0;
    const bool level = logMark_[i];
    int j = i + 1;
    while (j + 1 < logged_ && logMs_[j] < glitch) {
      ms += logMs_[j] + logMs_[j + 1];
      j += 2;
      ++merged;
    }
    cost += merged * glitchCost + costOf(level, merged > 0 ? std::log(ms) : logs[i], i > 0);
    i = j;
  }
  // A hand under which no character has two marks is none: marks of one
  // length with gaps as long (S, H, 5) fit dashes three times faster, their
  // gaps letter gaps and the letter gaps word gaps (SHE read TTT TTTT T).
  if (elementGaps == 0) return 1e300;
  return cost;
}

// Marks longer by a share of a dot and gaps as much shorter (weight), from
// light to heavy, at every speed: a coarse grid, then finer about its best.
bool AdaptiveDecoder::fitHand(Hand& hand) const {
  std::array<double, holdLog> logs{};
  int counted = 0;
  for (int i = 0; i < logged_; ++i) {
    logs[i] = std::log(logMs_[i]);
    counted += logMs_[i] >= longestGlitchMs ? 1 : 0;
  }
  if (counted < 8) return false;
  const double learnt = handCost(hand, logs.data());
  double best = 1e300, bestShare = 0, bestLog = 0;
  auto tryAt = [&](double share, double logUnit) {
    const double u = std::exp(logUnit);
    const Hand h{u * (1 + share), (3 + share) / (1 + share), (1 - share) / (1 + share)};
    const double cost = handCost(h, logs.data());
    if (cost < best) {
      best = cost;
      bestShare = share;
      bestLog = logUnit;
    }
  };
  for (double share = -0.4; share <= 0.41; share += 0.1)
    for (double logUnit = std::log(fastestUnitMs); logUnit <= std::log(slowestUnitMs); logUnit += 0.04)
      tryAt(share, logUnit);
  const double coarseShare = bestShare, coarseLog = bestLog;
  for (double share = coarseShare - 0.1; share <= coarseShare + 0.1; share += 0.025)
    for (double logUnit = coarseLog - 0.06; logUnit <= coarseLog + 0.06; logUnit += 0.01)
      tryAt(share, logUnit);
  if (best >= betterHand * learnt) return false;
  const double u = std::exp(bestLog);
  hand = Hand{u * (1 + bestShare), (3 + bestShare) / (1 + bestShare), (1 - bestShare) / (1 + bestShare)};
  return true;
}

// A character read while the speed is not known yet: held back until one
// read at the speed of the one before has shown both lengths, or enough
// characters have come.
void AdaptiveDecoder::noteHeldCharacter(bool bothLengthsShown) {
  ++heldCharacters_;
  if (heldCharacters_ >= holdCharacters || (bothLengthsShown && sinceJump_ >= 1)) releaseDue_ = true;
}

void AdaptiveDecoder::tellCharacter(const ClassifiedSign& sign) {
  if (buffering_) {
    if (buffered_ < maxMarks) buffer_[buffered_++] = sign;
    return;
  }
  if (!holding_ && listener_) listener_->character(sign);
}

void AdaptiveDecoder::tellWordGap() {
  flushPending();
  if (!holding_ && listener_) listener_->wordGap();
}

// A hole in a dot leaves two marks too, but no longer together than a dot.
// A short mark that ends the run counts with it: a dot a little longer
// than the rest.
bool AdaptiveDecoder::runIsKeying(bool mark, double ms) const {
  const bool short_ = mark && ms < jumpSign * unit_;
  const int marks = runKeyedMarks_ + (short_ ? 1 : 0);
  const double total = runMarks_ + runSpaces_ + (short_ ? ms : 0);
  return runCount_ > 0 && (marks >= 3 || (marks >= 2 && total > keyedRun * unit_) || runCount_ > maxRun);
}

// The run read as it came: each interval on its own but those no sure
// glitch, which go to the one before; then `ms` of `mark` is held.
void AdaptiveDecoder::replayRun(bool mark, double ms, bool open) {
  const double sure = sureGlitchMs();
  // Until the new speed is followed, only sure glitches are taken out.
  sinceJump_ = 0;
  for (int i = 0; i < runStored_; ++i) {
    const bool level = runLevel_[i];
    const double d = runMs_[i];
    if (hasHeld_ && (heldIsMark_ == level || d < sure)) {
      heldMs_ += d;
      continue;
    }
    emitHeld();
    hasHeld_ = true;
    heldIsMark_ = level;
    heldMs_ = d;
  }
  runMarks_ = runSpaces_ = 0;
  runCount_ = runStored_ = runKeyedMarks_ = 0;
  if (hasHeld_ && heldIsMark_ == mark) {
    heldMs_ += ms;
  } else {
    emitHeld();
    hasHeld_ = true;
    heldIsMark_ = mark;
    heldMs_ = ms;
  }
  heldOpen_ = open;
}

void AdaptiveDecoder::resolve(bool mark, double ms, bool open) {
  const double run = runMarks_ + runSpaces_;
  auto share = [&](bool level) { return level ? runMarks_ : runSpaces_; };
  if (!hasHeld_) {
    hasHeld_ = true;
    heldIsMark_ = mark;
    heldMs_ = ms + share(mark);
  } else if (runCount_ == 0) {
    emitHeld();
    hasHeld_ = true;
    heldIsMark_ = mark;
    heldMs_ = ms;
  } else if (heldIsMark_ == mark) {
    // A short run is a glitch inside the interval; so is a longer one that
    // is mostly of its level and holds less than a glitch of the other (two
    // holes round a short piece of a dash leave the dash whole).
    if (run < glitchMs() || (share(!mark) < glitchMs() && share(!mark) < share(mark))) {
      heldMs_ += run + ms;
    } else {
      emitHeld();
      emitClean(!mark, run);
      hasHeld_ = true;
      heldIsMark_ = mark;
      heldMs_ = ms;
    }
  } else {
    heldMs_ += share(heldIsMark_);
    emitHeld();
    hasHeld_ = true;
    heldIsMark_ = mark;
    heldMs_ = ms + share(mark);
  }
  runMarks_ = runSpaces_ = 0;
  runCount_ = runStored_ = runKeyedMarks_ = 0;
  heldOpen_ = open;
}

void AdaptiveDecoder::emitHeld() {
  if (!hasHeld_) return;
  hasHeld_ = false;
  emitClean(heldIsMark_, heldMs_);
}

void AdaptiveDecoder::emitClean(bool mark, double ms) {
  if (mark) {
    cleanMark(ms);
  } else {
    cleanSilence(ms);
    cleanSpaceEnd(ms);
  }
}

// --- the decoder proper ------------------------------------------------------

void AdaptiveDecoder::cleanMark(double ms) {
  if (ms > std::max(heldKeyDashes * dashMs(), heldKeyMs)) {
    // A key held down, not an element: shown as a dash, as the sampling
    // receiver shows a long mark, on its own and teaching nothing.
    if (!closed_) closeCharacter();
    flushPending();
    ClassifiedSign sign;
    sign.elements = 1;
    sign.mask = maskOf(1, 1);
    decodePattern(sign.mask, sign.text);
    printed_ = true;
    wordShown_ = false;
    afterHeldKey_ = true;
    tellCharacter(sign);
    return;
  }
  if (closed_) {
    closed_ = false;
    marks_ = 0;
  }
  if (marks_ == maxMarks) {
    // No character is this long: read what is there, this mark starts anew.
    closeCharacter();
    closed_ = false;
  }
  markMs_[marks_++] = ms;
}

void AdaptiveDecoder::cleanSilence(double ms) {
  if (!closed_ && ms >= letterThreshold() * (1 + doubtZone * std::sqrt(spreadVariance_))) closeCharacter();
  if (closed_ && printed_ && !wordShown_ && ms >= wordThreshold()) {
    wordShown_ = true;
    // A word is as much as a start-up can show of the speed.
    if (holding_) releaseDue_ = true;
    tellWordGap();
  }
}

void AdaptiveDecoder::cleanSpaceEnd(double ms) {
  if (!closed_) {
    if (marks_ > 0 && marks_ <= maxMarks) gapMs_[marks_ - 1] = ms;
    return;
  }
  if (printed_ && !afterHeldKey_) learnGap(ms);
  afterHeldKey_ = false;
  if (pendingMarks_ > 0 && pendingGap_[pendingMarks_ - 1] == 0) pendingGap_[pendingMarks_ - 1] = ms;
}

// A gap near the threshold may be either: the character is closed only by
// a gap that is surely a letter gap, and then every way of cutting the
// marks at the doubtful gaps is weighed, each piece read as its likeliest
// character and each doubtful gap as the kind it is cut as.
// A character of one mark says little of the speed, and one with a mark
// far longer than a dash may be a sender who slowed down, his dots taken
// for dashes and his element gaps for letter gaps: such characters are
// kept back, with those that follow while the doubt lasts. Where the next
// ones show a speed far from the one they were read at, all the marks kept
// are read again with theirs, at that speed; a character that fits the
// speed gives out what was kept.
void AdaptiveDecoder::closeCharacter() {
  closed_ = true;
  const int n = marks_;
  marks_ = 0;
  if (n == 0) return;
  if (held_ || holding_ || n + pendingMarks_ > maxMarks) {
    flushPending();
    closeGroup(n, true);
    return;
  }
  bool doubtful = n == 1;
  for (int i = 0; i < n; ++i) doubtful = doubtful || markMs_[i] > doubtfulDash * dashMs();
  if (pendingMarks_ == 0) pendingUnit_ = unit_;
  const std::array<double, maxMarks> marks = markMs_, gaps = gapMs_;
  const AdaptiveDecoder before = *this;
  buffering_ = true;
  buffered_ = 0;
  jumpedNow_ = false;
  closeGroup(n, true);
  buffering_ = false;
  // A jump taken, by these marks or by those kept, or a dot grown longer,
  // says the speed has changed: a slower sender's dashes taken for dots
  // may pull the estimate the other way.
  if (pendingMarks_ > 0 && (jumpedNow_ || pendingJumped_ || unit_ > pendingMove * pendingUnit_) &&
      std::abs(std::log(unit_ / pendingUnit_)) > std::log(pendingMove)) {
    const double unit = unit_, variance = unitVariance_;
    *this = before;
    const int kept = pendingMarks_;
    for (int i = 0; i < n; ++i) {
      markMs_[i + kept] = marks[i];
      gapMs_[i + kept] = gaps[i];
    }
    for (int i = 0; i < kept; ++i) {
      markMs_[i] = pendingMark_[i];
      gapMs_[i] = pendingGap_[i];
    }
    pendingMarks_ = pendingSigns_ = 0;
    unit_ = unit;
    unitVariance_ = variance;
    forgetShape();
    sinceJump_ = 0;
    closeGroup(n + kept, false);
    return;
  }
  if (!doubtful || pendingSigns_ + buffered_ > maxMarks) flushPending();
  const int count = buffered_;
  buffered_ = 0;
  if (!doubtful) {
    for (int i = 0; i < count; ++i) tellCharacter(buffer_[i]);
    return;
  }
  if (pendingMarks_ == 0) pendingJumped_ = false;
  pendingJumped_ = pendingJumped_ || jumpedNow_;
  for (int i = 0; i < count; ++i) pendingSign_[pendingSigns_++] = buffer_[i];
  for (int i = 0; i < n; ++i) {
    pendingMark_[pendingMarks_] = marks[i];
    pendingGap_[pendingMarks_++] = i + 1 < n ? gaps[i] : 0;  // the last one when the space ends
  }
}

void AdaptiveDecoder::flushPending() {
  const int count = pendingSigns_;
  pendingSigns_ = pendingMarks_ = 0;
  for (int i = 0; i < count; ++i)
    if (listener_) listener_->character(pendingSign_[i]);
}

void AdaptiveDecoder::closeGroup(int n, bool mayRetry) {
  // Marks of a sender who sped up run together at first: once they have
  // shown the new speed, their letter gaps are cut at it.
  if (n >= 3 && !held_ && mayRetry) {
    // Only marks far from both lengths can show a jump, and never one
    // alone: one outlier is noise, not a new speed.
    int far = 0;
    for (int i = 0; i < n; ++i)
      far += markMs_[i] < jumpSign * unit_ || markMs_[i] > dashMs() / jumpSign ? 1 : 0;
    if (far >= 2) readCharacter(0, n, true);
  }
  const double s2 = spreadVariance_, threshold = letterThreshold() / unit_;
  const double low = threshold * (1 - doubtZone * std::sqrt(s2));
  const double high = threshold * (1 + doubtZone * std::sqrt(s2));
  const double unit = unit_, element = gapRatio_ * unit,
               letter = std::max(letterRatio_, minLetterRatio * gapRatio_) * unit;
  auto durationFit = [&](double ms, double length) {
    const double r = ms / length - 1, v2 = varianceAt(length / unit);
    return -0.5 * r * r / v2 - std::log(length) - 0.5 * std::log(v2 / s2);
  };
  std::array<bool, maxMarks> cut{};
  // Sets cut[] to the likeliest way of cutting marks [0, n) at the doubtful
  // gaps; with `scored` its score even where there is no doubt.
  auto cutBest = [&](int n, bool scored) {
    std::array<int, maxDoubtful> doubtful{};
    cut.fill(false);
    int doubts = 0;
    for (int i = 0; i + 1 < n; ++i) {
      if (gapMs_[i] < low * unit) continue;
      if (gapMs_[i] >= high * unit) {
        cut[i] = true;
        continue;
      }
      if (doubts < maxDoubtful) {
        doubtful[doubts++] = i;
      } else {
        // More than can be weighed: the one nearest the threshold stays.
        int far = 0;
        for (int k = 1; k < doubts; ++k)
          if (std::abs(std::log(gapMs_[doubtful[k]] / unit / threshold)) >
              std::abs(std::log(gapMs_[doubtful[far]] / unit / threshold)))
            far = k;
        if (std::abs(std::log(gapMs_[i] / unit / threshold)) <
            std::abs(std::log(gapMs_[doubtful[far]] / unit / threshold))) {
          for (int k = far; k + 1 < doubts; ++k) doubtful[k] = doubtful[k + 1];
          doubtful[doubts - 1] = i;
        }
      }
    }
    if (doubts == 0 && !scored) return 0.0;
    // The fit of marks [a, b) as one character at the present speed.
    std::array<std::array<double, maxMarks + 1>, maxMarks> pieceFit{};
    std::array<std::array<bool, maxMarks + 1>, maxMarks> known{};
    auto piece = [&](int a, int b) {
      if (known[a][b]) return pieceFit[a][b];
      const int length = b - a;
      double best = -1e300;
      for (int i = a; i + 1 < b; ++i)
        if (cut[i]) return -1e300;  // across a sure letter gap
      if (length <= longestCharacter) {
        for (const Candidate& c : candidates(length)) {
          double fit = 0;
          for (int i = 0; i < length; ++i)
            fit += durationFit(markMs_[a + i], (c.dashes >> i & 1u) != 0 ? weight_ * unit : unit);
          best = std::max(best, fit);
        }
      }
      if (best < -1e299) {
        // No character: each mark as its nearer length, at a price.
        best = -unreadablePrice;
        for (int i = a; i < b; ++i)
          best += std::max(durationFit(markMs_[i], unit), durationFit(markMs_[i], weight_ * unit));
      }
      for (int i = a; i + 1 < b; ++i) best += durationFit(gapMs_[i], element);
      known[a][b] = true;
      pieceFit[a][b] = best;
      return best;
    };
    double bestScore = -1e300;
    unsigned bestCuts = 0;
    for (unsigned cuts = 0; cuts < (1u << doubts); ++cuts) {
      double score = 0;
      int start = 0;
      for (int i = 0; i + 1 < n; ++i) {
        bool here = cut[i];
        for (int k = 0; k < doubts; ++k)
          if (doubtful[k] == i && (cuts >> k & 1u) != 0) here = true;
        if (!here) continue;
        score += piece(start, i + 1) + durationFit(gapMs_[i], letter) - cutPrice;
        start = i + 1;
      }
      score += piece(start, n);
      if (score > bestScore) {
        bestScore = score;
        bestCuts = cuts;
      }
    }
    for (int k = 0; k < doubts; ++k) cut[doubtful[k]] = (bestCuts >> k & 1u) != 0;
    return bestScore;
  };

  // A dash broken by noise: two marks with a short gap between them that
  // together make a dash. Read both ways; a break costs what it is rare.
  std::array<int, maxBreaks> breaks{};
  int breakCount = 0;
  // Only where the noise on the edges, not the hand, spreads the durations:
  // a dash spread hardly more in ms than a dot.
  const bool edgeNoise = varianceAt(weight_) * weight_ * weight_ < edgeNoiseRatio * varianceAt(1);
  for (int i = 0; edgeNoise && i + 1 < n && breakCount < maxBreaks; ++i) {
    if (gapMs_[i] >= breakGap * element) continue;
    const double whole = markMs_[i] + gapMs_[i] + markMs_[i + 1];
    if (whole < dashMs() / breakDash || whole > dashMs() * breakDash) continue;
    if (breakCount > 0 && breaks[breakCount - 1] == i - 1) continue;  // one mark in one dash only
    breaks[breakCount++] = i;
  }
  if (breakCount > 0) {
    const std::array<double, maxMarks> marks = markMs_, gaps = gapMs_;
    const int all = n;
    // Marks and gaps with the breaks in `joined` closed; their number.
    auto join = [&](unsigned joined) {
      int j = 0;
      for (int i = 0; i < all; ++i) {
        bool closes = false;
        for (int k = 0; k < breakCount; ++k) closes |= (joined >> k & 1u) != 0 && breaks[k] == i - 1;
        if (closes) {
          markMs_[j - 1] += gaps[i - 1] + marks[i];
          gapMs_[j - 1] = gaps[i];
          continue;
        }
        markMs_[j] = marks[i];
        gapMs_[j] = gaps[i];
        ++j;
      }
      return j;
    };
    // Each break: two durations fewer, and a gap anywhere in a dash, of a
    // length in the range a break has.
    const double breakPrice = std::log(breakRate / (dashMs() * breakGap * element)) + std::log(2 * pi * s2);
    double best = -1e300;
    unsigned bestJoined = 0;
    for (unsigned joined = 0; joined < (1u << breakCount); ++joined) {
      const int m = join(joined);
      const double score = cutBest(m, true) + std::popcount(joined) * breakPrice;
      if (score > best) {
        best = score;
        bestJoined = joined;
      }
    }
    n = join(bestJoined);
  }
  cutBest(n, false);

  // Cut into characters at one speed, they may show another (a sender who
  // slowed down, his element gaps taken for letter gaps): then the marks
  // are cut and read again at the speed they showed.
  const bool retry = mayRetry && !held_ && std::count(cut.begin(), cut.begin() + n - 1, true) > 0;
  if (retry) {
    const AdaptiveDecoder before = *this;
    const bool outer = buffering_;
    const int from = buffered_;
    buffering_ = true;
    jumpedNow_ = false;
    readPieces(cut.data(), n);
    buffering_ = outer;
    if (jumpedNow_) {
      const double unit = unit_, variance = unitVariance_;
      *this = before;
      unit_ = unit;
      unitVariance_ = variance;
      forgetShape();
      sinceJump_ = 0;
      closeGroup(n, false);
      return;
    }
    if (!outer) {
      const int count = buffered_;
      buffered_ = from;
      for (int i = from; i < count; ++i) tellCharacter(buffer_[i]);
    }
    return;
  }
  readPieces(cut.data(), n);
}

void AdaptiveDecoder::readPieces(const bool* cut, int n) {
  int start = 0;
  for (int i = 0; i + 1 < n; ++i) {
    if (!cut[i]) continue;
    readCharacter(start, i + 1 - start, false);
    learnGap(gapMs_[i]);
    start = i + 1;
  }
  readCharacter(start, n - start, false);
}

bool AdaptiveDecoder::readCharacter(int first, int n, bool probe) {
  const double* markMs_ = this->markMs_.data() + first;
  const double* gapMs_ = this->gapMs_.data() + first;

  const double priorLog = std::log(unit_);
  // Held, the dot set is the only one: no jump, little room about it.
  const double priorVariance = held_ ? heldLogVariance : unitVariance_ + driftLogVariance;
  const double anywhere = held_ ? 1e-300 : jumpShare * jumpDensity;
  const double count = 2.0 * n - 1;
  const double dataVariance = spreadVariance_ / count;
  // How far the character's own dot length may lie from the estimate: the
  // doubt of both.
  const double predicted = priorVariance + dataVariance;
  const double spread2 = spreadVariance_;
  auto agreement = [&](double d) {
    return (1 - jumpShare) * std::exp(-0.5 * d * d / predicted) / std::sqrt(2 * pi * predicted);
  };

  // The sender's hand: the dash and the element gap in dots. Each duration
  // over its length in dots; the gaps' part is the same for every reading.
  // Sums are weighed by each duration's variance.
  struct Shape {
    double weight, gapRatio, logWeight, logGapRatio, dotVariance, dashVariance, dotLog = 0, dashLog = 0;
    double gapSa = 0, gapSaa = 0, gapInverse = 0, gapLogs = 0;
  };
  auto shapeOf = [&](double weight, double gapRatio) {
    Shape shape{weight, gapRatio, std::log(weight), std::log(gapRatio), varianceAt(1), varianceAt(weight)};
    shape.dotLog = -0.5 * std::log(shape.dotVariance / spread2);
    shape.dashLog = -0.5 * std::log(shape.dashVariance / spread2);
    const double gapVariance = varianceAt(gapRatio);
    for (int i = 0; i + 1 < n; ++i) {
      const double a = gapMs_[i] / gapRatio;
      shape.gapSa += a / gapVariance;
      shape.gapSaa += a * a / gapVariance;
      shape.gapInverse += 1 / gapVariance;
      shape.gapLogs -= 0.5 * std::log(gapVariance / spread2);
    }
    return shape;
  };
  const Shape learnt = shapeOf(weight_, gapRatio_);
  // The standard hand is tried too where the one learnt is far from it,
  // so that a hand learnt from noise, or from another sender, cannot hold
  // the reading of a standard one.
  // Only marks of both lengths can show the hand: marks all of one length
  // are read by the sender's own habit of mark against gap.
  double shortest = markMs_[0], longest = markMs_[0];
  for (int i = 1; i < n; ++i) {
    shortest = std::min(shortest, markMs_[i]);
    longest = std::max(longest, markMs_[i]);
  }
  const bool unusual = (std::abs(learnt.logWeight - std::log(3.0)) > unusualShape ||
                        std::abs(learnt.logGapRatio) > unusualShape) &&
                       (charactersRead_ == 0 || longest >= bothLengths * shortest);
  const Shape standard = unusual ? shapeOf(3, 1) : learnt;

  // The score of reading the marks with `dashes`: the dot length that
  // explains every duration best, each relative to its length spread
  // normally, and its agreement with the speed so far.
  auto score = [&](unsigned dashes, const Shape& shape) {
    double sa = shape.gapSa, saa = shape.gapSaa, inverse = shape.gapInverse, logs = shape.gapLogs;
    int dashCount = 0;
    for (int i = 0; i < n; ++i) {
      const bool dash = (dashes >> i & 1u) != 0;
      const double a = dash ? markMs_[i] / shape.weight : markMs_[i];
      const double s2 = dash ? shape.dashVariance : shape.dotVariance;
      sa += a / s2;
      saa += a * a / s2;
      inverse += 1 / s2;
      logs += dash ? shape.dashLog : shape.dotLog;
      dashCount += dash ? 1 : 0;
    }
    const double logLengths = dashCount * shape.logWeight + (n - 1) * shape.logGapRatio;
    // v = 1 / dot length, where the derivative of the log likelihood is 0.
    const double v = (sa + std::sqrt(sa * sa + 4 * saa * count)) / (2 * saa);
    const double logV = std::log(v);
    const double fit = -0.5 * (v * v * saa - 2 * v * sa + inverse) - logLengths + count * logV + logs;
    const double logUnit = -logV;
    return Reading{fit + std::log(agreement(logUnit - priorLog) + anywhere), logUnit};
  };

  // The marks read by length: the shortest are the dots.
  std::array<int, maxMarks> order{};
  for (int i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.begin() + n, [&](int a, int b) { return markMs_[a] < markMs_[b]; });
  unsigned freeDashes = 0;
  Reading free;
  const Shape* shape = &learnt;
  for (const Shape* tried : {&learnt, &standard}) {
    for (int dots = n; dots >= 0; --dots) {
      unsigned dashes = 0;
      for (int k = dots; k < n; ++k) dashes |= 1u << order[k];
      const Reading r = score(dashes, *tried);
      if (r.score > free.score) {
        free = r;
        freeDashes = dashes;
        shape = tried;
      }
    }
    if (!unusual) break;
  }
  if (shape == &standard && unusual) {
    // The standard hand reads these marks better: learn the hand afresh.
    weight_ = 3;
    gapRatio_ = 1;
    charactersRead_ = 0;
  }
  const double logWeight = shape->logWeight, logGapRatio = shape->logGapRatio;

  if (probe) {
    // Only whether these marks together say the speed has jumped.
    if (agreement(free.logUnit - priorLog) >= jumpShare * jumpDensity) return false;
    unit_ = std::clamp(std::exp(free.logUnit), fastestUnitMs, slowestUnitMs);
    unitVariance_ = dataVariance;
    forgetShape();
    sinceJump_ = 0;
    jumpedNow_ = true;
    return true;
  }

  unsigned chosen = freeDashes;
  Reading reading = free;
  bool jumped = false;
  if (n == 1) {
    // One mark says little of the speed: a dot or a dash by the estimate,
    // unless it is far longer than a dash: then the sender has slowed down
    // and his element gaps close characters after every mark.
    // As many spreads from a dot as from a dash.
    const double dotSpread = std::sqrt(varianceAt(1)), dashSpread = std::sqrt(varianceAt(weight_));
    chosen = markMs_[0] >= unit_ * weight_ * (dotSpread + dashSpread) / (dotSpread + weight_ * dashSpread)
                 ? 1u
                 : 0u;
    reading.logUnit = std::log(markMs_[0]) - (chosen != 0 ? logWeight : 0.0);
    jumped = !held_ && markMs_[0] > slowerDash * unit_ * weight_;
  } else if (n <= longestCharacter && !isTablePattern(maskOf(freeDashes, n))) {
    // Not a character: the likeliest one, when it is clearly the likeliest.
    Reading best, second;
    unsigned bestDashes = 0;
    for (const Candidate& c : candidates(n)) {
      const Reading r = score(c.dashes, *shape);
      if (r.score > best.score) {
        second = best;
        best = r;
        bestDashes = c.dashes;
      } else if (r.score > second.score) {
        second = r;
      }
    }
    if (best.score - second.score >= resolveMargin && free.score - best.score <= resolveLimit) {
      chosen = bestDashes;
      reading = best;
    }
  }

  ClassifiedSign sign;
  sign.elements = static_cast<std::uint8_t>(n);
  sign.mask = maskOf(chosen, n);
  if (sign.mask != 0) {
    decodePattern(sign.mask, sign.text);
  } else {
    sign.text = unknownPatternText;
  }

  // Learn: the dot length, then the dash and element gap against it.
  const double d = reading.logUnit - priorLog;
  double logUnit;
  if (held_) {
    logUnit = priorLog;
  } else if (n == 1 && !jumped && chosen == 0 && d < -std::log(loneOutlier) &&
             sinceJump_ >= settledCharacters) {
    logUnit = priorLog;  // a mark alone far shorter than a dot is noise, not a speed
  } else if (!jumped && (n == 1 || agreement(d) >= jumpShare * jumpDensity)) {
    const double w = priorVariance / (priorVariance + dataVariance);
    logUnit = priorLog + w * d;
    unitVariance_ = priorVariance * dataVariance / (priorVariance + dataVariance);
  } else {
    logUnit = reading.logUnit;  // a jump: the character says more than the past
    unitVariance_ = dataVariance;
    jumped = true;
    forgetShape();
  }
  unit_ = std::clamp(std::exp(logUnit), fastestUnitMs, slowestUnitMs);
  const double rate = charactersRead_ < 3 ? 0.6 : learnRate;
  double dotLogs = 0, dashLogs = 0;
  int dots = 0, dashes = 0;
  for (int i = 0; i < n; ++i) {
    if ((chosen >> i & 1u) != 0) {
      dashLogs += std::log(markMs_[i]);
      ++dashes;
    } else {
      dotLogs += std::log(markMs_[i]);
      ++dots;
    }
  }
  if (dots > 0 && dashes > 0) {
    const double ratio = dashLogs / dashes - dotLogs / dots;
    weight_ = std::clamp(std::exp(logWeight + rate * (ratio - logWeight)), leastWeight, mostWeight);
  }
  if (n > 1) {
    double gapLogs = 0;
    for (int i = 0; i + 1 < n; ++i) gapLogs += std::log(gapMs_[i]);
    const double ratio = gapLogs / (n - 1) - std::log(unit_);
    gapRatio_ = std::clamp(std::exp(logGapRatio + rate * (ratio - logGapRatio)), leastGapRatio, mostGapRatio);
  }
  // How evenly the sender keys: the spread of every element about its length.
  if (n > 1) {
    double squares = 0, shortSquares = 0, longSquares = 0;
    int longCount = 0;
    const double v = std::exp(-reading.logUnit);
    for (int i = 0; i < n; ++i) {
      const bool dash = (chosen >> i & 1u) != 0;
      const double r = markMs_[i] * v / (dash ? weight_ : 1.0) - 1;
      squares += r * r;
      (dash ? longSquares : shortSquares) += r * r;
      longCount += dash ? 1 : 0;
    }
    for (int i = 0; i + 1 < n; ++i) {
      const double r = gapMs_[i] * v / gapRatio_ - 1;
      squares += r * r;
      shortSquares += r * r;
    }
    auto learn = [](double& variance, double meanSquare) {
      variance = std::clamp(variance + spreadRate * (meanSquare - variance), leastSpread * leastSpread,
                            mostSpread * mostSpread);
    };
    learn(spreadVariance_, squares / count);
    // Apart only from characters that show both.
    if (longCount > 0) {
      learn(shortVariance_, shortSquares / (count - longCount));
      learn(longVariance_, longSquares / longCount);
    }
  }
  ++charactersRead_;

  printed_ = true;
  wordShown_ = false;
  sinceJump_ = jumped ? 0 : sinceJump_ + 1;
  jumpedNow_ = jumpedNow_ || jumped;
  // Held back until a character of both lengths has shown the hand.
  if (holding_) noteHeldCharacter(n > 1 && longest >= bothLengths * shortest);
  tellCharacter(sign);
  return true;
}

// The gaps learnt before a jump were measured against the old dot, and
// those around it against a dot not yet followed.
void AdaptiveDecoder::forgetGaps() { longGapCount_ = longGapNext_ = 0; }

// After a jump (or noise taken for keying) what was learnt of the sender's
// hand may be wrong too: it is learnt again quickly from the next
// characters, which is cheap when it was right.
void AdaptiveDecoder::forgetShape() {
  forgetGaps();
  charactersRead_ = 0;
}

void AdaptiveDecoder::learnGap(double ms) {
  const double ratio = ms / unit_;
  if (ratio > pauseFactor * std::max(wordRatio_, 7.0)) return;  // a pause between overs
  // The ring in order of arrival, and the same gaps kept sorted.
  const double value = std::log(ratio);
  auto sortedEnd = sortedGaps_.begin() + longGapCount_;
  if (longGapCount_ == gapHistory) {
    // The oldest goes (one of equal values only).
    const auto oldest = std::find(sortedGaps_.begin(), sortedEnd, longGaps_[longGapNext_]);
    sortedEnd = std::move(oldest + 1, sortedEnd, oldest);
  } else {
    ++longGapCount_;
  }
  const auto at = std::upper_bound(sortedGaps_.begin(), sortedEnd, value);
  std::move_backward(at, sortedEnd, sortedEnd + 1);
  *at = value;
  longGaps_[longGapNext_] = value;
  longGapNext_ = (longGapNext_ + 1) % gapHistory;
  const int n = longGapCount_;
  const std::array<double, gapHistory>& sorted = sortedGaps_;

  // Letter and word gaps are two groups far apart. Learnt afresh from the
  // recent gaps each time, not from the last estimate, so that a run of
  // gaps misread cannot pull the thresholds after it.
  std::array<double, gapHistory + 1> sums{}, squares{};
  for (int i = 0; i < n; ++i) {
    sums[i + 1] = sums[i] + sorted[i];
    squares[i + 1] = squares[i] + sorted[i] * sorted[i];
  }
  double bestCost = 1e300, low = 0, high = 0;
  for (int split = 1; split < n; ++split) {
    const double below = sums[split], above = sums[n] - sums[split];
    const double a = below / split, b = above / (n - split);
    // A word gap is seven units to the letter gap's three, Farnsworth
    // spacing or not: a group much farther up is pauses, not words.
    if (b - a < std::log(leastWordToLetter) || b - a > std::log(mostWordToLetter)) continue;
    // The spread of each group about its mean.
    const double cost = squares[split] - below * a + (squares[n] - squares[split]) - above * b;
    if (cost < bestCost) {
      bestCost = cost;
      low = a;
      high = b;
    }
  }
  const double element = std::log(gapRatio_);
  // Letter gaps are three element gaps, and Farnsworth spacing only
  // stretches them; a rushed hand shortens them to two or so, which the
  // two groups still show beside the word gaps.
  if (bestCost < 1e300 && low >= element + std::log(leastLearntLetterRatio)) {
    letterRatio_ = std::min(std::exp(low), mostLetterRatio);
    wordRatio_ = std::min(std::exp(high), mostWordRatio);
  } else if (n >= 6) {
    // One kind only; letter gaps are the common kind, even when stretched.
    const double centre = sums[n] / n;
    if (centre > element + std::log(minLetterRatio)) {
      letterRatio_ = std::min(std::exp(centre), mostLetterRatio);
      wordRatio_ = std::min(letterRatio_ * 7.0 / 3.0, mostWordRatio);
    }
  }
}

}  // namespace skedola
