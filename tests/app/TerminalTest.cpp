// The real binary in a real terminal: tmux runs it detached at a given size,
// keys go in with send-keys and the screen comes back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/PtyModem.h"
#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;
using skedola::test::haveTmux;
using skedola::test::run;
using skedola::test::shellQuote;
using skedola::test::slurp;

// One station in a detached tmux server of its own, in an empty directory.
class TmuxStation : public skedola::test::TmuxServer {
 public:
  // `environment` (assignments) goes in front of the station's command.
  TmuxStation(int columns, int rows, const std::string& arguments, const std::string& environment = "")
      : TmuxServer("term") {
    // The script records the terminal's mode before and after, and the
    // station's exit status; the pid file lets a test signal the station.
    std::ofstream(dir() / "run.sh") << "cd " << shellQuote(dir().string()) << "\n"
                                    << "stty -g > stty.before\n"
                                    << "echo BEFORE-MARK\n"
                                    << environment << " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' "
                                    << SKEDOLA_BINARY << " " << arguments << "\n"
                                    << "echo \"EXIT=$?\"\n"
                                    << "stty -g > stty.after\n"
                                    << "sleep 600\n";
    start(columns, rows, "LC_ALL=C.UTF-8 sh " + (dir() / "run.sh").string());
  }

  // Polls the screen until `text` shows; a generous limit, never a timing assertion.
  bool waitFor(const std::string& text, bool present = true) {
    for (int i = 0; i < 300; ++i) {
      if ((screen().find(text) != std::string::npos) == present) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  int pid() { return std::atoi(slurp(dir() / "pid").c_str()); }
};

TEST(TerminalTest, DemoStationRunsAndQuitsWithTheTerminalAsItWas) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxStation t(80, 25, "--demo");
  ASSERT_TRUE(t.waitFor("*** HELP ***")) << t.screen();
  EXPECT_TRUE(t.waitFor("RECEIVER:")) << "the whole help, once the frame is drawn\n" << t.screen();
  EXPECT_EQ(t.screen().find("BEFORE-MARK"), std::string::npos) << "the station has a screen of its own";

  t.keys("Space");
  ASSERT_TRUE(t.waitFor("*** HELP ***", false)) << t.screen();
  std::string main = t.screen();
  EXPECT_NE(main.find("SYNCHRO: AUTO F"), std::string::npos) << main;
  EXPECT_NE(main.find("RX: COM3/CTS"), std::string::npos) << main;
  EXPECT_NE(main.find("CONFIG  FILE:  none"), std::string::npos) << main;
  EXPECT_NE(main.find("┌──────────────── INPUT"), std::string::npos) << "frames drawn in code page 437";

  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Do you really want to quit ?")) << t.screen();
  t.keys("Y");
  ASSERT_TRUE(t.waitFor("EXIT=")) << t.screen();
  std::string after = t.screen();
  EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
  EXPECT_NE(after.find("73 de Vek - QZ9QZ!"), std::string::npos) << after;
  EXPECT_NE(after.find("BEFORE-MARK"), std::string::npos) << "the screen before the station is back";
  EXPECT_EQ(after.find("SYNCHRO"), std::string::npos) << after;
  ASSERT_TRUE(t.waitFor("EXIT=0"));
  for (int i = 0; i < 100 && !fs::exists(t.dir() / "stty.after"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(slurp(t.dir() / "stty.after"), slurp(t.dir() / "stty.before")) << "terminal mode restored";
}

TEST(TerminalTest, AltDSwitchesToTheAdaptiveDecoderAndTheNextStartHasIt) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  fs::path saved;
  {
    TmuxStation t(80, 25, "--demo --demo-text 'TEST DE QZ9QZ' --demo-wpm 30");
    ASSERT_TRUE(t.waitFor("*** HELP ***")) << t.screen();
    t.keys("Space");
    ASSERT_TRUE(t.waitFor("*** HELP ***", false)) << t.screen();
    ASSERT_TRUE(t.waitFor("SYNCHRO: AUTO F")) << t.screen();
    t.keys("M-d");
    ASSERT_TRUE(t.waitFor("SYNCHRO: ADAPT ")) << t.screen();
    // What comes into the emptied TEXT window is the adaptive decoder's,
    // from its own start.
    t.keys("DC");
    ASSERT_TRUE(t.waitFor("TEST DE QZ9QZ", false)) << t.screen();
    ASSERT_TRUE(skedola::test::eventually([&] {
      const std::string shown = t.screen();
      int rounds = 0;
      for (std::size_t at = shown.find("TEST DE QZ9QZ"); at != std::string::npos;
           at = shown.find("TEST DE QZ9QZ", at + 1))
        ++rounds;
      return rounds >= 2;  // a round that wraps at the window's edge is not counted
    })) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.waitFor("Do you really want to quit ?")) << t.screen();
    t.keys("Y");
    ASSERT_TRUE(t.waitFor("Save changes to .CFG file")) << t.screen();
    t.keys("Y");
    ASSERT_TRUE(t.waitFor("EXIT=0")) << t.screen();
    EXPECT_EQ(slurp(t.dir() / "SKEDOLA.CFG"), "RXPORT3\r\nTXPORT2\r\nCTS\r\ndecoder adaptive\r\n");
    saved = fs::temp_directory_path() / ("skedola-decoder-" + std::to_string(getpid()) + ".cfg");
    fs::copy_file(t.dir() / "SKEDOLA.CFG", saved, fs::copy_options::overwrite_existing);
  }
  // The next station starts with it, and has nothing new to save.
  TmuxStation next(80, 25, "--demo", "cp " + shellQuote(saved.string()) + " SKEDOLA.CFG &&");
  ASSERT_TRUE(next.waitFor("*** HELP ***")) << next.screen();
  next.keys("Space");
  ASSERT_TRUE(next.waitFor("*** HELP ***", false)) << next.screen();
  ASSERT_TRUE(next.waitFor("SYNCHRO: ADAPT ")) << next.screen();
  EXPECT_NE(next.screen().find("CONFIG  FILE:  SKEDOLA.CFG"), std::string::npos) << next.screen();
  next.keys("Escape");
  ASSERT_TRUE(next.waitFor("Do you really want to quit ?")) << next.screen();
  next.keys("Y");
  ASSERT_TRUE(next.waitFor("EXIT=0")) << next.screen();
  fs::remove(saved);
}

// The screen's lines joined by blanks, as one text to read a wrapped notice in.
std::string joinedLines(const std::string& screen) {
  std::istringstream in(screen);
  std::string out, line;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) continue;
    out += (out.empty() ? "" : " ") + line;
  }
  return out;
}

