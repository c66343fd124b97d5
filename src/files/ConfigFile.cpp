#include "files/ConfigFile.h"

#include "core/StationState.h"
#include "files/BufferMacroFiles.h"
#include "files/FileAccess.h"
#include "files/TextFile.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "ui/Popup.h"

namespace skedola {

namespace {

constexpr std::size_t examinedLength = 45;
constexpr std::size_t nameLength = 12;
constexpr std::string_view lineEnd = "\r\n";

constexpr std::array<std::string_view, 5> rxKeywords{"", "RXPORT1", "RXPORT2", "RXPORT3", "RXPORT4"};
constexpr std::array<std::string_view, 5> txKeywords{"", "TXPORT1", "TXPORT2", "TXPORT3", "TXPORT4"};

bool contains(std::string_view line, std::string_view word) {
  return line.find(word) != std::string_view::npos;
}

int reportedPorts() {
  int count = comPortCount();
  return count < 0 ? 0 : count > 4 ? 4 : count;
}

// The number of the reported port whose table entry is `address`, 0 for none.
int portNumber(const std::array<std::uint16_t, 5>& table, std::uint16_t address) {
  if (address == 0) return 0;
  for (int n = 1; n <= reportedPorts(); ++n)
    if (table[n] == address) return n;
  return 0;
}

// One file of a file line: the name is kept unless the file is there but
// unreadable, which leaves what was loaded before, name included.
void applyBufferFile(const ShortString<12>& name) {
  StationState& s = station();
  if (loadBufferFile(name) != FileLoad::Failed) s.bufferFileName = name;
  showFileField(20, s.bufferFileName);
}

void applyMacroFile(const ShortString<12>& name) {
  StationState& s = station();
  if (loadMacroFile(name) != FileLoad::Failed) s.macroFileName = name;
  showFileField(21, s.macroFileName);
}

void clearRts(std::uint16_t statusPort) {
  if (statusPort == 0) return;  // a port that is not reported is never touched
  const std::uint16_t control = static_cast<std::uint16_t>(statusPort - 2);
  writeModemControl(control, static_cast<std::uint8_t>(clearBit(readModemControl(control), 1)));
}

void showPortsAndLine() {
  const StationState& s = station();
  InterruptGuard guard;
  setWindow(1, 1, 80, 25);
  if (int n = portNumber(s.comStatusPorts, s.rxStatusPort)) {
    gotoXY(39, 24);
    writeInt(n);
  }
  if (int n = portNumber(s.comControlPorts, s.txControlPort)) {
    gotoXY(74, 24);
    writeInt(n);
  }
  gotoXY(41, 24);
  writeText(lineName(s.rxLineBit));
  writeChar(' ');
}

}  // namespace

ConfigLine parseConfigLine(std::string_view line) {
  line = line.substr(0, examinedLength);
  const std::string_view name = line.substr(0, nameLength);
  ConfigLine out;
  out.bufferFile = contains(line, ".BUF") || hasExtension(name, "BUF");
  out.macroFile = contains(line, ".MAC") || hasExtension(name, "MAC");
  if (out.bufferFile || out.macroFile) {
    out.name = name;
    return out;
  }
  for (int n = 1; n <= 4; ++n) {
    if (contains(line, rxKeywords[n])) out.rxPorts |= static_cast<std::uint8_t>(1u << n);
    if (contains(line, txKeywords[n])) out.txPorts |= static_cast<std::uint8_t>(1u << n);
  }
  for (int bit = 4; bit <= 7; ++bit)
    if (contains(line, lineName(bit))) out.lineBit = static_cast<std::uint8_t>(bit);
  return out;
}

void applyConfigText(std::string_view text) {
  StationState& s = station();
  TextReader reader(text);
  // Clearing RTS again on the same port changes nothing; a file of many
  // lines must not cost a register access each.
  bool rtsCleared = false;
  std::uint16_t rtsClearedOn = 0;
  // The same file named on consecutive lines of its kind is loaded once.
  bool bufferLoaded = false, macroLoaded = false;
  ShortString<12> lastBuffer, lastMacro;

  while (!reader.atEnd()) {
    const ConfigLine line = parseConfigLine(reader.readLine(examinedLength));
    for (int n = 1; n <= 4; ++n)
      if ((line.rxPorts & (1u << n)) && s.comStatusPorts[n] != 0) s.rxStatusPort = s.comStatusPorts[n];
    if (!rtsCleared || rtsClearedOn != s.rxStatusPort) {
      clearRts(s.rxStatusPort);
      rtsCleared = true;
      rtsClearedOn = s.rxStatusPort;
    }
    for (int n = 1; n <= 4; ++n)
      if ((line.txPorts & (1u << n)) && s.comControlPorts[n] != 0) s.txControlPort = s.comControlPorts[n];
    if (line.lineBit != 0) {
      s.rxLineBit = line.lineBit;
      s.rxLineName = lineName(line.lineBit);
    }
    if (line.bufferFile && !(bufferLoaded && lastBuffer.view() == line.name.view())) {
      applyBufferFile(line.name);
      bufferLoaded = true;
      lastBuffer = line.name;
    }
    if (line.macroFile && !(macroLoaded && lastMacro.view() == line.name.view())) {
      applyMacroFile(line.name);
      macroLoaded = true;
      lastMacro = line.name;
    }
  }
  showPortsAndLine();
}

std::string configText() {
  const StationState& s = station();
  std::string text = "RXPORT";
  for (int n = 1; n <= reportedPorts(); ++n)
    if (s.comStatusPorts[n] == s.rxStatusPort) text.append(1, static_cast<char>('0' + n)).append(lineEnd);
  text += "TXPORT";
  for (int n = 1; n <= reportedPorts(); ++n)
    if (s.comControlPorts[n] == s.txControlPort) text.append(1, static_cast<char>('0' + n)).append(lineEnd);
  if (std::string_view name = lineName(s.rxLineBit); !name.empty()) text.append(name).append(lineEnd);
  if (!s.macroFileName.empty()) text.append(s.macroFileName.view()).append(lineEnd);
  if (!s.bufferFileName.empty()) text.append(s.bufferFileName.view()).append(lineEnd);
  return text;
}

bool configFileExists() { return fileExists(configFileName); }

void readConfigFile() {
  StationFileText text;
  std::string error;
  if (!readStationFile(configFileName, text, error)) {
    reportFileError("Cannot read", configFileName, error);
    return;
  }
  // Nothing of a file too large to be the station's is applied.
  if (!text.whole) {
    reportFileError("Cannot read", configFileName, tooLargeReason);
    return;
  }
  applyConfigText(text.text);
}

bool writeConfigFile() {
  std::string error;
  StationState& s = station();
  s.saveError.clear();
  if (writeStationFile(configFileName, configText(), error)) return true;
  s.saveError = fileErrorText("Cannot write", configFileName, error);
  messageBox(s.saveError);
  return false;
}

}  // namespace skedola
