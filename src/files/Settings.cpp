/*
 * Holds the table of settings kept in the configuration file and decides, for each, which value is
 * in force and which is saved. Values arrive as canonical text from the file, the command line and
 * the run's defaults and are only noted at first; putSettingsInForce must run after that, applying
 * one value per row and noting what is then in force. settingsText and settingsChanged both go
 * through savedValue, which compares that note with the value in force now, so that a change made
 * in the station is told from a command-line value. A row's index is also its slot in the state's
 * setting arrays.
 */
#include "files/Settings.h"

#include <array>
#include <charconv>

#include "core/Speeds.h"
#include "core/StationState.h"
#include "platform/Pc.h"
#include "receiver/AdaptiveReceiver.h"
#include "screen/MainScreen.h"
#include "transmitter/Keyer.h"

namespace skedola {

namespace {

constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view blanks = " \t";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(blanks);
  // A text of blanks alone ends here: substr from npos would throw.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A plain decimal number from `low` to `high`, as its canonical text.
std::string number(std::string_view text, int low, int high, int& value) {
  // Five characters at most, so the value fits an int. The whole text must be used up: "70x" stops
  // at the x and is refused, while "0070" comes out as "70", so that equal values compare equal as
  // text.
  if (text.empty() || text.size() > 5) return {};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return {};
  return std::to_string(value);
}

// Meant for text that number() has passed; text that is no number gives 0.
int valueOf(std::string_view canonical) {
  int value = 0;
  std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
  return value;
}

std::string txSpeedValue(std::string_view text) {
  int n = 0;
  std::string out = number(text, 20, 140, n);
  // An odd number in range, such as 71, is refused here; where number() refused, `out` is empty
  // already and either branch gives empty.
  return n % 2 == 0 ? out : std::string();
}
void applyTxSpeed(std::string_view value) {
  // As Up and Down set it: the counts follow the speed.
  setTxSpeed(valueOf(value));
  showSpeedFigures();
}
std::string txSpeedInForce() { return std::to_string(transmitterState().txSpeed.load()); }

std::string unitsValue(std::string_view text) {
  return text == "station" || text == "wpm" ? std::string(text) : std::string();
}
void applyUnits(std::string_view value) {
  ownSettings().speedUnits = value == "wpm" ? SpeedUnits::Wpm : SpeedUnits::Station;
  showSpeedFigures();
}
std::string unitsInForce() { return settingsState().speedUnits == SpeedUnits::Wpm ? "wpm" : "station"; }

// Expects lower case: a capital is refused like any other strange character. A text of '/' alone
// is no call.
std::string callValue(std::string_view text) {
  if (text.empty() || text.size() > 10) return {};
  bool letterOrFigure = false;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && c != '/') return {};
    letterOrFigure = letterOrFigure || alnum;
  }
  return letterOrFigure ? std::string(text) : std::string();
}
// The state holds the call in capitals, the table and the file in lower case; callInForce lowers
// it again, so that it can be compared with canonical text.
void applyCall(std::string_view value) {
  std::string call(value);
  for (char& c : call)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  ownSettings().myCall = call;
  showBannerCall();
}
std::string callInForce() { return lowered(stationCall()); }

std::string sideToneValue(std::string_view text) {
  if (text == "off") return std::string(text);
  int n = 0;
  return number(text, 200, 2000, n);
}
void applySideTone(std::string_view value) {
  // 0 stands for off in the state; no pitch can be mistaken for it, as the range starts at 200.
  ownSettings().sideToneHz = static_cast<std::uint16_t>(value == "off" ? 0 : valueOf(value));
}
std::string sideToneInForce() {
  const unsigned hz = settingsState().sideToneHz;
  return hz == 0 ? "off" : std::to_string(hz);
}

std::string volumeValue(std::string_view text) {
  int n = 0;
  return number(text, 0, 100, n);
}
void applyVolume(std::string_view value) {
  const int percent = valueOf(value);
  ownSettings().sideToneVolume = static_cast<std::uint8_t>(percent);
  speakerVolume(static_cast<unsigned>(percent));
}
std::string volumeInForce() { return std::to_string(settingsState().sideToneVolume); }

std::string decoderValue(std::string_view text) {
  return text == "classic" || text == "adaptive" ? std::string(text) : std::string();
}
// The station puts the decoder on screen once the settings are in force.
void applyDecoder(std::string_view value) {
  setDecoderChoice(value == "adaptive" ? DecoderChoice::Adaptive : DecoderChoice::Classic);
}
std::string decoderInForce() {
  return receiverState().decoder == DecoderChoice::Adaptive ? "adaptive" : "classic";
}

