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

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Console.h"
#include "platform/Cp437.h"
#include "platform/linux/InputDecoder.h"
#include "platform/linux/LinuxInput.h"
#include "screen/Popup.h"
#include "support/Screen.h"
#include "support/StationRun.h"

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
    box(1, 1, 79, 4);     // INPUT
    box(1, 5, 79, 8);     // CORRECTED
    box(1, 9, 48, 18);    // TEXT
    box(50, 9, 79, 14);   // information
    box(50, 15, 79, 19);  // CORRESPONDENT
    box(1, 23, 79, 25);   // status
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

// What a storm scripts: bytes as readKey gives them and mouse reports, in
// order, at a tick that moves on as it goes.
struct Script {
  StationRun& run;
  std::mt19937 rng;
  std::uint64_t tick = 1;
  std::uint8_t last = 0;
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); }
  void key(std::uint8_t b) {
    if (mayOpenExit(last) && yes(b)) b = 'n';
    run.sim.input.scriptKey(tick, b);
    last = b;
  }
  void mouse(int x, int y, int buttons) { run.sim.input.scriptMouse(tick, x, y, buttons); }
};

// Keys that lead somewhere: transmit mode, the dialogs, the menus, help,
// test mode, the port and line keys, buffers, speeds.
const std::vector<std::vector<std::uint8_t>> meaningful = {
    {' '},    {13},     {27},     {0, 48},  {0, 50}, {0, 35}, {0, 20}, {0, 59}, {0, 60}, {0, 66},
    {0, 68},  {0, 72},  {0, 80},  {0, 75},  {0, 77}, {0, 71}, {0, 79}, {0, 83}, {0, 67}, {0, 102},
    {0, 120}, {0, 123}, {0, 124}, {0, 127}, {'A'},   {'5'},   {'%'},   {1},     {20},    {9},
};

// Random bytes 0..255, extended keys of every scan code, meaningful keys
// and mouse reports.
void randomKeys(Script& script, int keys) {
  for (int i = 0; i < keys; ++i) {
    script.tick += script.below(4);
    const std::uint32_t kind = script.below(100);
    if (kind < 40) {
      script.key(static_cast<std::uint8_t>(script.below(256)));
    } else if (kind < 65) {
      script.key(0);
      script.key(static_cast<std::uint8_t>(script.below(256)));
    } else if (kind < 88) {
      for (std::uint8_t b : meaningful[script.below(static_cast<std::uint32_t>(meaningful.size()))])
        script.key(b);
    } else {
      // Mostly over the buffer boxes and the macro bar, where picks happen;
      // sometimes anywhere, off the screen included.
      const bool near = script.below(4) != 0;
      const int x = near ? static_cast<int>(script.below(400)) : static_cast<int>(script.below(1400)) - 400;
      const int y =
          near ? 136 + static_cast<int>(script.below(40)) : static_cast<int>(script.below(600)) - 200;
      script.mouse(x, y, static_cast<int>(script.below(8)));
      if (script.below(2)) script.run.sim.input.scriptMouse(script.tick + 1 + script.below(30), x, y, 0);
    }
  }
}

