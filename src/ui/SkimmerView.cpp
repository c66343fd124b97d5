#include "ui/SkimmerView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Gate.h"
#include "platform/Keys.h"
#include "platform/Pc.h"
#include "screen/MainScreen.h"
#include "screen/Popup.h"
#include "skimmer/LiveSkimmer.h"
#include "spots/SpotLine.h"
#include "spots/Spotted.h"
#include "ui/Correspondent.h"

namespace skedola {

namespace {

// Inside the frame: 78 columns (one left free, so that no line wraps) by 23
// rows, the last for the keys.
constexpr int width = 77, listTop = 4, listRows = 19;
// Shades of code page 437, weakest first: blank, light, medium, dark, full.
constexpr char shades[] = {' ', '\xB0', '\xB1', '\xB2', '\xDB'};

std::string fit(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

void draw(const LiveSkimmer::Snapshot& s, std::size_t chosen, std::size_t first) {
  setTextColor(10);
  setTextBackground(0);
  gotoXY(1, 1);
  std::string line;
  for (std::size_t c = 0; c < static_cast<std::size_t>(width); ++c) {
    const float db = c < s.spectrum.size() ? s.spectrum[c] : 0.0f;
    line += shades[std::clamp(static_cast<int>(db / 6), 0, 4)];
  }
  writeText(line);
  char scale[96];
  std::snprintf(scale, sizeof scale, "%-6.0f%*s%6.0f Hz", s.lowHz, width - 15, "", s.highHz);
  setTextColor(7);
  gotoXY(1, 2);
  writeText(fit(scale, width));
  gotoXY(1, 3);
  setTextColor(14);
  writeText(fit("   FREQ  SNR WPM  CALL        TEXT", width));
  const DialReading dial = viewDial();
  for (int row = 0; row < listRows; ++row) {
    const std::size_t i = first + static_cast<std::size_t>(row);
    gotoXY(1, listTop + row);
    if (i >= s.channels.size()) {
      setTextBackground(0);
      writeText(fit("", width));
      continue;
    }
    const Skimmer::ChannelView& c = s.channels[i];
    char head[64];
    // A call spotted (to the cluster clients) has a star after it.
    // With a dial known (--dial-khz, --rig), the radio's frequency in kHz;
    // one kept from a rig that went away has a '?' after it.
    char frequency[16];
    if (dial.known) {
      std::snprintf(frequency, sizeof frequency, "%8.1f%c",
                    signalFrequencyHz(dial, c.frequencyHz, false) / 1000, dial.current ? ' ' : '?');
    } else {
      std::snprintf(frequency, sizeof frequency, "%6.0f ", c.frequencyHz);
    }
    std::snprintf(head, sizeof head, "%c%s%4.0f %3.0f  %-10s%c ", c.id == s.followed ? '>' : ' ', frequency,
                  c.snrDb, c.wpm, c.lastCall.substr(0, 10).c_str(), spottedLately(c.lastCall) ? '*' : ' ');
    setTextColor(i == chosen ? 0 : 15);
    setTextBackground(i == chosen ? 7 : 0);
    writeText(fit(head + c.recent, width));
  }
  setTextBackground(0);
  setTextColor(7);
  gotoXY(1, listTop + listRows);
  writeText(
      fit(s.channels.empty() ? "  no signal yet" : "  Up/Down choose, Enter follows, C his call, ESC closes",
          width));
}

}  // namespace

void skimmerView() {
  LiveSkimmer* live = liveSkimmer();
  if (!live) return;
  // The view covers the windows the tick writes to, as help does.
  setMode(OperatingMode::Idle);
  hideCursor();
  openPopup(1, 1, 80, 25, " SKIMMER ", 11, 12);
  clearWindow();
  live->setViewOpen(true);
  LiveSkimmer::Snapshot snap;
  std::size_t chosen = 0, first = 0;
  std::uint32_t chosenId = 0;
  bool follow = false;
  // A left click on a signal's line chooses it, as Up and Down do; the
  // whole screen is the view's, so the pointer may go anywhere on it.
  mouseSetXRange(0, 632);
  mouseSetYRange(0, 198);
  unsigned presses = mouseState().presses;
  for (;;) {
    live->snapshot(snap, width);
    // The choice stays on its signal as others come and go.
    for (std::size_t i = 0; i < snap.channels.size(); ++i)
      if (snap.channels[i].id == chosenId) chosen = i;
    if (!snap.channels.empty()) chosen = std::min(chosen, snap.channels.size() - 1);
    if (chosen < first) first = chosen;
    if (chosen >= first + listRows) first = chosen - listRows + 1;
    const MouseState pointer = mouseState();
    if (pointer.presses != presses) {
      presses = pointer.presses;
      // Eight units a cell; the list's window row listTop is screen row
      // listTop + 1 (1-based) under the popup's frame.
      const int row = pointer.y / 8 - listTop;
      const std::size_t at = first + static_cast<std::size_t>(std::max(row, 0));
      // Let go already by now, or the left button held: not the others.
      const bool left = (pointer.buttons & 1) || pointer.buttons == 0;
      if (left && row >= 0 && row < listRows && at < snap.channels.size()) chosen = at;
    }
    chosenId = snap.channels.empty() ? 0 : snap.channels[chosen].id;
    draw(snap, chosen, first);
    if (!keyPressed()) {
      waitForInput();
      continue;
    }
    const std::uint8_t key = readKey();
    if (key == keyEsc) break;
    if (key == keyEnter && chosenId != 0) {
      follow = true;
      break;
    }
    // C: the chosen signal's call becomes HIS CALL of the correspondent.
    if ((key == 'c' || key == 'C') && chosenId != 0) takeCorrespondentCall(snap.channels[chosen].lastCall);
    if (key == 0) {
      const std::uint8_t code = readKey();
      if (code == scanUp && chosen > 0) chosenId = snap.channels[--chosen].id;
      if (code == scanDown && chosen + 1 < snap.channels.size()) chosenId = snap.channels[++chosen].id;
    }
  }
  live->setViewOpen(false);
  // The pointer back over the buffer boxes and the macro bar, where the
  // station keeps it from start-up on.
  mouseSetXRange(0, 376);
  mouseSetYRange(138, 168);
  closePopup();
  showCursor();
  showCorrespondentBox();  // HIS CALL may be new
  drawMacroBar(true);
  if (follow && chosenId == snap.followed) {
    // Enter on the signal followed: back to the sound card's own receive.
    {
      InterruptGuard guard;  // the tick reads the label
      live->follow(0, 0);
    }
    useReceiveSource(live->stationSource());
    showReceiveSource();
  } else if (follow) {
    {
      InterruptGuard guard;
      live->follow(chosenId, snap.channels[chosen].frequencyHz);
    }
    useReceiveSource(&live->followed());
    showReceiveSource();
  }
  setMode(OperatingMode::Receive);
}

}  // namespace skedola
