// The operator's settings: transmit speed, units, call, side tone, decoder. Each is
// remembered in SKEDOLA.CFG on a line "name value" that is all lower case
// and holds no '.', so the port, line and file reader (whose keywords are
// capitals, whose file lines need an extension) never takes it for its own,
// and no line of that reader is ever taken for a setting. The command line
// overrides the file for one run; what is saved at exit is the file's value
// unless the station itself changed the setting.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace skedola {

struct SettingRow {
  std::string_view name;
  // The canonical value of the station as it always was.
  std::string_view defaultValue;
  // What a value must be, for the error of a bad option.
  std::string_view expects;
  // The canonical text of a lower-case `value`; empty when it is not a
  // value of this setting.
  std::string (*canonical)(std::string_view value);
  // Puts a canonical value in force, screen included (start-up only).
  void (*apply)(std::string_view value);
  // The canonical value in force now.
  std::string (*inForce)();
};

// The known settings, in the order the writer writes them. To add one, add
// a row in Settings.cpp.
std::span<const SettingRow> settingRows();
// The row of `name`, -1 when there is none.
int settingIndex(std::string_view name);

// The canonical value of `value` (any case) for setting `name`; false with
// `error` saying what was expected.
bool canonicalSetting(std::string_view name, std::string_view value, std::string& canonical,
                      std::string& error);

// One line of the configuration file (its first 45 characters). A setting
// line of a known name with a good value notes that value as the file's and
// returns true; any other line (unknown name, bad value, a capital or a
// '.' anywhere) is no setting and returns false.
bool readSettingLine(std::string_view line);

// A command-line value (canonical) for this run; the file's is kept to be
// saved. An unknown name is ignored.
void overrideSetting(std::string_view name, std::string_view canonicalValue);
// The default of this run for `name` (canonical), in force when neither the
// command line nor the file gives a value, and the value a setting changed
// in the station needs no line for. An unknown name is ignored.
void setRunDefault(std::string_view name, std::string_view canonicalValue);
// The override given for `name`, empty when none.
std::string settingOverride(std::string_view name);

// Start-up, after the file is read (or found missing): every setting with
// a value from the command line, the file or the run's default is put in
// force, in that order; the values then in force are noted as the start-up ones.
void putSettingsInForce();

// The setting lines the writer appends, CR LF each: for each setting the
// value in force when the station changed it since start-up, the file's
// otherwise. A setting the file did not hold is written only when its value
// differs from the station's default, so a station with only its defaults
// writes exactly the port, line and file lines.
std::string settingsText();
// Some setting would be written other than the file holds it.
bool settingsChanged();

}  // namespace skedola
