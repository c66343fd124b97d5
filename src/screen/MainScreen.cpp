// The fixed main screen, drawn once at start-up; afterwards each part of the
// station rewrites only its own field in place.
#include "screen/MainScreen.h"

#include <algorithm>

#include "core/Lines.h"
#include "core/Speeds.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Pc.h"

namespace skedola {

namespace {

constexpr char upperLeft = static_cast<char>(218);
constexpr char horizontal = static_cast<char>(196);
constexpr char upperRight = static_cast<char>(191);
constexpr char vertical = static_cast<char>(179);
constexpr char lowerLeft = static_cast<char>(192);
constexpr char lowerRight = static_cast<char>(217);

struct Label {
  int x, y;
  std::string_view text;
};

constexpr auto correspondentLabels = std::to_array<Label>({
    {53, 16, "HIS CALL :"},
    {53, 17, "HIS RST  :  599"},
    {53, 18, "HIS NAME :"},
});

constexpr auto fileLines = std::to_array<Label>({
    {51, 20, "BUFFERS FILE:  ....  (ALT-B)"},
    {51, 21, "MACROS  FILE:  ....  (ALT-M)"},
    {51, 22, "CONFIG  FILE:  none"},
});

// Traces and the TEXT window: frame, colour and title.
struct Region {
  int x1, y1, x2, y2, colour;
  Label title;
};

constexpr auto traceRegions = std::to_array<Region>({
    {1, 1, 79, 4, 13, {18, 1, " INPUT "}},
    {1, 5, 79, 8, 14, {18, 5, " CORRECTED "}},
    {1, 9, 48, 18, 12, {18, 9, " TEXT "}},
});

void writeAt(int x, int y, std::string_view text) {
  gotoXY(x, y);
  writeText(text);
}

// The RX field as last drawn for a plugged-in source, so that a label that
// did not change is not drawn again.
std::string drawnSourceField;

constexpr int infoWidth = 28;  // inside the information box, columns 51..78
constexpr int infoColour = 7;
constexpr int statusColour = 15;
// Attributes (background x 16 + foreground) of the markers.
constexpr std::uint8_t pttAttr = 4 * 16 + 14;        // yellow on red: the transmitter is on
constexpr std::uint8_t netKeyingAttr = 1 * 16 + 14;  // yellow on blue
constexpr std::uint8_t noSoundAttr = 5 * 16 + 15;    // white on magenta
constexpr int markerColumn = 76;                     // the free end: 76..78

int windowWidth() { return console().windowMaxX() - console().windowMinX() + 1; }
int windowHeight() { return console().windowMaxY() - console().windowMinY() + 1; }

}  // namespace

void selectWindow(const ScreenRect& r) { setWindow(r.x1, r.y1, r.x2, r.y2); }

std::string_view stationCall() {
  const SettingsState& s = settingsState();
  return s.myCall.empty() ? defaultCall : s.myCall.view();
}

std::string bannerLine(std::string_view call) {
  std::string text = "**";
  for (char c : call) text.append(1, ' ').append(1, c);
  text += " **";
  // The station's own call stands seven columns in: the odd column goes left.
  const std::size_t lead = text.size() < infoWidth ? (infoWidth + 1 - text.size()) / 2 : 0;
  return std::string(lead, ' ') + text;
}

void drawBox(int x1, int y1, int x2, int y2, int colour) {
  InterruptGuard guard;
  setTextColor(colour);
  // A corner the cursor cannot reach would land wherever it stood.
  if (x1 < 1 || y1 < 1 || x1 >= x2 || y1 >= y2 || x2 > windowWidth() || y2 > windowHeight()) return;
  gotoXY(x1, y1);
  writeChar(upperLeft);
  for (int x = x1 + 1; x < x2; ++x) writeChar(horizontal);
  writeChar(upperRight);
  for (int row = y1 + 1; row < y2; ++row) {
    gotoXY(x2, row);
    writeChar(vertical);
  }
  gotoXY(x2, y2);
  writeChar(lowerRight);
  gotoXY(x1, y2);
  writeChar(lowerLeft);
  for (int x = x1 + 1; x < x2; ++x) writeChar(horizontal);
  for (int row = y1 + 1; row < y2; ++row) {
    gotoXY(x1, row);
    writeChar(vertical);
  }
}

void drawMacroBar(bool loaded) {
  InterruptGuard guard;
  setWindow(1, 22, 79, 22);
  if (!loaded) clearWindow();
  const FileState& s = fileState();
  for (int i = 1; i <= 15; ++i) {
    setTextColor(loaded && !s.macros[static_cast<std::size_t>(i)].empty() ? 15 : 8);
    gotoXY(3 * i - 1, 1);
    writeChar(macroLabels[static_cast<std::size_t>(i)]);
  }
  // The greeting is always there to send.
  setTextColor(15);
  gotoXY(47, 1);
  writeChar(macroLabels[16]);
}

void drawBufferBoxes(bool loaded) {
  InterruptGuard guard;
  setWindow(1, 19, 49, 21);
  clearWindow();
  const FileState& s = fileState();
  const int boxes = loaded ? std::min<int>(s.bufferCount, 8) : 8;
  for (int i = 1; i <= boxes; ++i) {
    const int x = 6 * i - 5;
    const int colour = s.buffers[static_cast<std::size_t>(i)].empty() ? 8 : 10;
    drawBox(x, 1, x + 5, 3, colour);
    gotoXY(x + 2, 2);
    writeChar('F');
    writeChar(bufferLabels[static_cast<std::size_t>(i)]);
  }
  selectWindow(wholeScreen);
}

void drawMainScreen() {
  InterruptGuard guard;
  const ReceiverState& rx = receiverState();
  const SettingsState& settings = settingsState();
  clearWindow();

  drawBox(50, 15, 79, 19, 15);
  writeAt(58, 15, " CORRESPONDENT ");
  for (const Label& label : correspondentLabels) writeAt(label.x, label.y, label.text);

  drawBox(50, 9, 79, 14, 7);
  for (std::size_t i = 0; i < infoLines.size(); ++i) writeAt(51, 10 + static_cast<int>(i), infoLines[i]);
  if (!settings.myCall.empty()) writeAt(51, 11, bannerLine(settings.myCall.view()));

  for (const Region& r : traceRegions) {
    drawBox(r.x1, r.y1, r.x2, r.y2, r.colour);
    writeAt(r.title.x, r.title.y, r.title.text);
  }

  drawMacroBar(false);
  drawBufferBoxes(false);

  drawBox(1, 23, 79, 25, 15);
  writeAt(3, 24, "SPEED:");
  // Start-up sets the sample period first; a zero one shows no figure
  // rather than dividing by it.
  const int period = rx.samplePeriod;
  if (period > 0) {
    writeInt(receiveSpeedFigure(), 3);
  } else {
    writeText("   ");
  }
  writeAt(15, 24, "SYNCHRO: AUTO F");
  writeAt(32, 24, "RX: COM3/CTS");
  drawnSourceField.clear();
  if (receivingFromSource()) showReceiveSource();
  writeAt(48, 24, "WORD-SEP: ");
  writeInt(rx.wordSeparation, 2);
  writeAt(63, 24, "TX: ");
  writeInt(transmitSpeedFigure(), 3);
  writeText("/COM2");

  for (const Label& line : fileLines) writeAt(line.x, line.y, line.text);
}

void showSpeedFigures() {
  InterruptGuard guard;
  selectWindow(wholeScreen);
  setTextColor(statusColour);
  if (receiverState().samplePeriod > 0) {
    gotoXY(9, 24);
    writeInt(receiveSpeedFigure(), 3);
  }
  gotoXY(67, 24);
  writeInt(transmitSpeedFigure(), 3);
}

void noteStatusMarker(StatusMarker marker, bool on) {
  const auto bit = static_cast<std::uint8_t>(marker);
  std::atomic<std::uint8_t>& markers = ownScreen().statusMarkers;
  if (on) {
    markers.fetch_or(bit);
  } else {
    markers.fetch_and(static_cast<std::uint8_t>(~bit));
  }
}

bool statusMarkerOn(StatusMarker marker) {
  return (screenState().statusMarkers.load() & static_cast<std::uint8_t>(marker)) != 0;
}

void showStatusMarkers() {
  InterruptGuard guard;
  // Written from wherever the foreground is: its window, cursor and colour
  // stay as they were (the TRANSMIT window's echo goes on at its cursor).
  const ConsoleState found = console().saveState();
  selectWindow(wholeScreen);
  if (statusMarkerOn(StatusMarker::Ptt)) {
    console().setTextAttr(pttAttr);
    writeAt(markerColumn, 24, "PTT");
  } else {
    // Blanks as the cell before them, which nothing writes: the end as the
    // default screen has it.
    const std::uint8_t blank = console().cell(markerColumn - 2, 23).attr;
    const bool net = statusMarkerOn(StatusMarker::NetKeying);
    const bool noSound = statusMarkerOn(StatusMarker::NoSound);
    const bool openSpots = statusMarkerOn(StatusMarker::OpenSpots);
    console().setTextAttr(net ? netKeyingAttr : blank);
    writeAt(markerColumn, 24, net ? "N" : " ");
    console().setTextAttr(openSpots ? netKeyingAttr : blank);
    writeText(openSpots ? "T" : " ");
    console().setTextAttr(noSound ? noSoundAttr : blank);
    writeText(noSound ? "S" : " ");
  }
  console().restoreState(found);
}

void setStatusMarker(StatusMarker marker, bool on) {
  noteStatusMarker(marker, on);
  showStatusMarkers();
}

void showPtt(bool on) { setStatusMarker(StatusMarker::Ptt, on); }

namespace {

// What the RX field shows from column 36 on, blanks included. Called with
// the interrupt gate held: a plugged-in source changes its label as it reads.
std::string receiveField() {
  std::string field(8, ' ');
  if (std::string_view label = receiveSourceLabel(); !label.empty()) {
    field.replace(0, std::min<std::size_t>(label.size(), 8), label.substr(0, 8));
  } else {
    field = "COM" + std::to_string(receivePort()) + "/" + std::string(receiveLineName());
    if (receivePort() == 0) field = "COM /" + std::string(receiveLineName());
    field.resize(8, ' ');
  }
  return field;
}

void drawReceiveField(const std::string& field) {
  selectWindow(wholeScreen);
  setTextColor(statusColour);
  writeAt(36, 24, field);
  drawnSourceField = field;
}

}  // namespace

void showReceiveSource() {
  InterruptGuard guard;
  drawReceiveField(receiveField());
}

void refreshReceiveSource() {
  if (!receivingFromSource()) return;
  InterruptGuard guard;
  std::string field = receiveField();
  if (field == drawnSourceField) return;
  // Drawn from the receive loop between its keys: the status window and
  // white are what it writes in, whatever else it finds.
  const ConsoleState found = console().saveState();
  drawReceiveField(field);
  console().restoreState(found);
}

void showBannerCall() {
  InterruptGuard guard;
  selectWindow(wholeScreen);
  setTextColor(infoColour);
  std::string line = bannerLine(stationCall());
  line.resize(infoWidth, ' ');  // over whatever call stood there
  writeAt(51, 11, line);
}

}  // namespace skedola