// One storm; the station keeps going until the script is used up, then is
// led out through the exit dialog.
template <typename Generate>
void storm(std::uint32_t seed, bool withConfig, Generate generate, StormReport& report) {
  StationRun run;
  putFiles(run.sim.files);
  if (withConfig)
    run.sim.files.put("SKEDOLA.CFG", "RXPORT1\r\nTXPORT4\r\nDCD\r\nQSO.MAC\r\nrag chew.buf\r\n");
  Script script{run, std::mt19937(seed)};
  script.key(' ');  // the start-up help
  generate(script);
  std::uint64_t tick = script.tick;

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
        report.firstFault =
            "tick " + std::to_string(now) + ": popup '" + s.popupTop->title + "' open in receive mode";
      // The whole screen only when receive mode comes back, and now and
      // then while it lasts: the traces, text and status values move.
      if (lastMode != OperatingMode::Receive || now % 64 == 0) {
        const CellGrid grid = console().snapshot();
        if (!haveReference) {
          reference = grid;
          haveReference = true;
        } else if (std::string d = fixedDifference(reference, grid, s.testMode);
                   !d.empty() && report.firstFault.empty()) {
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
  run.sim.timer.afterTick = nullptr;
  discardPopups();
  EXPECT_TRUE(quit) << "seed " << seed << ": the station did not come back to the exit question";
  EXPECT_TRUE(haveReference);
  // No port is left keyed after the exit, whatever was sent or tested.
  for (int n = 1; n <= 4; ++n) {
    if (!comPresent(n)) continue;
    EXPECT_EQ(run.sim.serial.port(n).control & 1, 0) << "seed " << seed << ": DTR left up on COM" << n;
  }
  EXPECT_FALSE(run.sim.speaker.on());
}

// What a terminal, or a noisy line into it, may send: text, controls,
// Alt prefixes, CSI and SS3 sequences with any parameters and finals,
// mouse reports in both forms with any numbers, OSC strings, UTF-8 whole
// and broken, and plain noise.
std::string terminalBytes(std::mt19937& rng, int pieces) {
  auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  auto number = [&] {
    switch (below(4)) {
      case 0: return std::to_string(below(10));
      case 1: return std::to_string(below(300));
      case 2: return std::to_string(rng());
      default: return std::string(1 + below(30), static_cast<char>('0' + below(10)));
    }
  };
  auto params = [&] {
    std::string p;
    const std::uint32_t n = below(6);
    for (std::uint32_t i = 0; i < n; ++i) p += (i ? ";" : "") + (below(5) ? number() : std::string());
    return p;
  };
  std::string out;
  for (int i = 0; i < pieces; ++i) {
    switch (below(12)) {
      case 0: out += static_cast<char>(0x20 + below(95)); break;
      case 1: out += static_cast<char>(below(32)); break;
      case 2: out += "\x1B"; break;
      case 3:
        out += "\x1B";
        out += static_cast<char>(below(128));
        break;
      case 4: {
        out += "\x1B[";
        if (below(4) == 0) out += "<=>?"[below(4)];
        out += params();
        if (below(6) == 0) out += static_cast<char>(0x20 + below(16));  // an intermediate
        out += static_cast<char>(0x40 + below(63));
        break;
      }
      case 5:
        out += "\x1BO";
        if (below(2)) out += static_cast<char>('0' + below(10));
        out += static_cast<char>(below(128));
        break;
      case 6: out += "\x1B[<" + params() + (below(2) ? "M" : "m"); break;
      case 7:
        out += "\x1B[M";
        for (int k = 0; k < 3; ++k) out += static_cast<char>(below(256));
        break;
      case 8: out += "\x1B]" + params() + (below(2) ? "\x07" : "\x1B\\"); break;
      case 9: {
        std::string utf8;
        appendUtf8(utf8, static_cast<char32_t>(0x80 + below(0x10FF80)));
        out += below(4) ? utf8 : utf8.substr(0, 1 + below(static_cast<std::uint32_t>(utf8.size())));
        break;
      }
      case 10:
        out += "\x1B[" + std::string(below(80), static_cast<char>('0' + below(10)));
        break;  // never ended
      default: out += static_cast<char>(below(256)); break;
    }
  }
  return out;
}

// Decodes `bytes` fed in pieces cut at random, then a pause.
std::vector<InputEvent> decodeInPieces(const std::string& bytes, std::mt19937& rng) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t n = 1 + rng() % 16;
    decoder.feed(std::string_view(bytes).substr(pos, n), events);
    pos += n;
  }
  decoder.timeout(events);
  return events;
}

