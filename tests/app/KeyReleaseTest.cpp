// The key is never left down: the real binary on the simulated machine in a
// real terminal (tmux), keying a dash, ended or stopped in every way it can
// be. The keying recorder writes each interval as it ends, so the file shows
// when the key went down and, at the end, the level it was left at. The
// terminal's mode is compared before and after with stty.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;
using skedola::test::eventually;
using skedola::test::haveTmux;
using skedola::test::run;
using skedola::test::slurp;

// A dash at the slowest speed (20): 120 ticks.
constexpr double slowDashMs = 120 * 4369.0 * 1000.0 / 1193182.0;

// The process has ended (or is a zombie nobody has reaped yet).
bool gone(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
}

struct Interval {
  int level;
  double ms;
};

std::vector<Interval> timeline(const std::string& text) {
  std::vector<Interval> out;
  std::istringstream in(text);
  Interval i{};
  while (in >> i.level >> i.ms) out.push_back(i);
  return out;
}

// The station in a detached tmux server of its own, in an empty directory,
// started by a shell script: `environment` goes in front of the station's
// command, `afterStation` is the script's next lines.
class Station : public skedola::test::TmuxServer {
 public:
  Station(const std::string& environment, const std::string& afterStation = "echo \"EXIT=$?\"\n")
      : TmuxServer("keyup") {
    std::ofstream(dir() / "run.sh") << "cd '" << dir().string() << "'\n"
                                    << "stty -g > stty.before\n"
                                    << "echo BEFORE-MARK\n"
                                    << environment << " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' "
                                    << SKEDOLA_BINARY
                                    << " --demo --record-keying keying.txt --sidetone-wav tone.wav\n"
                                    << afterStation << "stty -g > stty.after\n"
                                    << "sleep 600\n";
    start(80, 25, "LC_ALL=C.UTF-8 sh " + (dir() / "run.sh").string());
  }

  bool shows(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  int pid() { return std::atoi(slurp(dir() / "pid").c_str()); }
  std::vector<Interval> keying() { return timeline(slurp(dir() / "keying.txt")); }
  std::string file(const std::string& name) { return slurp(dir() / name); }

  // Transmit mode at the slowest speed, so that a dash is long.
  bool transmitSlowly() {
    if (!shows("*** HELP ***")) return false;
    keys("Space");
    if (!shows("SYNCHRO: AUTO F")) return false;
    keys("F10");
    if (!shows("*** TRANSMIT ***")) return false;
    std::string downs;
    for (int i = 0; i < 25; ++i) downs += " Down";
    keys(downs);
    return shows("TX:  20/COM2");
  }
  // Types T (one dash each) and waits for the key to go down: the first
  // line of the file is the space before it.
  bool keyDash(const std::string& dashes = "T") {
    const std::size_t before = keying().size();
    keys(dashes);
    return eventually([&] { return keying().size() > before; });
  }
};

// The side tone's WAV file (16-bit mono at 8000 samples a second): how long
// it lasts and where its last sound ends [ms]; negative when it is not one.
struct WavSpan {
  double ms = -1, lastSoundMs = -1;
};

WavSpan wavSpan(const std::string& bytes) {
  WavSpan span;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(36, 4, "data") != 0) return span;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  const std::size_t samples = std::min<std::size_t>(u32(40), bytes.size() - 44) / 2;
  span.ms = static_cast<double>(samples) / 8.0;
  for (std::size_t i = samples; i-- > 0;) {
    const auto lo = static_cast<std::uint8_t>(bytes[44 + 2 * i]);
    const auto hi = static_cast<std::uint8_t>(bytes[45 + 2 * i]);
    if (lo != 0 || hi != 0) {
      span.lastSoundMs = static_cast<double>(i + 1) / 8.0;
      break;
    }
  }
  return span;
}

double totalMs(const std::vector<Interval>& k) {
  double ms = 0;
  for (const Interval& i : k) ms += i.ms;
  return ms;
}

std::string describe(const std::vector<Interval>& k) {
  std::string out;
  for (const Interval& i : k) out += std::to_string(i.level) + " " + std::to_string(i.ms) + "\n";
  return out;
}

