// The adaptive decoder: reads the durations of marks and spaces instead of
// fixed samples. Marks are told apart as dots and dashes, spaces as element,
// letter and word gaps, by what it has learnt from the recent signal; it
// follows the sender's speed with every character and takes a jump within a
// character or two. Pure computation: the station, --replay and --decode
// hand it durations and show what it reports.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/ShortString.h"

namespace skedola {

// One character as the decoder read it.
struct ClassifiedSign {
  std::uint32_t mask = 0;  // as the noise correction gives it: dot one position, dash three, gaps one
  std::uint8_t elements = 0;
  ShortString<6> text;  // code page 437, as the TEXT window shows it
};

class AdaptiveListener {
 public:
  virtual ~AdaptiveListener() = default;
  virtual void character(const ClassifiedSign& sign) = 0;
  virtual void wordGap() = 0;
};

class AdaptiveDecoder {
 public:
  explicit AdaptiveDecoder(AdaptiveListener* listener = nullptr);

  void setListener(AdaptiveListener* listener) { listener_ = listener; }

  // A completed interval of the line: key down (mark) or up, in ms.
  void interval(bool mark, double milliseconds);
  // The line has been at space for `milliseconds` since its last mark ended:
  // lets the live station close characters and words while the space lasts.
  // Calls with a growing time within one space; the closing interval() call
  // follows when the next mark begins.
  void silence(double milliseconds);
  // The end of the signal: its last interval is taken as it stands and
  // whatever is still open is closed.
  void finish();
  // Back to the start-up estimate (the Home key); a hold stays.
  void restart();
  // Held, the dot length no longer follows the signal (the operator's
  // MANUAL): characters are read at the dot set, which setDotMs moves.
  void hold(bool on) { held_ = on; }
  bool held() const { return held_; }
  void setDotMs(double ms);

  // What it has learnt of the gaps, as ratios to the dot.
  double elementGapRatio() const { return gapRatio_; }
  double letterGapRatio() const { return letterRatio_; }
  double wordGapRatio() const { return wordRatio_; }
  // The current estimates, in ms.
  double dotMs() const { return unit_; }
  double dashMs() const { return unit_ * weight_; }
  // A character is being received (a mark came since the last letter gap).
  bool characterOpen() const { return !closed_ || (hasHeld_ && heldIsMark_) || runMarks_ > 0; }

 private:
  static constexpr int maxMarks = 16;
  static constexpr int maxDoubtful = 8;
  static constexpr int gapHistory = 24;

  double glitchMs() const;
  double sureGlitchMs() const;
  void resolve(bool mark, double ms, bool open);
  bool runIsKeying(bool mark, double ms) const;
  void take(bool mark, double ms);
  void tellCharacter(const ClassifiedSign& sign);
  void tellWordGap();
  void noteHeldCharacter(bool bothLengthsShown);
  void releaseHold();
  struct Hand {
    double unit, weight, gapRatio;
  };
  double handCost(const Hand& hand, const double* logs) const;
  bool fitHand(Hand& hand) const;
  void replayRun(bool mark, double ms, bool open);
  void emitHeld();
  void emitClean(bool mark, double ms);
  // The decoder proper, on the intervals the glitch filter lets through.
  void cleanMark(double ms);
  void cleanSilence(double ms);
  void cleanSpaceEnd(double ms);
  void closeCharacter();
  void closeGroup(int n, bool mayRetry);
  void readPieces(const bool* cut, int n);
  void flushPending();
  // Reads marks [first, first + n) as one character; with `probe` only
  // learns whether they show a jump in speed (and then takes it).
  bool readCharacter(int first, int n, bool probe);
  void learnGap(double ms);
  void forgetGaps();
  void forgetShape();
  double letterThreshold() const;
  double wordThreshold() const;

  AdaptiveListener* listener_;

  // From start-up the characters are held back, and the intervals kept,
  // until the speed is known; then everything is read again at it.
  static constexpr int holdLog = 96;
  static constexpr int holdCharacters = 6;
  bool holding_ = true, releaseDue_ = false;
  std::array<double, holdLog> logMs_{};
  std::array<bool, holdLog> logMark_{};
  int logged_ = 0, heldCharacters_ = 0;
  int sinceJump_ = 0;  // characters read at the speed now followed
  // The characters of one group of marks, kept until it is known whether
  // they are read again.
  bool buffering_ = false, jumpedNow_ = false;
  std::array<ClassifiedSign, maxMarks> buffer_{};
  int buffered_ = 0;
  // Characters kept back while they leave the speed in doubt: their marks
  // and the gaps after each.
  std::array<ClassifiedSign, maxMarks> pendingSign_{};
  std::array<double, maxMarks> pendingMark_{}, pendingGap_{};
  int pendingSigns_ = 0, pendingMarks_ = 0;
  bool pendingJumped_ = false;  // a jump was taken in them
  double pendingUnit_ = 0;      // the dot before the first of them was read

  // Glitch filter: the last interval longer than a glitch, held until the
  // next one shows whether the glitches after it belong to it; open while
  // it is the space running now. The glitches since, by level.
  bool hasHeld_ = false, heldIsMark_ = false, heldOpen_ = false;
  double heldMs_ = 0;
  double runMarks_ = 0, runSpaces_ = 0;
  int runCount_ = 0;
  // The run itself, kept in case it proves to be keying at a higher speed
  // (marks of it too long to be glitches at the fastest speed).
  static constexpr int maxRun = 16;
  std::array<double, maxRun> runMs_{};
  std::array<bool, maxRun> runLevel_{};
  int runStored_ = 0, runKeyedMarks_ = 0;

  // The open character.
  std::array<double, maxMarks> markMs_{};
  std::array<double, maxMarks> gapMs_{};
  int marks_ = 0;
  bool closed_ = true;         // no mark since the last letter gap
  bool wordShown_ = true;      // a blank since the last character
  bool printed_ = false;       // a character since start or restart
  bool afterHeldKey_ = false;  // the space now follows a key held down
  bool held_ = false;          // the dot length is the operator's

  // Estimates: the dot in ms, the variance of its logarithm, the dash and
  // the three gaps as ratios to the dot.
  double unit_ = 0;
  double unitVariance_ = 0;
  double spreadVariance_ = 0;  // of an element about its length, relative
  // The same for the short durations (dots, element gaps) and the dashes
  // apart: keying errors grow with the length, the noise on the edges of a
  // weak signal does not.
  double shortVariance_ = 0, longVariance_ = 0;
  double varianceAt(double dots) const;
  double weight_ = 0;
  double gapRatio_ = 0;
  double letterRatio_ = 0;
  double wordRatio_ = 0;
  int charactersRead_ = 0;

  // The recent gaps between characters (logarithms of ratios), to learn letter and
  // word gaps apart, which Farnsworth spacing stretches by any amount.
  std::array<double, gapHistory> longGaps_{}, sortedGaps_{};
  int longGapCount_ = 0, longGapNext_ = 0;
};

}  // namespace skedola
