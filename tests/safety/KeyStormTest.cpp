// Random keys, extended keys and mouse reports into the whole station, with
// buffer and macro files present: whatever arrives, every dialog closes
// again, and each time the station is back in receive mode the popup stack
// is empty and the fixed parts of the main screen are as start-up drew them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/StationState.h"
#include "platform/Console.h"
#include "support/Screen.h"
#include "support/StationRun.h"
#include "ui/Popup.h"

namespace skedola {
namespace {

using test::StationRun;

// The cells no later write may change: frames, titles, labels, the
// information box, the fixed half of the file lines, the blank column 49
// beside the boxes and column 80. Screen columns and rows from 1.
struct Span {
  int row, from, to;
};
const std::vector<Span>& fixedSpans() {
  static const std::vector<Span> spans = [] {
    std::vector<Span> v;
    auto box = [&](int x1, int y1, int x2, int y2) {
      v.push_back({y1, x1, x2});
      v.push_back({y2, x1, x2});
      for (int y = y1 + 1; y < y2; ++y) {
        v.push_back({y, x1, x1});
        v.push_back({y, x2, x2});
      }
    };
    box(1, 1, 79, 4);    // INPUT
    box(1, 5, 79, 8);    // CORRECTED
    box(1, 9, 48, 18);   // TEXT
    box(50, 9, 79, 14);  // information
    box(50, 15, 79, 19);  // CORRESPONDENT
    box(1, 23, 79, 25);  // status
    for (int row = 10; row <= 13; ++row) v.push_back({row, 51, 78});
    for (int row = 16; row <= 18; ++row) v.push_back({row, 53, 61});
    v.push_back({20, 51, 65});
    v.push_back({21, 51, 65});
    v.push_back({22, 51, 79});
    for (int row = 9; row <= 22; ++row) v.push_back({row, 49, 49});
    for (int row = 1; row <= 25; ++row) v.push_back({row, 80, 80});
    v.push_back({24, 3, 8});    // SPEED:
    v.push_back({24, 15, 23});  // SYNCHRO:
    v.push_back({24, 32, 38});  // RX: COM
    v.push_back({24, 40, 40});  // /
    v.push_back({24, 48, 57});  // WORD-SEP:
    v.push_back({24, 63, 66});  // TX:
    v.push_back({24, 70, 73});  // /COM
    return v;
  }();
  return spans;
}

// Test mode writes its marker over the rule of the information box.
bool underTestMarker(int col, int row) { return row == 12 && col >= 57 && col <= 75; }

// The first difference in the fixed cells, empty when there is none.
std::string fixedDifference(const CellGrid& reference, const CellGrid& now, bool testMode) {
  for (const Span& s : fixedSpans())
    for (int col = s.from; col <= s.to; ++col) {
      if (testMode && underTestMarker(col, s.row)) continue;
      const Cell a = reference.at(col - 1, s.row - 1), b = now.at(col - 1, s.row - 1);
      if (!(a == b))
        return "cell (" + std::to_string(col) + "," + std::to_string(s.row) + ") was " +
               std::to_string(a.ch) + "/" + std::to_string(a.attr) + ", now " + std::to_string(b.ch) + "/" +
               std::to_string(b.attr);
    }
  return {};
}

void putFiles(SimFileSystem& files) {
  files.put("CONTEST.BUF",
            "!1\r\nCQ TEST DE QZ9QZ QZ9QZ TEST\r\n!2\r\nTNX 5NN\r\n!3\r\n\x07\x08\x1B[2J\r\n!8\r\nEIGHT\r\n");
  files.put("rag chew.buf", "!1\nHELLO ES TNX FER CALL\n!4\nBK\n");
  files.put("\x8E\x94 \x1B]0;X.BUF", "!2\r\nUMLAUT\r\n");
  files.put("QSO.MAC", "TNX FER QSO\r\n73 ES GL\r\nQRZ?\r\n\x1B[31mRED\r\n");
  files.put("empty.mac", "");
  files.put("LOCKED.MAC", "X\r\n");
  files.unreadable.insert("LOCKED.MAC");
}

struct StormReport {
  std::uint64_t receiveChecks = 0, transmitTicks = 0, viewTicks = 0, testModeTicks = 0;
  std::set<std::string> titles;  // of the popups seen on top
  std::string firstFault;
};

// Bytes the exit dialog would take as "yes": never scripted right after a
// byte that may open it (ESC, or Alt-X whose scan code is 45), so that a
// storm does not end early.
bool yes(std::uint8_t b) { return b == 'Y' || b == 'y' || b == 13; }
bool mayOpenExit(std::uint8_t b) { return b == 27 || b == 45; }

// One storm of `keys` events; the station keeps going until the script is
// used up, then is led out through the exit dialog.
void storm(std::uint32_t seed, int keys, bool withConfig, StormReport& report) {
  StationRun run;
  putFiles(run.sim.files);
  if (withConfig) run.sim.files.put("SKEDOLA.CFG", "RXPORT1\r\nTXPORT4\r\nDCD\r\nQSO.MAC\r\nrag chew.buf\r\n");

  std::mt19937 rng(seed);
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  std::uint64_t tick = 1;
  std::uint8_t last = 0;
  auto put = [&](std::uint8_t b) {
    if (mayOpenExit(last) && yes(b)) b = 'n';
    run.sim.input.scriptKey(tick, b);
    last = b;
  };
  put(' ');  // the start-up help

  // Keys that lead somewhere: transmit mode, the dialogs, the menus, help,
  // test mode, the port and line keys, buffers, speeds.
  const std::vector<std::vector<std::uint8_t>> meaningful = {
      {' '},   {13},    {27},    {0, 48}, {0, 50}, {0, 35}, {0, 20}, {0, 59}, {0, 60}, {0, 66},
      {0, 68}, {0, 72}, {0, 80}, {0, 75}, {0, 77}, {0, 71}, {0, 79}, {0, 83}, {0, 67}, {0, 102},
      {0, 120}, {0, 123}, {0, 124}, {0, 127}, {'A'}, {'5'}, {'%'}, {1},   {20},    {9},
  };
  for (int i = 0; i < keys; ++i) {
    tick += below(4);
    const std::uint32_t kind = below(100);
    if (kind < 40) {
      put(static_cast<std::uint8_t>(below(256)));
    } else if (kind < 65) {
      put(0);
      put(static_cast<std::uint8_t>(below(256)));
    } else if (kind < 88) {
      for (std::uint8_t b : meaningful[below(static_cast<std::uint32_t>(meaningful.size()))]) put(b);
    } else {
      // Mostly over the buffer boxes and the macro bar, where picks happen;
      // sometimes anywhere, off the screen included.
      const bool near = below(4) != 0;
      const int x = near ? static_cast<int>(below(400)) : static_cast<int>(below(1400)) - 400;
      const int y = near ? 136 + static_cast<int>(below(40)) : static_cast<int>(below(600)) - 200;
      run.sim.input.scriptMouse(tick, x, y, static_cast<int>(below(8)));
      if (below(2)) run.sim.input.scriptMouse(tick + 1 + below(30), x, y, 0);
    }
  }
  // Out of whatever is open: each ESC closes one level or stops a send
  // (in receive mode it opens or closes the exit question), and a last "n"
  // answers that question if it is open.
  run.sim.input.scriptMouse(tick, 0, 0, 0);
  for (int i = 0; i < 8; ++i) {
    tick += 400;
    run.sim.input.scriptKey(tick, 27);
  }
  run.sim.input.scriptKey(tick + 400, 'n');

  CellGrid reference{};
  bool haveReference = false;
  bool quitScripted = false;
  OperatingMode lastMode = OperatingMode::Idle;
  run.sim.timer.afterTick = [&](std::uint64_t now) {
    const StationState& s = station();
    const OperatingMode mode = s.mode;
    if (s.popupTop) report.titles.insert(s.popupTop->title);
    if (mode == OperatingMode::Transmit) ++report.transmitTicks;
    if (s.viewOpen) ++report.viewTicks;
    if (s.testMode) ++report.testModeTicks;
    if (mode == OperatingMode::Receive) {
      ++report.receiveChecks;
      if (s.popupTop && report.firstFault.empty())
        report.firstFault = "tick " + std::to_string(now) + ": popup '" + s.popupTop->title + "' open in receive mode";
      // The whole screen only when receive mode comes back, and now and
      // then while it lasts: the traces, text and status values move.
      if (lastMode != OperatingMode::Receive || now % 64 == 0) {
        const CellGrid grid = console().snapshot();
        if (!haveReference) {
          reference = grid;
          haveReference = true;
        } else if (std::string d = fixedDifference(reference, grid, s.testMode); !d.empty() && report.firstFault.empty()) {
          report.firstFault = "tick " + std::to_string(now) + ": " + d + "\n" + test::screenText();
        }
      }
      if (!quitScripted && !run.sim.input.pendingScript() && !s.popupTop) {
        quitScripted = true;
        run.sim.input.scriptKey(now + 1, 27);
        run.sim.input.scriptKey(now + 2, 'Y');
        run.sim.input.scriptKey(now + 3, 'N');
      }
    }
    lastMode = mode;
  };

  const bool quit = run.run(tick + 5000);
  fprintf(stderr, "seed %u scripted to %llu, ended at %llu, pending %d recv %llu tx %llu view %llu test %llu titles %zu\n", seed, (unsigned long long)tick, (unsigned long long)run.sim.now(), (int)run.sim.input.pendingScript(), (unsigned long long)report.receiveChecks, (unsigned long long)report.transmitTicks, (unsigned long long)report.viewTicks, (unsigned long long)report.testModeTicks, report.titles.size());
  run.sim.timer.afterTick = nullptr;
  discardPopups();
  EXPECT_TRUE(quit) << "seed " << seed << ": the station did not come back to the exit question";
  EXPECT_TRUE(haveReference);
  // The key is up and the side tone off after the exit, whatever was sent.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(run.sim.serial.port(n).control & 1, 0) << "COM" << n;
  EXPECT_FALSE(run.sim.speaker.on());
}

TEST(KeyStorm, RandomKeysAndMouseNeverLeaveAPopupOrAScarOnTheMainScreen) {
  struct Run {
    std::uint32_t seed;
    int keys;
    bool withConfig;
  };
  constexpr Run runs[] = {{1, 25000, false}, {2, 25000, true}, {3, 25000, false}, {4, 25000, true}};
  StormReport report;
  for (const Run& r : runs) {
    storm(r.seed, r.keys, r.withConfig, report);
    ASSERT_TRUE(report.firstFault.empty()) << "seed " << r.seed << ": " << report.firstFault;
  }
  // The storm went everywhere a station goes.
  EXPECT_GT(report.receiveChecks, 0u);
  EXPECT_GT(report.transmitTicks, 0u);
  EXPECT_GT(report.viewTicks, 0u);
  EXPECT_GT(report.testModeTicks, 0u);
  for (const char* title : {" *** HELP *** ", " *** KEYBOARD HELP *** ", " EXIT ", " NEW CORRESPONDENT ",
                            " BUFFER FILES ", " MACRO FILES ", " *** TRANSMIT *** ", "Message"})
    EXPECT_TRUE(report.titles.count(title)) << title << " never seen";
}

}  // namespace
}  // namespace skedola
