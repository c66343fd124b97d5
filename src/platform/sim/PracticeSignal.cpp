/*
 * Turns text into timed Morse marks and spaces and plays them as a modem-status line. Text is
 * parsed into symbols, a generator expands these one element or gap at a time into a small queue,
 * and the consumer either collects one round into a list or pulls intervals as the tick count
 * passes them. Jitter, glitches and speed changes draw from one generator state in a fixed order,
 * so a new draw anywhere shifts the later timing of a given seed.
 */
#include "platform/sim/PracticeSignal.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/sim/TimelineSignal.h"

namespace skedola {

namespace {

// Both views point at string literals, so the patterns handed on in KeyedSymbol stay valid for the
// whole run.
struct SendableSign {
  std::string_view name;
  std::string_view pattern;
};

// Names are upper case and prosigns include their brackets, as the parser looks them up. Some
// patterns occur twice under different names, such as + and <AR>.
constexpr auto sendableSigns = std::to_array<SendableSign>({
    {"A", ".-"},       {"B", "-..."},       {"C", "-.-."},     {"D", "-.."},      {"E", "."},
    {"F", "..-."},     {"G", "--."},        {"H", "...."},     {"I", ".."},       {"J", ".---"},
    {"K", "-.-"},      {"L", ".-.."},       {"M", "--"},       {"N", "-."},       {"O", "---"},
    {"P", ".--."},     {"Q", "--.-"},       {"R", ".-."},      {"S", "..."},      {"T", "-"},
    {"U", "..-"},      {"V", "...-"},       {"W", ".--"},      {"X", "-..-"},     {"Y", "-.--"},
    {"Z", "--.."},     {"0", "-----"},      {"1", ".----"},    {"2", "..---"},    {"3", "...--"},
    {"4", "....-"},    {"5", "....."},      {"6", "-...."},    {"7", "--..."},    {"8", "---.."},
    {"9", "----."},    {".", ".-.-.-"},     {",", "--..--"},   {"?", "..--.."},   {"/", "-..-."},
    {"=", "-...-"},    {"-", "-....-"},     {"+", ".-.-."},    {"<AR>", ".-.-."}, {"<SK>", "...-.-"},
    {"<KN>", "-.--."}, {"<BK>", "-...-.-"}, {"<AS>", ".-..."}, {"<SN>", "...-."}, {"<BT>", "-...-"},
});
static_assert(sendableSigns.size() == 50);

constexpr double wordGapUnits = 4;  // after the letter gap: 7 in all
// Like the word gap this comes on top of the letter gap: 17 units in all at normal spacing.
constexpr double overPauseUnits = 14;
constexpr double repeatPauseUnits = 14;
constexpr double glitchUnits = 0.5;
constexpr double leadInMs = 600;

// An empty result means "not sendable"; that works because no entry has an empty pattern.
std::string_view findPattern(std::string_view name) {
  for (const SendableSign& sign : sendableSigns)
    if (sign.name == name) return sign.pattern;
  return {};
}

// SplitMix64: the state moves on by a constant and the result is a scrambled copy of it, so the
// state alone decides the rest of the sequence.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<KeyedSymbol> parseKeyedText(std::string_view text) {
  std::vector<KeyedSymbol> out;
  // Pauses in a row become one, the longest: a blank and then a line end give 14 units, not 18. A
  // leading pause is dropped, a trailing one kept.
  auto pause = [&](double units) {
    if (out.empty()) return;  // nothing to pause after
    if (out.back().pattern.empty()) {
      out.back().pauseUnits = std::max(out.back().pauseUnits, units);
    } else {
      out.push_back({{}, units});
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (c == '\n') {
      pause(overPauseUnits);
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      pause(wordGapUnits);
      continue;
    }
    if (c == '<') {
      // A distance of 3 covers two letters between the brackets, as in <AR>. An unknown name falls
      // through: the brackets are left out and its letters keyed one by one, so <XY> is sent as X
      // and Y.
      const std::size_t close = text.find('>', i);
      if (close != std::string_view::npos && close - i <= 3) {
        std::string name(text.substr(i, close - i + 1));
        for (char& n : name) n = static_cast<char>(std::toupper(static_cast<unsigned char>(n)));
        if (std::string_view pattern = findPattern(name); !pattern.empty()) {
          out.push_back({pattern, 0});
          i = close;
          continue;
        }
      }
    }
    // A character without a pattern adds nothing, not even a pause, so A#B is keyed like AB.
    if (std::string_view pattern = findPattern(std::string_view(&c, 1)); !pattern.empty())
      out.push_back({pattern, 0});
  }
  return out;
}

MorseKeying::MorseKeying(std::vector<KeyedSymbol> symbols, const KeyingStyle& style)
    : symbols_(std::move(symbols)), style_(style), rng_(style.seed), wpm_(style.wpm) {
  // At most 0.5 keeps an evenly drawn stretch at half the nominal length or more.
  style_.jitter = std::clamp(style_.jitter, 0.0, 0.5);
  // Written as a negation so that NaN, too, falls back to 20; a speed of zero would make the unit
  // infinite.
  if (!(wpm_ > 0)) wpm_ = 20;
}

// The top 53 bits, as many as a double holds exactly, scaled so that 1 is never reached.
double MorseKeying::uniform() { return static_cast<double>(splitMix(rng_) >> 11) * 0x1.0p-53; }

double MorseKeying::stretch() {
  if (style_.jitterShape == JitterShape::Normal) {
    // Box-Muller; a stretch that would leave nothing of the element is cut.
    const double u1 = 1.0 - uniform(), u2 = uniform();
    // u1 lies in (0, 1], never at zero, so the logarithm stays finite.
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
    return std::max(0.1, 1.0 + style_.jitter * z);
  }
  return 1.0 + style_.jitter * (2.0 * uniform() - 1.0);
}

// Appends to the ring without a check for room. It cannot overflow: a refill happens only when the
// ring is empty and emits once, which pushes three intervals at most into four slots.
void MorseKeying::push(bool mark, double ms) {
  pending_[(pendingHead_ + pendingCount_) % pending_.size()] = KeyingInterval{mark, ms};
  ++pendingCount_;
}

// Queues one element or gap, now and then split by a short flip to the other level. At 20 wpm a
// unit is 60 ms, so an unjittered dash of 180 ms may become 90 on, 30 off, 60 on; the total length
// stays the same.
void MorseKeying::emit(bool mark, double units) {
  const double unitMs = 1200.0 / wpm_;
  const double ms = units * unitMs * stretch();
  // The length is judged before jitter, so dots and the gaps inside a letter stay whole. With a
  // chance of zero no number is drawn.
  if (units >= 3 && style_.glitchChance > 0 && uniform() < style_.glitchChance) {
    const double glitch = glitchUnits * unitMs;
    const double before = ms * (0.25 + 0.5 * uniform());
    // A strongly shortened element may have no room after the flip; it then goes out whole.
    if (before + glitch < ms) {
      push(mark, before);
      push(!mark, glitch);
      push(mark, ms - before - glitch);
      return;
    }
  }
  push(mark, ms);
}

// Emits one element or gap per call and steps on. For ".-" four calls give a mark of 1 unit, a
// space of 1, a mark of 3 and the letter gap of 3. There must be at least one symbol.
void MorseKeying::refill() {
  if (repeatPause_) {
    // Between two rounds of the text, as between two overs.
    repeatPause_ = false;
    emit(false, repeatPauseUnits);
    return;
  }
  const KeyedSymbol& symbol = symbols_[symbol_];
  bool symbolDone = false;
  if (symbol.pattern.empty()) {
    emit(false, symbol.pauseUnits * style_.spacingUnit);
    // Drawn after the pause is queued, so the pause keeps the old speed and the next sign has the
    // new one. Line ends count as well as blanks.
    if (style_.speedChangeChance > 0 && uniform() < style_.speedChangeChance)
      wpm_ = style_.minWpm + (style_.maxWpm - style_.minWpm) * uniform();
    symbolDone = true;
  } else if (!gapNext_) {
    emit(true, symbol.pattern[element_] == '-' ? style_.dashUnits : 1);
    gapNext_ = true;
  } else {
    const bool last = element_ + 1 >= symbol.pattern.size();
    emit(false, last ? 3 * style_.spacingUnit : 1);
    gapNext_ = false;
    ++element_;
    symbolDone = last;
  }
  if (!symbolDone) return;
  element_ = 0;
  if (++symbol_ < symbols_.size()) return;
  symbol_ = 0;
  finished_ = true;
  // A text that ends in a pause already has its break before the next round, so none is added.
  repeatPause_ = !symbols_.back().pattern.empty();
}

KeyingInterval MorseKeying::next() {
  // With nothing to send, spaces of a second go out without end; refill would index an empty list.
  if (symbols_.empty()) return KeyingInterval{false, 1000};
  if (pendingCount_ == 0) refill();
  const KeyingInterval out = pending_[pendingHead_];
  pendingHead_ = (pendingHead_ + 1) % pending_.size();
  --pendingCount_;
  return out;
}

std::vector<KeyingInterval> keyText(std::string_view text, const KeyingStyle& style) {
  // Trailing pauses are removed so that the list ends with the last sign's letter gap.
  std::vector<KeyedSymbol> symbols = parseKeyedText(text);
  while (!symbols.empty() && symbols.back().pattern.empty()) symbols.pop_back();
  std::vector<KeyingInterval> out;
  if (symbols.empty()) return out;
  MorseKeying keying(std::move(symbols), style);
  // This stops once the last gap is taken from the queue, before the pause between rounds is made.
  while (!keying.finished()) {
    const KeyingInterval interval = keying.next();
    // A letter gap and the pause after it are separate intervals of one level: at 20 wpm, 180 and
    // 240 ms merge into a word gap of 420 ms.
    if (!out.empty() && out.back().mark == interval.mark) {
      out.back().milliseconds += interval.milliseconds;
    } else {
      out.push_back(interval);
    }
  }
  return out;
}

// --- the practice signal ----------------------------------------------------

std::string practiceContacts(std::uint64_t seed, int count) {
  static constexpr std::array<std::string_view, 8> calls{"QX2RTA", "QY5KOL", "QV7BMN", "QW3FJD",
                                                         "QZ1HEP", "QX4ZIK", "QY8LAW", "QV6DOC"};
  static constexpr std::array<std::string_view, 10> names{"VEK", "ANNA", "PETR",  "JAN",  "MILA",
                                                          "TOM", "EVA",  "KAREL", "OLGA", "IVO"};
  static constexpr std::array<std::string_view, 8> places{"BRNO", "OSLO",  "GRAZ",  "LYON",
                                                          "BERN", "TURKU", "PORTO", "GENT"};
  static constexpr std::array<std::string_view, 5> reports{"599", "579", "589", "559", "569"};
  static constexpr std::array<std::string_view, 4> rigs{"RIG 100W ANT DIPOLE", "RIG QRP 5W ANT LW",
                                                        "RIG 50W ANT YAGI", "RIG HOMEBREW 10W ANT GP"};
  static constexpr std::array<std::string_view, 4> weather{"WX SUNNY 22C", "WX RAIN 9C", "WX CLOUDY 15C",
                                                           "WX SNOW -2C"};
  static constexpr std::array<std::string_view, 3> greetings{"GM", "GA", "GE"};
  std::uint64_t rng = seed;
  // Each call moves the shared state on, so an added pick changes the contacts from there on.
  auto pick = [&](const auto& table) { return std::string(table[splitMix(rng) % table.size()]); };

  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string a = pick(calls);
    // A station must not call itself, so the second call is redrawn until it differs.
    std::string b = pick(calls);
    while (b == a) b = pick(calls);
    if (splitMix(rng) % 4 == 0) b += "/P";
    const std::string nameA = pick(names), nameB = pick(names);
    const std::string qthA = pick(places), qthB = pick(places);
    const std::string rstA = pick(reports), rstB = pick(reports);
    // One line per over, since the parser turns each line end into the long pause. Station a sends
    // rstB and station b sends rstA: a report belongs to the station that receives it. Characters
    // missing from the sign table would be dropped silently.
    out += "CQ CQ CQ DE " + a + " " + a + " " + a + " K\n";
    out += a + " DE " + b + " " + b + " K\n";
    out += b + " DE " + a + " = " + pick(greetings) + " DR OM ES TNX FER CALL = UR RST " + rstB + " " + rstB +
           " = NAME " + nameA + " " + nameA + " = QTH " + qthA + " " + qthA + " = HW? <AR> " + b + " DE " +
           a + " <KN>\n";
    out += a + " DE " + b + " = R R FB " + nameA + " TNX FER RPT = UR RST " + rstA + " " + rstA + " = NAME " +
           nameB + " " + nameB + " = QTH " + qthB + " " + qthB + " = " + pick(rigs) + " = " + pick(weather) +
           " = " + a + " DE " + b + " <BK>\n";
    out += "<BK> TNX FER FB QSO " + nameB + ", HPE CUAGN. 73 <SK> " + b + " DE " + a + " E E\n";
  }
  return out;
}

PracticeSignal::PracticeSignal(const PracticeSettings& settings) {
  script_ = settings.text ? *settings.text : practiceContacts(settings.seed, 12);
  style_.seed = settings.seed;
  style_.jitter = 0.05;
  style_.glitchChance = 0.01;
  // A fixed speed leaves speedChangeChance at zero; otherwise sending starts at 18 wpm and may
  // change at each pause.
  if (settings.wpm) {
    style_.wpm = *settings.wpm;
  } else {
    style_.wpm = 18;
    style_.speedChangeChance = 0.06;
  }
  symbols_ = parseKeyedText(script_);
  restart();
}

// The new generator gets the same symbols and seed, so it repeats the same intervals exactly. A
// silent lead-in of 600 ms comes first.
void PracticeSignal::restart() {
  keying_.emplace(symbols_, style_);
  intervalEnd_ = leadInMs;
  mark_ = false;
}

std::uint8_t PracticeSignal::modemStatus(std::uint64_t tick) {
  if (!origin_) origin_ = tick;
  // Ticks before the origin read as key up and leave the playback position alone.
  if (tick < *origin_) return 0;
  // Time only moves on; asked for an earlier tick, play it again from the top.
  if (tick < lastTick_) restart();
  lastTick_ = tick;
  if (keying_->empty()) return 0;
  const double now = static_cast<double>(tick - *origin_) * tickMilliseconds;
  // Catches up over as many intervals as have passed, so the timing does not depend on how often
  // it is polled. An interval's end already belongs to the next one.
  while (now >= intervalEnd_) {
    const KeyingInterval interval = keying_->next();
    mark_ = interval.mark;
    intervalEnd_ += interval.milliseconds;
  }
  return mark_ ? ctsBit : 0;
}

}  // namespace skedola