TEST(InputStorm, TheDecoderGivesTheSameKeysHoweverTheBytesArriveAndAlwaysRecovers) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = terminalBytes(rng, 200);
    InputDecoder whole;
    std::vector<InputEvent> once;
    whole.feed(bytes, once);
    whole.timeout(once);
    const std::vector<InputEvent> pieces = decodeInPieces(bytes, rng);
    ASSERT_EQ(once, pieces) << "round " << round << ": " << testing::PrintToString(bytes);
    ASSERT_LE(once.size(), bytes.size());
    for (const InputEvent& e : once) {
      if (e.kind == InputEvent::Kind::Key) {
        // A plain character, or 0 and a scan code: never a 0 alone, which
        // would make the station read the next key as a scan code.
        ASSERT_TRUE(e.code != 0 ? e.scan == 0 : e.scan != 0) << testing::PrintToString(bytes);
      } else {
        ASSERT_GE(e.buttons, 0);
        ASSERT_LE(e.buttons, 7);
      }
    }
    // After the pause nothing is left over, and the next key is read as it is.
    ASSERT_FALSE(whole.pending());
    std::vector<InputEvent> next;
    whole.feed("\x1B[A", next);
    ASSERT_EQ(next, std::vector<InputEvent>{extendedEvent(72)});
  }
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
    storm(
        r.seed, r.withConfig, [&](Script& script) { randomKeys(script, r.keys); }, report);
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

// Terminal input, noise and all, through the decoder into the station, as
// the terminal thread hands it on: keys to the queue, mouse reports to the
// pointer within the limits start-up sets.
void terminalInput(Script& script, int bursts) {
  // Keys a terminal sends for the station's commands, so that the storm
  // reaches every mode: SPACE, ENTER, ESC, Alt-B, Alt-M, Alt-H, Alt-T, F1,
  // F10, Up, Down, Del, and the right and left buttons over the boxes.
  const std::vector<std::string> commands = {
      " ",
      "\r",
      "\x1B",
      "\x1B"
      "b",
      "\x1B"
      "m",
      "\x1B"
      "h",
      "\x1B"
      "t",
      "\x1BOP",
      "\x1B[21~",
      "\x1B[A",
      "\x1B[B",
      "\x1B[3~",
      "\x1B[<2;3;20M",
      "\x1B[<2;3;20m",
      "\x1B[<0;9;21M",
      "\x1B[<0;9;21m",
      "\x1B[<2;11;22M",
      "\x1B[<2;11;22m",
      "CQ",
      "\x01",
  };
  InputDecoder decoder;
  std::vector<InputEvent> events;
  for (int i = 0; i < bursts; ++i) {
    std::string bytes = script.below(2) ? terminalBytes(script.rng, 1 + static_cast<int>(script.below(6)))
                                        : commands[script.below(static_cast<std::uint32_t>(commands.size()))];
    events.clear();
    decoder.feed(bytes, events);
    if (script.below(3)) decoder.timeout(events);  // a pause after the burst
    for (const InputEvent& e : events) {
      if (e.kind == InputEvent::Kind::Key) {
        script.key(e.code);
        if (e.code == 0) script.key(e.scan);
      } else {
        script.mouse(mouseUnits(e.col, 0, 376), mouseUnits(e.row, 138, 168), e.buttons);
      }
    }
    script.tick += script.below(5);
  }
  events.clear();
  decoder.timeout(events);
}

TEST(InputStorm, TerminalInputThroughTheDecoderNeverLeavesAPopupOrAScar) {
  StormReport report;
  for (std::uint32_t seed : {11u, 12u}) {
    storm(
        seed, seed == 12u, [](Script& script) { terminalInput(script, 20000); }, report);
    ASSERT_TRUE(report.firstFault.empty()) << "seed " << seed << ": " << report.firstFault;
  }
  EXPECT_GT(report.transmitTicks, 0u);
  EXPECT_GT(report.viewTicks, 0u);
  for (const char* title : {" BUFFER FILES ", " MACRO FILES ", " *** TRANSMIT *** ", " EXIT "})
    EXPECT_TRUE(report.titles.count(title)) << title << " never seen";
}

}  // namespace
}  // namespace skedola
