// The status line's free end and what the operator is told, on the real
// binary in tmux: four ptys with the modem shim as COM1..COM4 (see
// support/PtyModem.h), or the demo. A missing sound device, network keying
// and PTT each show there without hiding one another; ports pulled out are
// told at once with the markers they bore cleared; and the transmit speed
// saved keys at the next start what it keyed when it was saved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Loopback.h"
#include "support/PtyModem.h"
#include "support/Shell.h"
#include "support/TmuxStation.h"

namespace {

namespace fs = std::filesystem;
using skedola::test::eventually;
using skedola::test::freeUdpPort;
using skedola::test::haveTmux;
using skedola::test::PtyModem;
using skedola::test::run;
using skedola::test::shellQuote;
using skedola::test::slurp;

// A sound configuration whose one device is a card that is not there: no
// sound device, whatever this machine has.
std::string noSoundEnvironment(const fs::path& dir) {
  std::ofstream(dir / "nosound.conf")
      << "pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n";
  return "ALSA_CONFIG_PATH=" + shellQuote((dir / "nosound.conf").string()) +
         " PULSE_SERVER=unix:/nonexistent";
}

class Station : public skedola::test::TmuxServer {
 public:
  Station() : TmuxServer("status") {}

  // The station in the session, in this directory; `before` goes in front
  // of the binary (environment, a wrapper), `ptys` makes COM1..COM4.
  void launch(const std::string& before, const std::string& arguments, bool ptys = true) {
    tmux("kill-session -t station");
    std::string command = before + " " + SKEDOLA_BINARY + " " + arguments;
    if (ptys) {
      command = skedola::test::modemEnvironment(dir()) + " " + command;
      for (int n = 1; n <= 4; ++n) {
        com[n] = std::make_unique<PtyModem>(dir());
        command += " --com" + std::to_string(n) + " " + com[n]->device();
      }
    }
    std::ofstream(dir() / "run.sh") << "cd " << shellQuote(dir().string()) << "\n"
                                    << command << "\necho \"EXIT=$?\"\nsleep 600\n";
    start(80, 25, "LC_ALL=C.UTF-8 sh " + (dir() / "run.sh").string());
  }
  ~Station() {
    if (com[1]) {
      EXPECT_EQ(skedola::test::refusedOpens(dir()), "") << "a /dev/ttyS* device was opened";
    }
  }

  bool shows(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  bool gone(const std::string& text) {
    return eventually([&] { return screen().find(text) == std::string::npos; });
  }
  // Columns 75..78 of the status line: the blank after the transmit port
  // and the free end (the line is ASCII there, after "/COMn").
  std::string freeEnd() {
    std::istringstream lines(screen());
    std::string line;
    for (int row = 1; row <= 24 && std::getline(lines, line); ++row) {
    }
    const std::size_t at = line.find("/COM");
    return at == std::string::npos || line.size() < at + 9 ? "?" : line.substr(at + 5, 4);
  }
  bool endReads(const std::string& text) {
    return eventually([&] { return freeEnd() == text; });
  }
  bool receiving() {
    if (!shows("*** HELP ***")) return false;
    keys("Space");
    return gone("*** HELP ***");
  }
  // Through the exit dialog, answering the offer to save with `save`
  // (false when it was expected and not made, or made and not expected).
  bool quit(bool save, bool offerExpected) {
    bool asked = false;
    return skedola::test::answerExit(*this, save, asked) && asked == offerExpected && shows("EXIT=0");
  }
  bool leaveTransmit() { return skedola::test::leaveTransmit(*this); }

  std::array<std::unique_ptr<PtyModem>, 5> com;
};

TEST(StatusEnd, WithoutOptionsOrSoundTheStartUpScreenIsTheStationsOwnAndSMarksTheMissingDevice) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Station t;
  const std::string noSound = noSoundEnvironment(t.dir());
  // The station's own start-up screen: no side tone asked for, nothing missed.
  t.launch(noSound, "--no-sidetone");
  ASSERT_TRUE(t.shows("*** HELP ***")) << t.screen();
  const std::string own = t.screen(true);
  ASSERT_TRUE(t.receiving());
  EXPECT_EQ(t.freeEnd(), "    ") << t.screen();
  ASSERT_TRUE(t.quit(false, false)) << t.screen();

  t.launch(noSound, "");
  ASSERT_TRUE(t.shows("*** HELP ***")) << t.screen();
  EXPECT_EQ(t.screen(true), own) << "no box over the help, no marker beside it";
  ASSERT_TRUE(t.receiving());
  EXPECT_TRUE(t.endReads("   S")) << t.screen();
  ASSERT_TRUE(t.quit(false, false)) << t.screen();

