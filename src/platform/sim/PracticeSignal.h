// A Morse sender for the simulated machine: text to keying with the PARIS
// standard (one unit is 1200 / wpm ms), with optional timing jitter, short
// glitches and speed changes, all from a seeded generator so that a run is
// the same every time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Timeline.h"
#include "platform/sim/SimMachine.h"

namespace skedola {

enum class JitterShape : std::uint8_t {
  Even,    // the stretch drawn evenly from [-jitter, +jitter]
  Normal,  // drawn from a normal distribution, jitter its standard deviation
};

struct KeyingStyle {
  double wpm = 20;
  double jitter = 0;  // each element and gap stretched by up to this fraction, either way
  JitterShape jitterShape = JitterShape::Even;
  double dashUnits = 3;          // weighting: the dash against a dot of one unit
  double spacingUnit = 1;        // Farnsworth: letter and word gaps in units this many times longer
  double glitchChance = 0;       // per dash or long gap: a flip of half a unit inside it
  double speedChangeChance = 0;  // per word gap: a new speed between minWpm and maxWpm
  double minWpm = 12, maxWpm = 35;
  std::uint64_t seed = 1;
};

// One sign to key. Letters, figures and . , ? / = - + stand for
// themselves; prosigns are written <AR> <SK> <KN> <BK> <AS> <SN> <BT>; a
// blank is a word gap, a line end a longer pause between two overs.
struct KeyedSymbol {
  std::string_view pattern;  // dots and dashes; empty for a pause
  double pauseUnits = 0;     // extra space after the letter gap before it
};

// What can be keyed of `text`; anything else is left out.
std::vector<KeyedSymbol> parseKeyedText(std::string_view text);

// The keying of a text, one interval at a time; after its end it starts
// again, a pause first.
class MorseKeying {
 public:
  MorseKeying(std::vector<KeyedSymbol> symbols, const KeyingStyle& style);
  bool empty() const { return symbols_.empty(); }
  KeyingInterval next();
  // The whole text has been given out at least once.
  bool finished() const { return finished_ && pendingCount_ == 0; }
  double wpm() const { return wpm_; }

 private:
  double uniform();  // [0, 1)
  double stretch();  // the jitter factor of one element or gap
  void refill();
  void emit(bool mark, double units);
  void push(bool mark, double ms);

  std::vector<KeyedSymbol> symbols_;
  KeyingStyle style_;
  std::uint64_t rng_;
  double wpm_;
  std::size_t symbol_ = 0, element_ = 0;
  bool gapNext_ = false;
  bool finished_ = false;
  bool repeatPause_ = false;
  std::array<KeyingInterval, 4> pending_{};
  std::size_t pendingHead_ = 0, pendingCount_ = 0;
};

// The whole keying of `text` once, first mark first, neighbours of one
// level merged; it ends with the letter gap of the last sign.
std::vector<KeyingInterval> keyText(std::string_view text, const KeyingStyle& style);

// The practice signal of the demo station: a stream of made-up contacts, or
// a given text over and over, keying CTS from the first tick asked for.
struct PracticeSettings {
  std::optional<std::string> text;  // instead of the contacts
  std::optional<int> wpm;           // a fixed speed instead of changes between 12 and 35
  std::uint64_t seed = 73;
};

class PracticeSignal final : public SignalSource {
 public:
  explicit PracticeSignal(const PracticeSettings& settings);
  std::uint8_t modemStatus(std::uint64_t tick) override;
  // The text being sent (before it repeats).
  const std::string& script() const { return script_; }

 private:
  void restart();

  std::string script_;
  KeyingStyle style_;
  std::vector<KeyedSymbol> symbols_;
  std::optional<MorseKeying> keying_;
  std::optional<std::uint64_t> origin_;
  std::uint64_t lastTick_ = 0;
  double intervalEnd_ = 0;  // [ms] since the origin
  bool mark_ = false;
};

// The made-up contacts the practice signal sends when given no text.
std::string practiceContacts(std::uint64_t seed, int count);

}  // namespace skedola