// The order here is also the order in which values are put in force. The default in a row is not
// applied by putSettingsInForce; savedValue uses it to tell when a line can be left out.
constexpr auto rows = std::to_array<SettingRow>({
    {"tx-speed", "70", "an even number from 20 to 140", &txSpeedValue, &applyTxSpeed, &txSpeedInForce},
    {"units", "station", "wpm or station", &unitsValue, &applyUnits, &unitsInForce},
    {"mycall", "qz9qz", "a call of letters, figures and '/', at most 10", &callValue, &applyCall,
     &callInForce},
    {"sidetone", "500", "a number from 200 to 2000 (Hz)", &sideToneValue, &applySideTone, &sideToneInForce},
    {"sidetone-volume", "100", "a number from 0 to 100 (per cent)", &volumeValue, &applyVolume,
     &volumeInForce},
    {"decoder", "classic", "adaptive or classic", &decoderValue, &applyDecoder, &decoderInForce},
});
static_assert(rows.size() <= maxSettings);

// What the writer puts on the setting's line, empty for no line.
std::string savedValue(std::size_t i) {
  const SettingsState& s = settingsState();
  const std::string_view file = s.settingFromFile[i].view();
  // An empty start value means putSettingsInForce has not noted this row yet: the file's value
  // then stands.
  const std::string now = s.settingAtStart[i].empty() ? std::string() : rows[i].inForce();
  // With tx-speed 70 in the file and 90 from the command line, the start value is 90; while 90 is
  // in force the file's 70 is written again, and once the operator goes to 100, 100 is written. A
  // value changed and put back counts as unchanged.
  if (now.empty() || now == s.settingAtStart[i].view()) return std::string(file);
  // Changed in the station: a value back at the default needs no line of its own.
  const std::string_view fallback =
      s.settingRunDefault[i].empty() ? rows[i].defaultValue : s.settingRunDefault[i].view();
  // Only for a setting the file does not hold: a line already there stays and gets the new value,
  // even the default.
  if (file.empty() && now == fallback) return {};
  return now;
}

}  // namespace

std::span<const SettingRow> settingRows() { return rows; }

int settingIndex(std::string_view name) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return static_cast<int>(i);
  return -1;
}

bool canonicalSetting(std::string_view name, std::string_view value, std::string& canonical,
                      std::string& error) {
  const int i = settingIndex(name);
  if (i < 0) {
    error = "no setting '" + std::string(name) + "'";
    return false;
  }
  const SettingRow& row = rows[static_cast<std::size_t>(i)];
  // Blanks are not trimmed here, so " 70" is refused. A refusal leaves `canonical` empty, an
  // unknown name leaves it untouched.
  canonical = row.canonical(lowered(value));
  if (canonical.empty()) {
    error =
        std::string(row.name) + " must be " + std::string(row.expects) + ", not '" + std::string(value) + "'";
    return false;
  }
  return true;
}

bool readSettingLine(std::string_view line) {
  line = trimmed(line);
  for (char c : line)
    if ((c >= 'A' && c <= 'Z') || c == '.') return false;
  const std::size_t gap = line.find_first_of(blanks);
  // An empty line ends here too. As the line is trimmed, a gap has a value behind it.
  if (gap == std::string_view::npos) return false;
  const int i = settingIndex(line.substr(0, gap));
  const std::string_view value = trimmed(line.substr(gap));
  if (i < 0 || value.find_first_of(blanks) != std::string_view::npos) return false;
  const std::string canonical = rows[static_cast<std::size_t>(i)].canonical(value);
  if (canonical.empty()) return false;
  // Noted in canonical form, so "tx-speed 070" is kept as 70 and does not count as a change later.
  // Of several good lines for one setting the last wins; a bad one leaves the earlier value.
  ownSettings().settingFromFile[static_cast<std::size_t>(i)] = canonical;
  return true;
}

void overrideSetting(std::string_view name, std::string_view canonicalValue) {
  const int i = settingIndex(name);
  if (i >= 0) ownSettings().settingOverride[static_cast<std::size_t>(i)] = canonicalValue;
}

void setRunDefault(std::string_view name, std::string_view canonicalValue) {
  const int i = settingIndex(name);
  if (i >= 0) ownSettings().settingRunDefault[static_cast<std::size_t>(i)] = canonicalValue;
}

std::string settingOverride(std::string_view name) {
  const int i = settingIndex(name);
  return i < 0 ? std::string() : settingsState().settingOverride[static_cast<std::size_t>(i)].str();
}

void putSettingsInForce() {
  SettingsState& s = ownSettings();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string_view value = !s.settingOverride[i].empty()   ? s.settingOverride[i].view()
                                   : !s.settingFromFile[i].empty() ? s.settingFromFile[i].view()
                                                                   : s.settingRunDefault[i].view();
    // With no value from any source nothing is applied, and the station keeps what it has.
    if (!value.empty()) rows[i].apply(value);
    // Read back from the station, not copied from `value`: a row to which nothing was applied gets
    // a start value too, and savedValue later compares two results of the same function.
    s.settingAtStart[i] = rows[i].inForce();
  }
}

std::string settingsText() {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string value = savedValue(i);
    if (!value.empty()) text.append(rows[i].name).append(" ").append(value).append(lineEnd);
  }
  return text;
}

bool settingsChanged() {
  // A setting with no line in the file and none to write is empty on both sides, so it is no
  // change.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (savedValue(i) != settingsState().settingFromFile[i].view()) return true;
  return false;
}

}  // namespace skedola
