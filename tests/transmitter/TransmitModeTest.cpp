// Transmit mode on the whole station: typed keys, their echo and the keying
// recorded on the transmit port, the editing keys, buffers, speed and port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Lines.h"
#include "platform/Console.h"
#include "transmitter/TransmitTestRun.h"
#include "ui/TransmitMode.h"

namespace skedola {
namespace {

using test::transmitOpen;
using test::TransmitRun;
using test::trimmed;
namespace key = test::key;

constexpr std::uint16_t com1Control = 0x3F8 + 4, com2Control = 0x2F8 + 4;

TEST(TransmitMode, TypedTextIsEchoedInCapitalsAndKeyedWithTheStartUpCounts) {
  TransmitRun run;
  run.type(20, "ea");
  run.run(400);
  EXPECT_EQ(test::rowText(2, 5, 75).find(" *** TRANSMIT *** "), 26u);
  EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), "EA");
  // Typed at tick 20, keyed from the next tick: E, a letter gap, A.
  EXPECT_EQ(run.firstDown(), 21u);
  EXPECT_EQ(run.keying(), (std::vector<int>{14, 45, 14, 12, 42}));
  EXPECT_EQ(station().mode, OperatingMode::Idle) << "the run ended; the station let go of the key";
  EXPECT_EQ(run.sim.serial.port(2).control, 0);
}

TEST(TransmitMode, BackspaceTakesBackTheLastQueuedCharacter) {
  struct Case {
    const char* typed;
    std::vector<int> keying;
    const char* echo;
  };
  const Case cases[] = {
      // The only character, while its dash is keyed: released at once.
      {"T", {9}, ""},
      // Several queued: the last goes, the one being sent is not disturbed.
      {"TE", {42}, "T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TransmitRun run;
    run.type(20, c.typed);
    run.press(30, {key::Backspace});
    run.run(300);
    EXPECT_EQ(run.keying(), c.keying);
    EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), c.echo);
    EXPECT_EQ(station().txEchoLength, static_cast<int>(std::string(c.echo).size()));
  }
}

TEST(TransmitMode, BackspaceAtTheStartOfARowErasesTheEndOfTheRowAbove) {
  TransmitRun run;
  run.type(20, std::string(69, 'E') + "%");  // the 69th E ends row 1, % opens row 2
  run.press(30, {key::Backspace, key::Backspace});
  run.type(40, "T");
  run.run(60);
  EXPECT_EQ(TransmitRun::transmitRow(1), std::string(68, 'E') + "T");
  EXPECT_EQ(trimmed(TransmitRun::transmitRow(2)), "");
}

TEST(TransmitMode, FirstEscStopsSendingAndStaysSecondEscLeaves) {
  TransmitRun run;
  bool openAfterFirst = false;
  run.type(20, "TTT");
  run.press(30, {key::Esc});
  run.at(35, [&] {
    openAfterFirst = station().mode == OperatingMode::Transmit && station().popupTop != nullptr;
    EXPECT_TRUE(station().txText.empty());
  });
  run.press(40, {key::Esc});
  run.run(100);
  EXPECT_TRUE(openAfterFirst);
  EXPECT_EQ(run.keying(), std::vector<int>{9}) << "released at the first ESC";
  EXPECT_EQ(station().popupTop, nullptr);
  EXPECT_EQ(test::rowText(2, 1, 1)[0], static_cast<char>(179)) << "the INPUT box is back under the window";
}