TEST(TerminalTest, ATooSmallTerminalShowsTheWholeNoticeWrappedToItsWidth) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  for (int columns : {60, 17}) {
    SCOPED_TRACE(columns);
    TmuxStation t(columns, 20, "--demo");
    const std::string notice = "SKEDOLA needs a terminal of 80x25; this one is " + std::to_string(columns) +
                               "x20. Please enlarge it.";
    ASSERT_TRUE(t.waitFor("enlarge")) << t.screen();
    EXPECT_EQ(joinedLines(t.screen()), notice) << t.screen();
  }
}

TEST(TerminalTest, ATerminalThatCannotPlaceTheCursorIsRefusedBeforeTheScreen) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxStation t(80, 25, "--demo", "TERM=dumb");
  ASSERT_TRUE(t.waitFor("EXIT=")) << t.screen();
  const std::string after = t.screen();
  EXPECT_NE(after.find("EXIT=2"), std::string::npos) << after;
  EXPECT_NE(joinedLines(after).find("the terminal 'dumb' cannot place the cursor"), std::string::npos)
      << after;
  EXPECT_NE(after.find("BEFORE-MARK"), std::string::npos) << after;
  ASSERT_TRUE(skedola::test::eventually([&] { return fs::exists(t.dir() / "stty.after"); }));
  EXPECT_EQ(slurp(t.dir() / "stty.after"), slurp(t.dir() / "stty.before"));
}

TEST(TerminalTest, ATooSmallTerminalShowsANoticeUntilItIsEnlarged) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxStation t(60, 20, "--demo");
  ASSERT_TRUE(t.waitFor("80x25")) << t.screen();
  EXPECT_EQ(t.screen().find("HELP"), std::string::npos) << t.screen();

  t.tmux("resize-window -t station -x 80 -y 25");
  ASSERT_TRUE(t.waitFor("*** HELP ***")) << t.screen();
  EXPECT_EQ(t.screen().find("80x25"), std::string::npos);
  t.keys("Space");
  ASSERT_TRUE(t.waitFor("*** HELP ***", false));
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Do you really want to quit ?")) << t.screen();
  t.keys("Y");
  ASSERT_TRUE(t.waitFor("EXIT=")) << t.screen();
  EXPECT_NE(t.screen().find("EXIT=0"), std::string::npos) << t.screen();
}