  // Asked for by an option, the tone's absence is told over the help too.
  t.launch(noSound, "--sidetone 700");
  ASSERT_TRUE(t.shows("No side tone: no sound device was found")) << t.screen();
  EXPECT_NE(t.screen().find("*** HELP ***"), std::string::npos) << t.screen();
  ASSERT_TRUE(t.receiving()) << "the one key closes both\n" << t.screen();
  EXPECT_EQ(t.screen().find("No side tone"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.endReads("   S")) << t.screen();
  ASSERT_TRUE(t.quit(false, false)) << t.screen();
}

// N while network keying is on; PTT covers the end while it is on and the
// N comes back after. A port on loopback is no cause for a warning.
TEST(StatusEnd, NetworkKeyingIsMarkedAndPttCoversTheEndOnlyWhileOn) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const int port = freeUdpPort();
  ASSERT_GT(port, 0);
  Station t;
  t.launch(noSoundEnvironment(t.dir()),
           "--cw-server 127.0.0.1:" + std::to_string(port) + " --ptt rts --ptt-tail 2000");
  ASSERT_TRUE(t.shows("*** HELP ***")) << t.screen();
  EXPECT_EQ(t.screen().find("Message"), std::string::npos) << t.screen();
  ASSERT_TRUE(t.receiving());
  EXPECT_TRUE(t.endReads(" N S")) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << t.screen();
  t.keys("T");
  EXPECT_TRUE(t.endReads(" PTT")) << t.screen();
  EXPECT_TRUE(eventually([&] { return !t.com[2]->rts(); }));
  EXPECT_TRUE(t.endReads(" N S")) << "back after the tail\n" << t.screen();
  ASSERT_TRUE(t.leaveTransmit()) << t.screen();
  ASSERT_TRUE(t.quit(false, false)) << t.screen();
}

// Beyond loopback anyone who reaches the port keys the transmitter: said
// over the start-up help. Run in a network namespace of its own, so that
// the port it opens on every address reaches nothing beyond this test.
TEST(StatusEnd, NetworkKeyingBeyondLoopbackIsWarnedOverTheStartUpHelp) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  // As root, or as a user in a namespace of its own where that is allowed.
  std::string unshare = "unshare -n";
  if (run(unshare + " true 2>/dev/null") != 0) unshare = "unshare -rn";
  if (run(unshare + " true 2>/dev/null") != 0) GTEST_SKIP() << "no network namespace can be made here";
  Station t;
  t.launch(unshare, "--demo --no-sidetone --cw-server 0.0.0.0:6789", false);
  ASSERT_TRUE(t.shows("Network keying: anyone who reaches 0.0.0.0:6789 keys the transmitter")) << t.screen();
  EXPECT_NE(t.screen().find("*** HELP ***"), std::string::npos) << t.screen();
  ASSERT_TRUE(t.receiving()) << t.screen();
  EXPECT_EQ(t.screen().find("Network keying"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.endReads(" N  ")) << t.screen();
  ASSERT_TRUE(t.quit(false, false)) << t.screen();
}

// The live skimmer's spot server beyond the loopback: warned over the
// start-up help, and T in the free end, beside N; in a namespace of its own.
TEST(StatusEnd, ASpotServerBeyondLoopbackIsWarnedOverTheStartUpHelp) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  std::string unshare = "unshare -n";
  if (run(unshare + " true 2>/dev/null") != 0) unshare = "unshare -rn";
  if (run(unshare + " true 2>/dev/null") != 0) GTEST_SKIP() << "no network namespace can be made here";
  Station t;
  t.launch(
      unshare,
      "--demo --skim --no-sidetone --mycall DL1ABC --spots-telnet 0.0.0.0:7300 --cw-server 127.0.0.1:6789",
      false);
  ASSERT_TRUE(t.shows("Spot server: anyone who reaches 0.0.0.0:7300 can connect")) << t.screen();
  EXPECT_NE(t.screen().find("*** HELP ***"), std::string::npos) << t.screen();
  ASSERT_TRUE(t.receiving()) << t.screen();
  EXPECT_EQ(t.screen().find("Spot server"), std::string::npos) << t.screen();
  EXPECT_TRUE(t.endReads(" NT ")) << t.screen();
  ASSERT_TRUE(t.quit(false, false)) << t.screen();
}

