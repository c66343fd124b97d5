// PTT on RTS of the transmit port around the keying: its lead before the
// first element, its tail after the last, what ends it at once, its marker
// on the screen; from typed text and from the network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "support/Screen.h"
#include "transmitter/NetRun.h"
#include "transmitter/Ptt.h"
#include "transmitter/TransmitTestRun.h"

namespace skedola {
namespace {

using test::NetRun;
using test::TransmitRun;

// The ticks at which `bit` of COM2's modem control changed, in turn on, off.
std::vector<std::uint64_t> changes(const std::vector<SimSerialPorts::Write>& writes, std::uint8_t bit) {
  std::vector<std::uint64_t> out;
  bool level = false;
  for (const auto& w : writes) {
    const bool on = (w.value & bit) != 0;
    if (on == level) continue;
    level = on;
    out.push_back(w.tick);
  }
  return out;
}
constexpr std::uint8_t dtr = 1, rts = 2;
constexpr int lead50 = 14;   // 50 ms in whole ticks
constexpr int tail300 = 82;  // 300 ms

class Ptt : public ::testing::Test {
 protected:
  // After the run is made: a fresh station forgets its lines.
  void on(int leadMs, int tailMs) {
    configurePtt(true, leadMs, tailMs);
    usePttOnRts(true);
  }
  void TearDown() override {
    configurePtt(false, 0, 0);
    usePttOnRts(false);
  }
};

TEST_F(Ptt, LeadBeforeTheFirstElementTailAfterTheLastHeldBetweenWords) {
  TransmitRun run;
  on(50, 300);
  run.type(20, "e e");
  std::string marker, later;
  run.at(30, [&] { marker = test::rowText(24, 76, 78); });
  run.run(1000);
  later = test::rowText(24, 76, 78);
  const auto& w = run.sim.serial.port(2).writes;
  const auto key = changes(w, dtr), ptt = changes(w, rts);
  ASSERT_EQ(ptt.size(), 2u) << "one PTT over both words";
  ASSERT_EQ(key.size(), 4u);
  EXPECT_EQ(ptt[0], 21u);
  EXPECT_EQ(key[0] - ptt[0], static_cast<std::uint64_t>(lead50));
  EXPECT_EQ(ptt[1] - key[3], static_cast<std::uint64_t>(tail300));
  EXPECT_EQ(marker, "PTT");
  EXPECT_EQ(later, "   ");
}

TEST_F(Ptt, AStopDropsItAtOnce) {
  struct Case {
    const char* name;
    std::function<void(TransmitRun&)> stop;
  };
  const Case cases[] = {
      {"ESC", [](TransmitRun& r) { r.press(50, {test::key::Esc}); }},
      {"Backspace", [](TransmitRun& r) { r.press(50, {test::key::Backspace}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransmitRun run;
    on(0, 1000);
    run.type(20, "t");
    c.stop(run);
    run.run(400);
    const auto& w = run.sim.serial.port(2).writes;
    const auto key = changes(w, dtr), ptt = changes(w, rts);
    ASSERT_EQ(ptt.size(), 2u);
    ASSERT_EQ(key.size(), 2u);
    EXPECT_EQ(key[1], 50u);
    EXPECT_EQ(ptt[1], 50u);
  }
}

TEST_F(Ptt, TheMachineHoldingTheLinesDropsItAndItsLeadComesAgain) {
  TransmitRun run;
  on(50, 0);
  run.type(20, "tttt");
  run.at(60, [&] { run.sim.serial.holdLines(true); });
  run.at(100, [&] { run.sim.serial.holdLines(false); });
  run.run(900);
  const auto& w = run.sim.serial.port(2).writes;
  const auto ptt = changes(w, rts);
  ASSERT_GE(ptt.size(), 4u);
  EXPECT_LE(ptt[1], 61u) << "off when the lines are held";
  std::uint64_t firstKeyAfter = 0;
  for (const auto& x : w)
    if (x.tick > ptt[2] && (x.value & dtr)) {
      firstKeyAfter = x.tick;
      break;
    }
  EXPECT_EQ(firstKeyAfter - ptt[2], static_cast<std::uint64_t>(lead50));
}

TEST_F(Ptt, FromTheNetwork) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::string>> datagrams;
    std::vector<std::uint64_t> ptt;
  };
  const Case cases[] = {
      // ESC a holds it in receive mode from the moment it is taken, without
      // keying; its tail (300 ms)
      // follows the release.
      {{{20,
         "\x1b"
         "a1"},
        {100,
         "\x1b"
         "a0"}},
       {20, 100 + tail300}},
      // ESC d sets the lead: 20 ms, 6 ticks before the first element at 27.
      {{{15,
         "\x1b"
         "d20"},
        {20, "e"}},
       {21}},
      // An abort drops it with the key.
      {{{20, "t"},
        {40,
         "\x1b"
         "4"}},
       {21, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagrams.back().second);
    NetRun run;
    on(50, 300);
    for (const auto& [tick, d] : c.datagrams) run.send(tick, d);
    run.run(700);
    auto ptt = changes(run.sim.serial.port(2).writes, rts);
    if (c.ptt.size() == 1) {
      ASSERT_GE(ptt.size(), 1u);
      EXPECT_EQ(ptt[0], c.ptt[0]);
      const auto key = changes(run.sim.serial.port(2).writes, dtr);
      ASSERT_GE(key.size(), 1u);
      EXPECT_EQ(key[0] - ptt[0], 6u);
    } else {
      ptt.resize(std::min<std::size_t>(ptt.size(), 2));
      EXPECT_EQ(ptt, c.ptt);
    }
    EXPECT_EQ(run.sim.serial.port(2).control & rts, 0) << "let go when the station ended";
  }
}

TEST_F(Ptt, OffLeavesRtsAlone) {
  TransmitRun run;
  run.type(20, "e e");
  run.run(600);
  EXPECT_TRUE(changes(run.sim.serial.port(2).writes, rts).empty());
  EXPECT_EQ(test::rowText(24, 76, 78), "   ");
}

}  // namespace
}  // namespace skedola