struct Ending {
  const char* name;
  int signal;
  bool closeTerminal;  // the terminal goes away (SIGHUP from the kernel)
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class SignalEnding : public ::testing::TestWithParam<Ending> {};

// The signal comes while the dash is keyed: the file ends with that dash cut
// short and the key up, the station ends as that signal ends a process, and
// the terminal is as it was.
TEST_P(SignalEnding, ReleasesADashKeyedAndEndsByTheSignal) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const Ending e = GetParam();
  // Should this machine be so slow that the dash has ended before the
  // signal is sent, or has not yet lasted a tick, the case is run again.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    Station t("");
    ASSERT_TRUE(t.transmitSlowly()) << t.screen();
    ASSERT_GT(t.pid(), 0);
    ASSERT_TRUE(t.keyDash()) << t.screen();
    const pid_t pid = t.pid();
    if (e.closeTerminal) {
      t.tmux("kill-server");
      ASSERT_TRUE(eventually([&] { return gone(pid); })) << "the station outlived its terminal";
    } else {
      kill(pid, e.signal);
      ASSERT_TRUE(t.shows("EXIT=")) << t.screen();
    }
    const std::vector<Interval> k = t.keying();
    // Taken in the very tick the key went down (a loaded machine's tick can
    // stand still that long): down and up in one tick is no interval, so
    // there is no dash to look at: again.
    if (k.size() == 2 && k[0].level == 0 && k[1].level == 0 && k[1].ms == 0) continue;
    ASSERT_GE(k.size(), 3u) << describe(k);
    const Interval& dash = k[k.size() - 2];
    ASSERT_EQ(dash.level, 1) << describe(k);
    if (dash.ms >= slowDashMs - 0.01) continue;  // the signal came after the dash: again
    EXPECT_EQ(k.back().level, 0) << "the file ends with the key up\n" << describe(k);
    // The side tone's file holds all of it too, up to the stop, the dash cut
    // short by it included (and its fall of a few milliseconds after).
    const WavSpan wav = wavSpan(t.file("tone.wav"));
    const double keyedMs = totalMs(k) - k.back().ms;
    EXPECT_NEAR(wav.ms, keyedMs, 10.0) << describe(k);
    EXPECT_NEAR(wav.lastSoundMs, keyedMs, 10.0) << describe(k);
    if (!e.closeTerminal) {
      const std::string after = t.screen();
      EXPECT_NE(after.find("EXIT=" + std::to_string(128 + e.signal)), std::string::npos) << after;
      EXPECT_NE(after.find("BEFORE-MARK"), std::string::npos) << "the station's screen is left\n" << after;
      EXPECT_EQ(after.find("TRANSMIT"), std::string::npos) << after;
      ASSERT_TRUE(eventually([&] { return fs::exists(t.dir() / "stty.after"); }));
      EXPECT_EQ(t.file("stty.after"), t.file("stty.before")) << "terminal mode restored";
    }
    return;
  }
  FAIL() << "the signal never came while the dash was keyed";
}

