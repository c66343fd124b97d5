#include "files/ConfigFile.h"

#include "core/StationState.h"
#include "files/BufferMacroFiles.h"
#include "files/FileAccess.h"
#include "files/Settings.h"
#include "files/TextFile.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "screen/MainScreen.h"
#include "screen/Popup.h"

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

// The port of `chosen` (0: none) is COMn, a reported number: a number
// without a port stands for none, as the writer has always put it.
bool portIs(int n, int chosen) { return (comPresent(n) ? n : 0) == chosen; }

// One file of a file line: the name is kept unless the file is there but
// unreadable, which leaves what was loaded before, name included.
void applyBufferFile(const ShortString<12>& name) {
  FileState& s = ownFiles();
  if (loadBufferFile(name) != FileLoad::Failed) s.bufferFileName = name;
  showFileField(20, s.bufferFileName);
}

void applyMacroFile(const ShortString<12>& name) {
  FileState& s = ownFiles();
  if (loadMacroFile(name) != FileLoad::Failed) s.macroFileName = name;
  showFileField(21, s.macroFileName);
}

void showPortsAndLine() {
  InterruptGuard guard;
  selectWindow(wholeScreen);
  const bool serialReceive = !receivingFromSource();
  if (int n = receivePort(); n && serialReceive) {
    gotoXY(39, 24);
    writeInt(n);
  }
  if (int n = transmitPort()) {
    gotoXY(74, 24);
    writeInt(n);
  }
  if (!serialReceive) return;  // the RX field shows the plugged-in source
  gotoXY(41, 24);
  writeText(receiveLineName());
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
  TextReader reader(text);
  // Clearing RTS again on the same port changes nothing; a file of many
  // lines must not cost a register access each.
  bool rtsCleared = false;
  int rtsClearedOn = 0;
  // The same file named on consecutive lines of its kind is loaded once.
  bool bufferLoaded = false, macroLoaded = false;
  ShortString<12> lastBuffer, lastMacro;

  while (!reader.atEnd()) {
    const std::string_view text = reader.readLine(examinedLength);
    readSettingLine(text);  // a setting line holds no keyword: the reader below passes it by
    const ConfigLine line = parseConfigLine(text);
    for (int n = 1; n <= 4; ++n)
      if (line.rxPorts & (1u << n)) chooseReceivePort(n);  // a port that is not there is not chosen
    if (!rtsCleared || rtsClearedOn != receivePort()) {
      clearReceiveRts();
      rtsCleared = true;
      rtsClearedOn = receivePort();
    }
    for (int n = 1; n <= 4; ++n)
      if (line.txPorts & (1u << n)) chooseTransmitPort(n);
    if (line.lineBit != 0) selectReceiveLine(line.lineBit);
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
  const FileState& s = ownFiles();
  std::string text = "RXPORT";
  for (int n = 1; n <= comPorts(); ++n)
    if (portIs(n, receivePort())) text.append(1, static_cast<char>('0' + n)).append(lineEnd);
  text += "TXPORT";
  for (int n = 1; n <= comPorts(); ++n)
    if (portIs(n, transmitPort())) text.append(1, static_cast<char>('0' + n)).append(lineEnd);
  if (std::string_view name = receiveLineName(); !name.empty()) text.append(name).append(lineEnd);
  if (!s.macroFileName.empty()) text.append(s.macroFileName.view()).append(lineEnd);
  if (!s.bufferFileName.empty()) text.append(s.bufferFileName.view()).append(lineEnd);
  if (std::string settings = settingsText(); !settings.empty()) {
    // A port line with no port to name has no line end; a setting must not join it.
    if (!text.ends_with(lineEnd)) text.append(lineEnd);
    text += settings;
  }
  return text;
}

void noteConfigChanged() { ownFiles().configChanged = true; }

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
  FileState& s = ownFiles();
  s.saveError.clear();
  if (writeStationFile(configFileName, configText(), error)) return true;
  s.saveError = fileErrorText("Cannot write", configFileName, error);
  messageBox(s.saveError);
  return false;
}

}  // namespace skedola