TEST(TransmitMode, AnFKeyReplacesTheQueueWithTheKeyReleasedFirst) {
  struct Case {
    int buffer;
    std::vector<int> keying;
    const char* echo;
  };
  const Case cases[] = {
      // T keyed from 21, released at F2 (30); a space, a drop, then E E.
      {2, {9, 45, 14, 45, 14}, "T EE"},
      // An empty buffer queues a single space: the key goes up and stays up.
      {3, {9}, "T "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    TransmitRun run;
    station().buffers[2] = "EE";
    station().bufferCount = 3;
    run.type(20, "T");
    run.press(30, {key::F(c.buffer)});
    run.run(300);
    EXPECT_EQ(run.keying(), c.keying);
    EXPECT_EQ(TransmitRun::transmitRow(1).substr(0, std::string(c.echo).size()), c.echo);
    EXPECT_EQ(station().txEchoLength, c.buffer == 2 ? 3 : 1) << "the echo store holds the new queue";
  }
}

TEST(TransmitMode, SpeedKeysRedrawTheWindowAndChangeTheCounts) {
  TransmitRun run;
  run.type(20, "AB");
  run.press(30, {key::Del});
  std::string afterDel;
  run.at(31, [&] { afterDel = trimmed(TransmitRun::transmitRow(1)); });
  run.press(200, {key::Up});
  std::string afterUp, speedUp;
  run.at(201, [&] {
    afterUp = trimmed(TransmitRun::transmitRow(1));
    speedUp = test::rowText(24, 67, 69);
  });
  run.press(400, {key::Down});
  run.type(410, "E");
  run.run(600);
  EXPECT_EQ(afterDel, "") << "Del clears the window";
  EXPECT_EQ(afterUp, "AB") << "a redraw brings the echo back";
  EXPECT_EQ(speedUp, " 72");
  EXPECT_EQ(test::rowText(24, 63, 73), "TX:  70/COM");
  EXPECT_EQ(run.keying().back(), 11) << "up and back down: the computed dot of 70";
}

TEST(TransmitMode, PortKeysChooseReportedPortsAndLetTheOldPortGo) {
  {
    TransmitRun run(2);
    run.press(20, {key::alt(3)});
    run.run(40);
    EXPECT_EQ(transmitPort(), 2);
    EXPECT_FALSE(station().configChanged);
  }
  TransmitRun run;
  run.type(20, "T");
  run.press(30, {key::alt(1)});
  run.run(200);
  EXPECT_EQ(transmitPort(), 1);
  EXPECT_TRUE(station().configChanged);
  EXPECT_EQ(test::rowText(24, 74, 74), "1");
  // The dash let go on COM2 at the change and finished on COM1.
  EXPECT_EQ(run.keying(2), std::vector<int>{9});
  EXPECT_EQ(run.sim.serial.port(2).control, 0);
  EXPECT_EQ(run.firstDown(1), 31u);
  EXPECT_EQ(run.keying(1), std::vector<int>{32});
}

// The keyboard help, or the notice a terminal too small shows in place of
// the screen, pauses sending at the end of the element being keyed: a dot
// or dash begun goes on air whole, and sending goes on with the next step
// when the pause ends. Either pause keys the same.
TEST(TransmitMode, SendingPausesAtTheEndOfTheElementBeingKeyed) {
  enum class Pause { Help, Notice };
  struct Case {
    const char* what;
    const char* typed;       // at tick 20, keyed from 21
    std::uint64_t from, to;  // the pause
    std::vector<int> keying;
  };
  // "TT": dash 21..63, a letter gap (43) and the drop (1) after it.
  // "AT": dot 21..35, element gap 35..47, dash 47..89.
  const Case cases[] = {
      {"in a dash: it ends at its time", "TT", 30, 150, {42, 44 + 151 - 63, 42}},
      {"in the gap after a dot: the gap goes on after", "AT", 40, 150, {14, 12 + 150 - 40, 42, 45, 42}},
      {"over before the dash ended: no pause at all", "TT", 30, 50, {42, 45, 42}},
  };
  for (Pause pause : {Pause::Help, Pause::Notice}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(pause == Pause::Help ? "help " : "notice ") + c.what);
      TransmitRun run;
      run.type(20, c.typed);
      // The help is up from the tick after Alt-H to the one of the key that
      // closes it; the notice is given the same ticks.
      if (pause == Pause::Help) {
        run.press(c.from, {key::AltH});
        run.press(c.to, {key::Esc});
      } else {
        run.sim.input.scriptNotice(c.from + 1, c.to + 1);
      }
      bool toneWithKey = true;
      for (std::uint64_t t = c.from; t < c.to; ++t)
        run.at(t, [&] {
          toneWithKey = toneWithKey && run.sim.speaker.on() == ((run.sim.serial.port(2).control & 1) != 0);
        });
      run.run(600);
      EXPECT_EQ(run.keying(), c.keying);
      EXPECT_TRUE(toneWithKey) << "the side tone follows the key through the pause";
      EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), c.typed);
    }
  }
}

// Under the notice no key acts: what is typed meanwhile is neither queued
// nor echoed, and an ESC does not stop sending.
TEST(TransmitMode, KeysTypedUnderTheNoticeAreLost) {
  TransmitRun run;
  run.type(20, "E");
  run.sim.input.scriptNotice(30, 100);
  run.press(40, {key::Esc});
  run.type(50, "T");
  run.press(60, {key::F(1)});
  run.type(120, "I");
  run.run(300);
  EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), "EI");
  // E's dot ends at 35; its letter gap (43) and drop wait for the notice
  // to go at 100, and I follows.
  EXPECT_EQ(run.keying(), (std::vector<int>{14, 100 + 44 - 35, 14, 12, 14}));
}

