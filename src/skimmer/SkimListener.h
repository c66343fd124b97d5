// What the skimmer tells: one transmission of one channel at a time. The
// batch output, the live view and whatever else follows the band (spots)
// listen here.
#pragma once

#include <string>

namespace skedola {

struct SkimTransmission {
  double seconds = 0;      // where it began, since the first sample of the input
  double frequencyHz = 0;  // the audio pitch, or the offset from the I/Q centre
  double snrDb = 0;        // key-down carrier power over the noise power in 2500 Hz
  double wpm = 0;          // the speed it was read at
  std::string text;        // code page 437, as the TEXT window shows it; no blank at either end
};

class SkimListener {
 public:
  virtual ~SkimListener() = default;
  // A channel's text between two pauses of 2 s or more, or 80 characters of
  // it, or what was open at the end of the input. Called on the thread that
  // feeds the skimmer, as soon as the transmission is closed.
  virtual void transmission(const SkimTransmission& transmission) = 0;
};

// The line of one channel as its edges are decided, for whatever reads
// that signal as a receive line (the station following it).
class SkimEdgeListener {
 public:
  virtual ~SkimEdgeListener() = default;
  // The level from `seconds` on (seconds since the first sample).
  virtual void edge(double seconds, bool mark) = 0;
  // Every change up to `seconds` has been given.
  virtual void known(double seconds) = 0;
};

}  // namespace skedola