// Voluntary context switches of each thread of a process, by thread id.
std::map<std::string, long> threadSwitches(int pid) {
  std::map<std::string, long> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream status(slurp(task.path() / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        out[task.path().filename().string()] = std::atol(line.c_str() + line.find(':') + 1);
  }
  return out;
}

// With nothing to send and nothing changing on the screen, only the tick
// runs: the foreground waits for a key and the terminal thread for input or
// a change, neither on a timer of its own (a poll of a few milliseconds
// would wake them hundreds of times here).
TEST(TerminalTest, AnIdleStationWakesOnlyForItsTick) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
#ifdef SKEDOLA_TSAN
  GTEST_SKIP() << "ThreadSanitizer's runtime wakes threads of its own";
#endif
  TmuxStation t(80, 25, "--demo");
  ASSERT_TRUE(t.waitFor("*** HELP ***")) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.waitFor("SYNCHRO: AUTO F")) << t.screen();
  t.keys("F10");  // transmit mode, the queue empty: the receiver draws nothing
  ASSERT_TRUE(t.waitFor("*** TRANSMIT ***")) << t.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto before = threadSwitches(t.pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto after = threadSwitches(t.pid());
  ASSERT_GE(after.size(), 3u);
  std::vector<long> woken;
  for (const auto& [tid, n] : after) woken.push_back(n - (before.count(tid) ? before.at(tid) : 0));
  std::sort(woken.begin(), woken.end());
  EXPECT_GT(woken.back(), 100) << "the tick runs";
  for (std::size_t i = 0; i + 1 < woken.size(); ++i) EXPECT_LT(woken[i], 20) << "a thread woke on its own";
}

TEST(TerminalTest, ATerminationSignalRestoresTheTerminalAndEndsByIt) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxStation t(80, 25, "--demo");
  ASSERT_TRUE(t.waitFor("*** HELP ***")) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.waitFor("SYNCHRO: AUTO F")) << t.screen();
  ASSERT_GT(t.pid(), 0);
  kill(t.pid(), SIGTERM);
  ASSERT_TRUE(t.waitFor("EXIT=")) << t.screen();
  std::string after = t.screen();
  EXPECT_NE(after.find("EXIT=143"), std::string::npos) << after;  // 128 + SIGTERM, as a shell reports it
  EXPECT_NE(after.find("BEFORE-MARK"), std::string::npos) << after;
  EXPECT_EQ(after.find("SYNCHRO"), std::string::npos) << after;
  for (int i = 0; i < 100 && !fs::exists(t.dir() / "stty.after"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(slurp(t.dir() / "stty.after"), slurp(t.dir() / "stty.before"));
}

TEST(TerminalTest, TransmittedKeyingIsRecordedAndEndsWithTheKeyUp) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  TmuxStation t(80, 25, "--demo --record-keying keying.txt");
  ASSERT_TRUE(t.waitFor("*** HELP ***")) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.waitFor("SYNCHRO: AUTO F")) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.waitFor("*** TRANSMIT ***")) << t.screen();
  t.keys("PARIS Space PARIS");  // seconds of keying at the start speed
  // An interval is written when it ends: the first line means the key went down.
  bool keyed = false;
  for (int i = 0; i < 300 && !keyed; ++i) {
    keyed = slurp(t.dir() / "keying.txt").rfind("0 ", 0) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(keyed) << slurp(t.dir() / "keying.txt");
  // While sending, the first ESC stops it (key up at once) and the second
  // leaves transmit mode; a third opens the exit dialog.
  t.keys("Escape Escape");
  ASSERT_TRUE(t.waitFor("*** TRANSMIT ***", false)) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Do you really want to quit ?")) << t.screen();
  t.keys("Y");
  ASSERT_TRUE(t.waitFor("EXIT=")) << t.screen();
  EXPECT_NE(t.screen().find("EXIT=0"), std::string::npos) << t.screen();
  std::string keying = slurp(t.dir() / "keying.txt");
  EXPECT_NE(keying.find("\n1 "), std::string::npos) << keying;
  std::string last = keying.substr(keying.rfind('\n', keying.size() - 2) + 1);
  EXPECT_EQ(last.rfind("0 ", 0), 0u) << keying;  // the file ends with the key up
  EXPECT_LT(std::count(keying.begin(), keying.end(), '\n'), 40) << "the stop cut the sending short";
}

TEST(CommandLineTest, ABadDeviceOrFileIsAnErrorBeforeTheScreen) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  for (auto [arguments, message] :
       {Case{"--com2 /dev/null", "/dev/null: not a serial port"},
        Case{"--com1 /dev/skedola-none", "/dev/skedola-none: No such file or directory"},
        Case{"--replay /nonexistent/keying.txt", "/nonexistent/keying.txt"}}) {
    std::string out;
    // No terminal at all: the error must come before the station wants one.
    EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " " + arguments + " < /dev/null", &out), 2) << arguments;
    EXPECT_NE(out.find(message), std::string::npos) << arguments << ": " << out;
  }
}

TEST(CommandLineTest, ListPortsNamesACOMNumberForEachDevice) {
  std::string out;
  ASSERT_EQ(run(skedola::test::consoleGuard() + " " + SKEDOLA_BINARY + " --list-ports", &out), 0);
  EXPECT_TRUE(out.rfind("COM1  /dev/", 0) == 0 || out.rfind("No serial devices found", 0) == 0) << out;
}

}  // namespace