INSTANTIATE_TEST_SUITE_P(KeyRelease, SignalEnding,
                         ::testing::Values(Ending{"SIGTERM", SIGTERM, false}, Ending{"SIGHUP", SIGHUP, false},
                                           Ending{"SIGINT", SIGINT, false}, Ending{"SIGQUIT", SIGQUIT, false},
                                           Ending{"TerminalClosed", SIGHUP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Fault {
  const char* name;
  const char* crash;  // SKEDOLA_TEST_CRASH
  int exitStatus;     // as the shell reports it
  const char* message;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class FaultEnding : public ::testing::TestWithParam<Fault> {};

// A fault on the tick after the key went down: the key up, the terminal
// given back, the process ended as the fault ends it.
TEST_P(FaultEnding, LetsGoOfTheKeyAndTheTerminal) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const Fault f = GetParam();
  Station t(std::string("SKEDOLA_TEST_CRASH=") + f.crash);
  ASSERT_TRUE(t.shows("*** HELP ***")) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.shows("SYNCHRO: AUTO F")) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << t.screen();
  t.keys("T");
  ASSERT_TRUE(t.shows("EXIT=")) << t.screen();
  const std::string after = t.screen();
  EXPECT_NE(after.find("EXIT=" + std::to_string(f.exitStatus)), std::string::npos) << after;
  EXPECT_NE(after.find(f.message), std::string::npos) << after;
  EXPECT_NE(after.find("BEFORE-MARK"), std::string::npos) << "the station's screen is left\n" << after;
  EXPECT_EQ(after.find("TRANSMIT"), std::string::npos) << after;
  ASSERT_TRUE(eventually([&] { return fs::exists(t.dir() / "stty.after"); }));
  EXPECT_EQ(t.file("stty.after"), t.file("stty.before")) << "terminal mode restored";

  // Down on one tick, the fault on the next: the file shows that tick keyed
  // and then the key up.
  const std::vector<Interval> k = t.keying();
  ASSERT_GE(k.size(), 3u) << describe(k);
  EXPECT_EQ(k[k.size() - 2].level, 1) << describe(k);
  EXPECT_LT(k[k.size() - 2].ms, 20.0) << describe(k);
  EXPECT_EQ(k.back().level, 0) << describe(k);
}

INSTANTIATE_TEST_SUITE_P(KeyRelease, FaultEnding,
                         ::testing::Values(Fault{"Segv", "segv", 128 + SIGSEGV, "Segmentation fault"},
                                           Fault{"Abort", "abort", 128 + SIGABRT, "Abort"},
                                           Fault{"Fatal", "fatal", 2, "skedola: SKEDOLA_TEST_CRASH"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes typed into the terminal as they are, e.g. a mouse report.
std::string hexBytes(const std::string& bytes) {
  std::string out;
  char hex[4];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, " %02x", c);
    out += hex;
  }
  return out;
}

// A mouse button pressed on the macro cell of the RST and never let go (its
// release lost by the terminal): the station sends " 599" again and again.
// ESC stops it for good, a second ESC leaves transmit mode, and the station
// can be left as usual with the key up.
TEST(KeyRelease, EscapeStopsAMouseButtonHeldWithoutEnd) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Station t("");
  ASSERT_TRUE(t.shows("*** HELP ***")) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.shows("SYNCHRO: AUTO F")) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << t.screen();
  t.keys("-H" + hexBytes("\x1b[<0;5;22M"));  // left down on column 5 of row 22
  // Picked, and picked again: the echo shows the RST twice.
  ASSERT_TRUE(eventually([&] { return t.screen().find(" 599 599") != std::string::npos; })) << t.screen();

  t.keys("Escape");
  // The file settles once the mark the ESC cut (if it came in one) is
  // written; a refill would key the next "5" within a letter gap (165 ms),
  // so it stays as it is for ten times that.
  std::vector<Interval> atEscape;
  ASSERT_TRUE(eventually([&] {
    atEscape = t.keying();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return t.keying().size() == atEscape.size();
  })) << "keyed on and on after ESC\n"
      << describe(t.keying());
  std::this_thread::sleep_for(std::chrono::milliseconds(1650));
  const std::vector<Interval> later = t.keying();
  EXPECT_EQ(later.size(), atEscape.size()) << "keyed again after ESC\n" << describe(later);
  EXPECT_NE(t.screen().find("*** TRANSMIT ***"), std::string::npos) << "the first ESC stays" << t.screen();

  t.keys("Escape");
  ASSERT_TRUE(eventually([&] { return t.screen().find("TRANSMIT") == std::string::npos; })) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.shows("Do you really want to quit ?")) << t.screen();
  t.keys("Y");
  ASSERT_TRUE(t.shows("EXIT=")) << t.screen();
  EXPECT_NE(t.screen().find("EXIT=0"), std::string::npos) << t.screen();
  const std::vector<Interval> k = t.keying();
  ASSERT_FALSE(k.empty());
  EXPECT_EQ(k.back().level, 0) << describe(k);
}

// The terminal made too small while a dash is keyed: the notice stands in
// for the screen, the dash ends at its time and sending pauses; keys typed
// meanwhile act on nothing (ESC would have stopped sending). Enlarged again,
// sending goes on.
TEST(KeyRelease, UnderTheNoticeOfATooSmallTerminalSendingPausesAndNoKeyActs) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  // Should this machine be so slow that the dash has ended before the
  // notice shows, the case is run again.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    Station t("");
    ASSERT_TRUE(t.transmitSlowly()) << t.screen();
    ASSERT_TRUE(t.keyDash("T T T")) << t.screen();  // TTT
    t.tmux("resize-window -t station -x 60 -y 20");
    ASSERT_TRUE(t.shows("80x25")) << t.screen();
    if (t.keying().size() > 1) continue;  // the dash ended first: again
    t.keys("E Escape");
    ASSERT_TRUE(eventually([&] { return t.keying().size() >= 2; })) << "the dash ends";
    // A letter gap at speed 20 is 0.45 s: by now the next T would be keyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::vector<Interval> paused = t.keying();
    ASSERT_EQ(paused.size(), 2u) << "the space before the dash, and the dash\n" << describe(paused);
    EXPECT_EQ(paused.back().level, 1) << describe(paused);
    EXPECT_NEAR(paused.back().ms, slowDashMs, 0.5) << "the dash went on air whole\n" << describe(paused);

    t.tmux("resize-window -t station -x 80 -y 25");
    ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << t.screen();
    ASSERT_TRUE(eventually([&] { return t.keying().size() > paused.size() + 1; })) << "sending goes on";
    EXPECT_NE(t.screen().find("TTT"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("TTTE"), std::string::npos) << "nothing typed under the notice was queued";

    t.keys("Escape");  // stops what is left
    t.keys("Escape");  // and leaves
    ASSERT_TRUE(eventually([&] { return t.screen().find("TRANSMIT") == std::string::npos; })) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("Do you really want to quit ?")) << t.screen();
    t.keys("Y");
    // The transmit speed was changed, so the station offers to remember it.
    ASSERT_TRUE(t.shows("Save changes to .CFG file")) << t.screen();
    t.keys("N");
    ASSERT_TRUE(t.shows("EXIT=0")) << t.screen();
    EXPECT_EQ(t.keying().back().level, 0) << describe(t.keying());
    return;
  }
  FAIL() << "the notice never came while the dash was keyed";
}