// An adapter holding both ports pulled out while sending: both are told at
// once, though the receive port is not read in transmit mode, and PTT
// leaves the screen at once, though its tail would hold it 5 s.
TEST(LostPorts, TwoPortsPulledAtOnceAreToldTogetherAndPttGoesAtOnce) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Station t;
  t.launch("", "--no-sidetone --ptt rts --ptt-tail 5000");
  ASSERT_TRUE(t.receiving()) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << t.screen();
  std::string downs;
  for (int i = 0; i < 25; ++i) downs += " Down";
  t.keys(downs);
  ASSERT_TRUE(t.shows("TX:  20/COM2")) << t.screen();
  t.keys("TTTTTT");
  ASSERT_TRUE(t.endReads(" PTT")) << t.screen();
  ASSERT_TRUE(eventually([&] { return t.com[2]->dtr(); }));
  t.com[2]->unplug();
  t.com[3]->unplug();
  ASSERT_TRUE(t.shows("COM2 and COM3 lost: Input/output error")) << t.screen();
  EXPECT_EQ(t.freeEnd(), "    ") << t.screen();
  t.keys("Space");  // the box's key
  ASSERT_TRUE(t.gone("lost")) << t.screen();
  ASSERT_TRUE(t.leaveTransmit()) << t.screen();
  // Receive mode reads COM3 again: it was told already.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(t.screen().find("lost"), std::string::npos) << "told once\n" << t.screen();
  EXPECT_EQ(t.freeEnd(), "    ") << t.screen();
  ASSERT_TRUE(t.quit(false, true)) << t.screen();  // the transmit speed changed
}

// Test mode raises DTR of the receive port; pulled out, the port is told
// and the marker that says DTR is up goes with it.
TEST(LostPorts, TestModeEndsWithItsReceivePort) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  Station t;
  t.launch("", "--no-sidetone");
  ASSERT_TRUE(t.receiving()) << t.screen();
  t.keys("M-t");
  ASSERT_TRUE(t.shows("*** T E S T ***")) << t.screen();
  ASSERT_TRUE(eventually([&] { return t.com[3]->dtr(); }));
  t.com[3]->unplug();
  ASSERT_TRUE(t.shows("COM3 lost: Input/output error")) << t.screen();
  EXPECT_EQ(t.screen().find("T E S T"), std::string::npos) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.gone("lost")) << t.screen();
  EXPECT_EQ(t.screen().find("T E S T"), std::string::npos) << t.screen();
  ASSERT_TRUE(t.quit(false, false)) << t.screen();
}

// The marks of a keying recording, in milliseconds, as written.
std::vector<std::string> marks(const fs::path& file) {
  std::vector<std::string> out;
  std::istringstream lines(slurp(file));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("1 ", 0) == 0) out.push_back(line.substr(2));
  return out;
}

std::string firstMark(const std::string& arguments) {
  std::string out;
  EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " --encode E " + arguments, &out), 0);
  return out.substr(2, out.find('\n') - 2);
}

// Speed 70 stands for two speeds: the start-up counts (dot 14 ticks) and
// the keyer's table (dot 11 ticks) after Up then Down. The one keyed when
// the settings were saved is the one keyed at the next start; --units wpm
// shows the speed really keyed.
TEST(TransmitSpeed, SeventyAfterUpAndDownIsSavedAndKeysTheSameAtTheNextStart) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::string startUpDot = firstMark(""), tableDot = firstMark("--tx-speed 70");
  ASSERT_EQ(startUpDot, "51.263");
  ASSERT_EQ(tableDot, "40.278");
  Station t;
  t.launch("", "--demo --no-sidetone --units wpm --record-keying first.txt", false);
  ASSERT_TRUE(t.receiving()) << t.screen();
  EXPECT_NE(t.screen().find("TX:  23/COM2"), std::string::npos) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << t.screen();
  t.keys("E");
  ASSERT_TRUE(eventually([&] { return marks(t.dir() / "first.txt").size() == 1; }));
  t.keys("Up Down");
  ASSERT_TRUE(t.shows("TX:  30/COM2")) << "the wpm keyed now\n" << t.screen();
  t.keys("E");
  ASSERT_TRUE(eventually([&] { return marks(t.dir() / "first.txt").size() == 2; }));
  EXPECT_EQ(marks(t.dir() / "first.txt"), (std::vector<std::string>{startUpDot, tableDot}));
  ASSERT_TRUE(t.leaveTransmit()) << t.screen();
  ASSERT_TRUE(t.quit(true, true)) << t.screen();
  EXPECT_NE(slurp(t.dir() / "SKEDOLA.CFG").find("\r\ntx-speed 70\r\n"), std::string::npos)
      << slurp(t.dir() / "SKEDOLA.CFG");

  t.launch("", "--demo --no-sidetone --record-keying next.txt", false);
  ASSERT_TRUE(t.receiving()) << t.screen();
  EXPECT_NE(t.screen().find("TX:  70/COM2"), std::string::npos) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << t.screen();
  t.keys("E");
  ASSERT_TRUE(eventually([&] { return marks(t.dir() / "next.txt").size() == 1; }));
  EXPECT_EQ(marks(t.dir() / "next.txt"), std::vector<std::string>{tableDot});
  ASSERT_TRUE(t.leaveTransmit()) << t.screen();
  ASSERT_TRUE(t.quit(false, false)) << "nothing changed: no offer to save\n" << t.screen();
}

}  // namespace
