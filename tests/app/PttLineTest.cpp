// PTT on the real serial path: the real binary with --ptt rts on four ptys
// (the modem shim gives them modem lines and logs every DTR/RTS change, see
// support/PtyModem.h), in tmux. RTS comes up its lead before DTR, and every
// way the station ends or stops while PTT is on lets it down.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/PtyModem.h"
#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;
using skedola::test::eventually;
using skedola::test::haveTmux;
using skedola::test::PtyModem;
using skedola::test::shellQuote;
using skedola::test::slurp;

class PttStation : public skedola::test::TmuxServer {
 public:
  PttStation(const std::string& environment, const std::string& afterStation) : TmuxServer("ptt") {
    std::string command = environment + " " + skedola::test::modemEnvironment(dir()) +
                          " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " + SKEDOLA_BINARY +
                          " --ptt rts --ptt-lead 50 --ptt-tail 5000 --record-keying keying.txt";
    for (int n = 1; n <= 4; ++n) {
      com[n] = std::make_unique<PtyModem>(dir());
      command += " --com" + std::to_string(n) + " " + com[n]->device();
    }
    std::ofstream(dir() / "run.sh") << "cd " << shellQuote(dir().string()) << "\n"
                                    << command << "\n"
                                    << afterStation << "sleep 600\n";
    start(80, 25, "LC_ALL=C.UTF-8 sh " + (dir() / "run.sh").string());
  }
  ~PttStation() { EXPECT_EQ(skedola::test::refusedOpens(dir()), "") << "a /dev/ttyS* device was opened"; }

  bool shows(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  int pid() { return std::atoi(slurp(dir() / "pid").c_str()); }
  // In transmit mode, a T typed.
  bool typeT() {
    if (!shows("*** HELP ***")) return false;
    keys("Space");
    if (!shows("SYNCHRO: AUTO F")) return false;
    keys("F10");
    if (!shows("*** TRANSMIT ***")) return false;
    keys("T");
    return true;
  }
  // The T keyed, and PTT held by its tail and shown.
  bool keyedWithPtt() {
    return typeT() && eventually([&] { return com[2]->rts() && lead() > 0; }) && shows("PTT");
  }
  // Seconds from RTS coming up alone (past the pulse of opening the port,
  // which raises both) to DTR coming up; -1 before both happened.
  double lead() {
    bool rts = false, dtr = false;
    double up = -1;
    for (const auto& c : com[2]->changes()) {
      if (c.rts && !rts && !c.dtr && up < 0) up = c.seconds;
      if (c.dtr && !dtr && up >= 0) return c.seconds - up;
      rts = c.rts;
      dtr = c.dtr;
    }
    return -1;
  }

  // The PTT timeline beside the keying's, as far as it is written: ends
  // with PTT off, after it was on.
  bool pttRecordedUpAndDown() {
    const std::string text = slurp(dir() / "keying.txt.ptt");
    return text.find("\n1 ") != std::string::npos && text.size() > 2 &&
           text.substr(text.rfind('\n', text.size() - 2) + 1, 2) == "0 ";
  }

  std::array<std::unique_ptr<PtyModem>, 5> com;
};

struct Ending {
  const char* name;
  const char* environment;
  int signal;  // 0: the crash hook's fault
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class PttEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(PttEnding, LetsRtsDown) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const Ending e = GetParam();
  PttStation t(e.environment, "echo \"EXIT=$?\"\n");
  if (e.signal) {
    ASSERT_TRUE(t.keyedWithPtt()) << t.screen();
    EXPECT_GE(t.lead(), 0.045) << "50 ms is 14 ticks, 51.3 ms";
    EXPECT_LT(t.lead(), 0.5);
    kill(t.pid(), e.signal);
  } else {
    // The crash hook faults on the tick after the key first goes down.
    ASSERT_TRUE(t.typeT()) << t.screen();
  }
  ASSERT_TRUE(t.shows("EXIT=")) << t.screen();
  EXPECT_GT(t.lead(), 0) << "PTT came up, then the key";
  EXPECT_FALSE(t.com[2]->rts());
  EXPECT_FALSE(t.com[2]->dtr());
  EXPECT_TRUE(t.pttRecordedUpAndDown()) << slurp(t.dir() / "keying.txt.ptt");
}

INSTANTIATE_TEST_SUITE_P(PttLine, PttEnding,
                         ::testing::Values(Ending{"SIGTERM", "", SIGTERM}, Ending{"SIGHUP", "", SIGHUP},
                                           Ending{"Segv", "SKEDOLA_TEST_CRASH=segv", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopped (SIGTSTP) with PTT on: RTS goes down while the station is stopped.
TEST(PttLine, SuspendedRtsIsDown) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  PttStation t("set -m;",
               "echo \"STOPPED=$?\"\n"
               "while [ ! -e resume ]; do sleep 0.05; done\n"
               "fg > /dev/null\n"
               "echo \"EXIT=$?\"\n");
  ASSERT_TRUE(t.keyedWithPtt()) << t.screen();
  kill(t.pid(), SIGTSTP);
  ASSERT_TRUE(t.shows("STOPPED=")) << t.screen();
  EXPECT_FALSE(t.com[2]->rts());
  // Each line is written as its interval ends: the PTT the stop ended is.
  EXPECT_NE(slurp(t.dir() / "keying.txt.ptt").find("\n1 "), std::string::npos)
      << "the file says so while stopped\n"
      << slurp(t.dir() / "keying.txt.ptt");
  std::ofstream(t.dir() / "resume");
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << t.screen();
  kill(t.pid(), SIGTERM);
  ASSERT_TRUE(t.shows("EXIT=")) << t.screen();
  EXPECT_FALSE(t.com[2]->rts());
  EXPECT_TRUE(t.pttRecordedUpAndDown()) << slurp(t.dir() / "keying.txt.ptt");
}

// Leaving transmit mode drops it at once, before its tail, and the exit
// dialog ends the station with RTS down.
TEST(PttLine, LeavingTransmitModeDropsIt) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  PttStation t("", "echo \"EXIT=$?\"\n");
  ASSERT_TRUE(t.keyedWithPtt()) << t.screen();
  // The first ESC may only stop the T's letter gap; the next leaves.
  for (int i = 0; i < 20 && t.screen().find("*** TRANSMIT ***") != std::string::npos; ++i) {
    if (i % 5 == 0) t.keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(eventually([&] { return !t.com[2]->rts(); })) << "PTT let go";
  EXPECT_EQ(t.screen().find("PTT"), std::string::npos) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.shows("Do you really want to quit ?")) << t.screen();
  t.keys("Y");
  ASSERT_TRUE(t.shows("EXIT=")) << t.screen();
  EXPECT_FALSE(t.com[2]->rts());
}

// SIGTSTP where it cannot stop (no job control: the station started from a
// script, as here, or by a tmux command): the lines drop and come back at
// once. Whenever they come back, PTT comes up alone and waits its lead, and
// the dash that was cut is keyed again whole.
TEST(PttLine, ASuspendThatCannotStopGivesPttItsLeadAndTheCutDashWhole) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  PttStation t("", "echo \"EXIT=$?\"\n");
  ASSERT_TRUE(t.typeT()) << t.screen();
  t.keys("T T T T T T");
  // A few stops, each in the middle of a dash (the hold and its end fall
  // within one tick or across one, as it happens).
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(eventually([&] { return t.com[2]->dtr(); })) << "round " << round;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    kill(t.pid(), SIGTSTP);
    ASSERT_TRUE(eventually([&] { return !t.com[2]->dtr(); }));
  }
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << "the station went on: " << t.screen();
  // Every T keyed: seven whole dashes after the stops.
  auto wholeDashes = [&] {
    int n = 0;
    for (const auto& i : t.com[2]->dtrIntervals())
      if (i.mark && i.milliseconds > 140) ++n;
    return n;
  };
  EXPECT_TRUE(eventually([&] { return wholeDashes() >= 7 && !t.com[2]->dtr(); })) << wholeDashes();
  kill(t.pid(), SIGTERM);
  ASSERT_TRUE(t.shows("EXIT=")) << t.screen();