// The program stopped (SIGTSTP): the machine holds the lines down at once
// and the key goes up with them. When they are given back, the element cut
// off is keyed again from its beginning, never its rest alone.
TEST(TransmitMode, AfterTheLinesWereHeldTheElementCutOffStartsAgain) {
  struct Case {
    const char* what;
    const char* typed;
    std::uint64_t from, to;  // the hold, set after these ticks
    std::vector<int> keying;
  };
  const Case cases[] = {
      // Down at 21, up with the hold at 30: the whole dash after it.
      {"in a dash", "T", 30, 100, {9, 100 + 1 - 30, 42}},
      // Held in a gap: nothing is cut, the gap goes on.
      {"in the gap after a dot", "AE", 40, 100, {14, 12 + 100 - 40, 42, 45, 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransmitRun run;
    run.type(20, c.typed);
    run.at(c.from, [&] { run.sim.serial.holdLines(true); });
    bool upWhileHeld = true;
    for (std::uint64_t t = c.from + 1; t < c.to; ++t)
      run.at(t, [&] {
        upWhileHeld = upWhileHeld && run.sim.serial.port(2).control == 0 && !run.sim.speaker.on();
      });
    run.at(c.to, [&] { run.sim.serial.holdLines(false); });
    run.run(500);
    EXPECT_TRUE(upWhileHeld) << "the register too, so that nothing is raised when the lines are given back";
    EXPECT_EQ(run.keying(), c.keying);
  }
}

// Control bytes in a buffer (a backspace, a line end of a file written
// elsewhere, a bell) are not keyed; the echo leaves them out too, so that it
// shows what is sent, however it is drawn.
TEST(TransmitMode, TheEchoOfABufferShowsWhatIsSent) {
  enum class Shown { FKey, Redrawn, Picked };
  struct Case {
    const char* what;
    Shown shown;
  };
  const Case cases[] = {
      {"F1", Shown::FKey}, {"F1, then Up redraws", Shown::Redrawn}, {"a click on box F1", Shown::Picked}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TransmitRun run;
    station().buffers[1] = "ABC\b\b\bXYZ\n\r\aE";
    station().bufferCount = 1;
    const std::uint32_t beeps = console().beeps();
    if (c.shown == Shown::Picked) {
      run.sim.input.scriptMouse(20, test::mouseX(2), test::mouseY(20), 1);
      run.sim.input.scriptMouse(22, test::mouseX(2), test::mouseY(20), 0);
    } else {
      run.press(20, {key::F(1)});
    }
    if (c.shown == Shown::Redrawn) run.press(30, {key::Up, key::Down});
    run.run(40);
    EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), " ABCXYZE");
    EXPECT_EQ(trimmed(TransmitRun::transmitRow(2)), "");
    EXPECT_EQ(console().beeps(), beeps);
  }

  // The view of the buffer (the right button held) shows it the same way.
  {
    TransmitRun run;
    station().buffers[1] = "ABC\b\b\bXYZ\n\r\aE";
    station().bufferCount = 1;
    run.sim.input.scriptMouse(20, test::mouseX(2), test::mouseY(20), 2);
    std::string view;
    run.at(30, [&] { view = trimmed(test::rowText(10, 2, 47)) + "|" + trimmed(test::rowText(11, 2, 47)); });
    run.run(40);
    EXPECT_EQ(view, "ABCXYZE|");
  }

  // Taken back with Backspace, a byte that was not shown erases nothing.
  TransmitRun run;
  station().buffers[1] = "AB\b";
  station().bufferCount = 1;
  run.press(20, {key::F(1), key::Backspace});
  run.press(30, {key::Backspace});
  run.run(40);
  EXPECT_EQ(trimmed(TransmitRun::transmitRow(1)), " A");
  EXPECT_EQ(station().txText.view(), " A");
}

TEST(TransmitMode, EchoStoreKeepsTheNewest3000Characters) {
  TransmitRun run;
  std::uint64_t tick = 20;
  for (int batch = 0; batch < 13; ++batch, tick += 10) {
    run.type(tick, std::string(250, static_cast<char>('A' + batch)));
    run.press(tick, {key::Esc});  // stops sending; the echo stays
  }
  run.press(tick, {key::Up});
  run.run(tick + 10);
  const StationState& s = station();
  EXPECT_EQ(s.txEchoLength, 3000);
  EXPECT_EQ(s.txEcho[1], 'B');
  EXPECT_EQ(s.txEcho[3000], 'M');
  // 3000 characters in rows of 69: the last row holds 33.
  EXPECT_EQ(TransmitRun::transmitRow(4), std::string(33, 'M') + std::string(36, ' '));
}

TEST(TransmitMode, AFullQueueSwallowsTheKeysWaiting) {
  TransmitRun run;
  run.type(20, std::string(300, 'E'));
  run.type(30, "T");   // still full: lost too
  run.type(100, "T");  // the first E has gone: room for one
  run.run(110);
  EXPECT_EQ(station().txEchoLength, 256);
  EXPECT_EQ(station().txEcho[256], 'T');
  EXPECT_EQ(station().txText.view().back(), 'T');
}

}  // namespace
}  // namespace skedola
