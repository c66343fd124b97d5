// The fixed main screen: frames, information box, file lines, status line,
// the macro bar and the buffer boxes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace skedola {

// The information box, one line each at (51,10)..(51,13).
constexpr auto infoRule = [] {
  std::array<char, 28> rule{};
  rule.fill(static_cast<char>(196));
  return rule;
}();
constexpr auto infoLines = std::to_array<std::string_view>({
    "  S K E D O L A v 2.5",
    "       ** Q Z 9 Q Z **",
    std::string_view(infoRule.data(), infoRule.size()),
    "       Alt-H  for help",
});
static_assert(infoLines.size() == 4);

// Indexed from 1 like the slots they label; entry 0 is unused. Macro cell i
// stands for macro key i - 1 and slot i; cell 16 for the greeting.
constexpr std::array<char, 17> macroLabels{'\0', '0', '1', '2', '3', '4', '5', '6', '7',
                                           '8',  '9', 'A', 'B', 'C', 'D', 'E', 'F'};
constexpr std::array<char, 9> bufferLabels{'\0', '1', '2', '3', '4', '5', '6', '7', '8'};

// The windows of the screen, as setWindow takes them (screen columns and
// rows from 1).
struct ScreenRect {
  int x1, y1, x2, y2;
};
constexpr ScreenRect wholeScreen{1, 1, 80, 25};
constexpr ScreenRect inputWindow{4, 2, 76, 3};      // the INPUT trace
constexpr ScreenRect correctedWindow{4, 6, 76, 7};  // the CORRECTED trace
constexpr ScreenRect textWindow{4, 10, 45, 17};     // the decoded TEXT
// The one-row window of the status fields; a field's window column is its
// screen column - 3.
constexpr ScreenRect statusWindow{4, 24, 78, 24};
// The TRANSMIT popup over the two traces, frame included.
constexpr ScreenRect transmitWindow{5, 2, 75, 7};

void selectWindow(const ScreenRect& r);

// The call of the banner and the farewell: the operator's (myCall) or the
// station's own, and the banner line that shows it spaced out, centred as
// the station's own is.
constexpr std::string_view defaultCall = "QZ9QZ";
std::string_view stationCall();
std::string bannerLine(std::string_view call);

void drawBox(int x1, int y1, int x2, int y2, int colour);
void drawMacroBar(bool loaded);
void drawBufferBoxes(bool loaded);
void drawMainScreen();
// Rewrite, after start-up has drawn them, the fields a setting changes: both
// speed figures of the status line; the banner's call.
void showSpeedFigures();
// The markers of the status line's free end (columns 76..78 of row 24;
// 75 stays blank after the transmit port, 79 is the frame). PTT, while the
// line carries it, covers the whole end as "PTT": the transmitter is on,
// and nothing else there matters as much. Otherwise each of the others has
// a cell of its own, so that none hides another: "N" in column 76 while
// network keying is on (--cw-server), "T" in column 77 while the spot
// server listens beyond this machine (--spots-telnet ADDR:PORT), "S" in
// column 78 while the side tone is silent for want of a sound device. With
// none of them the end is blank, as the default screen has it.
enum class StatusMarker : std::uint8_t { Ptt = 1, NetKeying = 2, NoSound = 4, OpenSpots = 8 };
// The marker noted, not drawn: for before start-up has drawn the screen.
void noteStatusMarker(StatusMarker marker, bool on);
bool statusMarkerOn(StatusMarker marker);
// The free end drawn as the markers say, from wherever the foreground is:
// its window, cursor and colour stay as they were.
void showStatusMarkers();
// Noted and drawn.
void setStatusMarker(StatusMarker marker, bool on);
// The PTT marker.
void showPtt(bool on);
void showBannerCall();
// The RX field of the status line as the receive source has it: COMn/LINE
// for a modem-status line, the label of another source (such as "AUDIO").
void showReceiveSource();
// The RX field drawn again when the plugged-in source read now changed its
// label since (the sound card's pitch); nothing otherwise.
void refreshReceiveSource();

}  // namespace skedola