  const auto changes = t.com[2]->changes();
  bool pttSeen = false, dtr = false;
  double rtsUp = -1, dtrUp = -1;
  int drops = 0;
  for (std::size_t k = 0; k < changes.size(); ++k) {
    const auto& c = changes[k];
    if (c.rts && !c.dtr && !pttSeen) pttSeen = true;  // past the pulse of opening the port
    if (!pttSeen) {
      dtr = c.dtr;
      continue;
    }
    if (dtr && !c.dtr && !c.rts) {
      // A hold: next PTT alone, then the key a lead later.
      ++drops;
      ASSERT_LT(k + 2, changes.size());
      EXPECT_TRUE(changes[k + 1].rts && !changes[k + 1].dtr)
          << "PTT came back without its lead, drop " << drops;
      EXPECT_GE(changes[k + 2].seconds - changes[k + 1].seconds, 0.045) << "drop " << drops;
    }
    if (c.rts && !c.dtr) rtsUp = c.seconds;
    if (c.dtr && !dtr) dtrUp = c.seconds;
    if (!c.dtr && dtr && c.rts) {
      // A dash that ended as keyed: whole (42 ticks, 153.8 ms).
      EXPECT_GT(c.seconds - dtrUp, 0.140) << "a dash keyed in part, " << (c.seconds - dtrUp) * 1000 << " ms";
    }
    dtr = c.dtr;
  }
  (void)rtsUp;
  EXPECT_EQ(drops, 3);
  EXPECT_FALSE(t.com[2]->rts());
  EXPECT_FALSE(t.com[2]->dtr());
}

}  // namespace