// SIGTSTP while a dash is keyed: the key goes up and the terminal is the
// shell's while the station is stopped; `fg` gives the station its screen
// back, sending goes on with that dash keyed again whole, and it ends as
// usual. The script runs the station as a job, as an interactive shell does.
TEST(KeyRelease, SuspendedTheKeyIsUpAndTheTerminalIsGivenBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Station t("set -m;",
            "echo \"STOPPED=$?\"\n"
            "stty -g > stty.stopped\n"
            "while [ ! -e resume ]; do sleep 0.05; done\n"
            "fg > /dev/null\n"
            "echo \"EXIT=$?\"\n");
  ASSERT_TRUE(t.transmitSlowly()) << t.screen();
  ASSERT_TRUE(t.keyDash("T T T T T T")) << t.screen();  // seconds of sending
  kill(t.pid(), SIGTSTP);
  ASSERT_TRUE(t.shows("STOPPED=" + std::to_string(128 + SIGTSTP))) << t.screen();
  const std::string stopped = t.screen();
  EXPECT_NE(stopped.find("BEFORE-MARK"), std::string::npos) << stopped;
  EXPECT_EQ(stopped.find("TRANSMIT"), std::string::npos) << stopped;
  ASSERT_TRUE(eventually([&] { return fs::exists(t.dir() / "stty.stopped"); }));
  EXPECT_EQ(t.file("stty.stopped"), t.file("stty.before")) << "the terminal's mode while stopped";
  // The file is brought up to date before the stop: the last interval
  // written is the mark, ended by the stop (or a whole dash, should the
  // stop have come in a gap).
  const std::vector<Interval> atStop = t.keying();
  ASSERT_GE(atStop.size(), 2u) << describe(atStop);
  EXPECT_EQ(atStop.back().level, 1) << "the key went up as the station stopped\n" << describe(atStop);
  EXPECT_LE(atStop.back().ms, slowDashMs + 0.01) << describe(atStop);

  std::ofstream(t.dir() / "resume");
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << "the screen is back\n" << t.screen();
  ASSERT_TRUE(eventually([&] { return t.keying().size() > atStop.size() + 1; })) << "sending goes on";
  // After the stop's space, the dash it cut off is keyed again whole, not
  // the rest of it.
  const std::vector<Interval> resumed = t.keying();
  EXPECT_EQ(resumed[atStop.size()].level, 0) << describe(resumed);
  EXPECT_EQ(resumed[atStop.size() + 1].level, 1) << describe(resumed);
  EXPECT_NEAR(resumed[atStop.size() + 1].ms, slowDashMs, 0.5) << describe(resumed);
  t.keys("Escape");  // stops what is left
  t.keys("Escape");  // and leaves
  ASSERT_TRUE(eventually([&] { return t.screen().find("TRANSMIT") == std::string::npos; })) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.shows("Do you really want to quit ?")) << t.screen();
  t.keys("Y");
  // The transmit speed was changed, so the station offers to remember it.
  ASSERT_TRUE(t.shows("Save changes to .CFG file")) << t.screen();
  t.keys("N");
  ASSERT_TRUE(t.shows("EXIT=")) << t.screen();
  EXPECT_NE(t.screen().find("EXIT=0"), std::string::npos) << t.screen();
  ASSERT_TRUE(eventually([&] { return fs::exists(t.dir() / "stty.after"); }));
  EXPECT_EQ(t.file("stty.after"), t.file("stty.before"));
  EXPECT_EQ(t.keying().back().level, 0) << describe(t.keying());
}

}  // namespace
