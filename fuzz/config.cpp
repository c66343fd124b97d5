// Any bytes as SKEDOLA.CFG, applied to a freshly started station on the
// simulated machine with a few buffer and macro files in its directory: the
// reader takes what it understands and ignores the rest, never crashes, and
// leaves the station in a state it can go on from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/Lines.h"
#include "core/StationState.h"
#include "files/BufferMacroFiles.h"
#include "files/ConfigFile.h"
#include "files/Settings.h"
#include "platform/Console.h"
#include "platform/Pc.h"
#include "platform/sim/SimMachine.h"
#include "screen/MainScreen.h"
#include "screen/Popup.h"
#include "station/Station.h"

namespace {

using namespace skedola;

void check(bool ok) {
  if (!ok) std::abort();
}

void putFiles(SimFileSystem& files) {
  files.put("CONTEST.BUF", "!1\r\nCQ TEST DE QZ9QZ\r\n!2\r\nTNX\r\n");
  files.put("rag chew.buf", "!3\nHELLO\n");
  files.put("QSO.MAC", "TNX FER QSO\r\n(spare)\r\n73\r\n");
  files.put("PRIVATE.MAC", "");
  files.put("\x80\xFF\x1B[2J.MAC", "\x1B]0;x\x07\r\n");
  files.put("LOCKED.BUF", "!1\r\nX\r\n");
  files.unreadable.insert("LOCKED.BUF");
  files.put("DIR.MAC", "");
  files.directories.insert("DIR.MAC");
}

// The station as start-up leaves it just before the configuration is read.
void startStation(SimMachine& sim) {
  zeroStationState();
  console().reset();
  sim.install();
  setStartUpState();
  listBufferFiles();
  listMacroFiles();
  setWindow(1, 1, 80, 25);
  drawMainScreen();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses how many ports the machine reports (0..4), so
  // that lines naming absent ports are exercised.
  const int ports = size > 0 ? data[0] % 5 : 4;
  auto sim = std::make_unique<SimMachine>(ports);
  putFiles(sim->files);
  startStation(*sim);
  // Every message box (an unreadable file) is answered; a text that asks
  // for more answers than that ends the run like a station left waiting.
  for (int i = 0; i < 64; ++i) sim->input.scriptKey(0, ' ');

  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!text.empty()) text.remove_prefix(1);
  bool ended = false;
  try {
    applyConfigText(text);
  } catch (const SimEnd&) {
    ended = true;
  }

  const StationState& s = station();
  if (!ended) check(s.popupTop == nullptr);
  discardPopups();
  check(receiveLineBit() >= 4 && receiveLineBit() <= 7);
  check(receiveLineName() == lineName(receiveLineBit()));
  check(receivePort() == 0 || comPresent(receivePort()));
  check(transmitPort() == 0 || comPresent(transmitPort()));
  check(s.bufferCount <= 8);
  check(s.macroCount <= 15);
  if (!ended)
    check(console().windowMinX() == 0 && console().windowMaxX() == screenColumns - 1 &&
          console().windowMinY() == 0 && console().windowMaxY() == screenRows - 1);
  // The setting lines read come back as the writer writes them, each one
  // a setting again and never a port, line or file line.
  const auto fromFile = s.settingFromFile;
  const std::string settings = settingsText();
  station().settingFromFile = {};
  for (std::size_t at = 0; at < settings.size();) {
    const std::size_t end = settings.find("\r\n", at);
    check(end != std::string::npos);
    const std::string_view line(settings.data() + at, end - at);
    check(readSettingLine(line));
    const ConfigLine seen = parseConfigLine(line);
    check((seen.rxPorts | seen.txPorts | seen.lineBit) == 0 && !seen.bufferFile && !seen.macroFile);
    at = end + 2;
  }
  for (std::size_t i = 0; i < fromFile.size(); ++i)
    check(station().settingFromFile[i].view() == fromFile[i].view());
  // Only RTS is ever cleared by the reader: DTR (the key) is never raised.
  for (int n = 1; n <= 4; ++n) check((sim->serial.port(n).control & 1) == 0);
  setMachine(Machine{});
  return 0;
}
