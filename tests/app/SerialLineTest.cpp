// The real binary on the real serial code path: four ptys stand for COM1..4,
// the modem shim gives them modem lines (see support/PtyModem.h), and the
// station runs in tmux as an operator runs it. The test keys CTS and reads
// the screen; it types and reads DTR back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Timeline.h"
#include "support/PtyModem.h"
#include "support/Shell.h"
#include "support/TmuxStation.h"

namespace {

namespace fs = std::filesystem;
using skedola::KeyingInterval;
using skedola::test::eventually;
using skedola::test::haveTmux;
using skedola::test::ModemLine;
using skedola::test::PtyModem;
using skedola::test::run;
using skedola::test::shellQuote;
using skedola::test::slurp;

// The process has ended (or is a zombie nobody has reaped yet).
bool gone(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
}

std::string timelineText(const std::vector<KeyingInterval>& t) {
  std::string out;
  for (const KeyingInterval& i : t) out += skedola::formatInterval(i);
  return out;
}

std::vector<KeyingInterval> encode(const std::string& text) {
  std::string out;
  EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " --encode " + shellQuote(text) + " 2>/dev/null", &out), 0);
  std::vector<KeyingInterval> t;
  std::string error;
  EXPECT_TRUE(skedola::parseTimeline(out, "encode", t, error)) << error;
  return t;
}

// What the station's own decoder reads in a timeline.
std::string decode(const fs::path& dir, const std::vector<KeyingInterval>& t) {
  std::ofstream(dir / "decode.txt") << timelineText(t);
  std::string out;
  EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " --decode " + shellQuote((dir / "decode.txt").string()) +
                    " 2>/dev/null",
                &out),
            0);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

// The station on four ptys as COM1..COM4, in a tmux server of its own.
class PtyStation : public skedola::test::TmuxServer {
 public:
  explicit PtyStation(const std::string& environment = "", const std::string& arguments = "")
      : TmuxServer("serial") {
    std::string command = skedola::test::modemEnvironment(dir()) + " " + environment +
                          " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " + SKEDOLA_BINARY;
    for (int n = 1; n <= 4; ++n) {
      com[n] = std::make_unique<PtyModem>(dir());
      // Settings of the operator's own, for the station to give back.
      termios t = com[n]->settings();
      cfsetspeed(&t, B1200);
      t.c_cflag |= PARENB;
      com[n]->setSettings(t);
      found[n] = com[n]->settings();
      command += " --com" + std::to_string(n) + " " + com[n]->device();
    }
    std::ofstream(dir() / "run.sh") << "cd " << shellQuote(dir().string()) << "\n"
                                    << command << " " << arguments << "\n"
                                    << "echo \"EXIT=$?\"\n"
                                    << "sleep 600\n";
    start(80, 25, "LC_ALL=C.UTF-8 sh " + (dir() / "run.sh").string());
  }
  ~PtyStation() { EXPECT_EQ(skedola::test::refusedOpens(dir()), "") << "a /dev/ttyS* device was opened"; }

  bool shows(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  int pid() { return std::atoi(slurp(dir() / "pid").c_str()); }
  // Past the start-up help, receiving.
  bool receiving() {
    if (!shows("*** HELP ***")) return false;
    keys("Space");
    return shows("SYNCHRO: AUTO F");
  }
  // Through the exit dialog.
  bool quit() {
    // A change of port or speed is offered for saving: not here.
    bool asked = false;
    return skedola::test::answerExit(*this, false, asked) && shows("EXIT=");
  }
  // Every port: DTR down now, and the settings it had before the station.
  void expectPortsLetGo() {
    for (int n = 1; n <= 4; ++n) {
      EXPECT_FALSE(com[n]->dtr()) << "COM" << n;
      EXPECT_FALSE(com[n]->rts()) << "COM" << n;
      EXPECT_TRUE(sameSettings(com[n]->settings(), found[n]))
          << "COM" << n << ": the line settings given back";
    }
  }

  // Transmit mode at the slowest speed, so that a dash is long.
  bool transmitSlowly() {
    if (!receiving()) return false;
    keys("F10");
    if (!shows("*** TRANSMIT ***")) return false;
    std::string downs;
    for (int i = 0; i < 25; ++i) downs += " Down";
    keys(downs);
    return shows("TX:  20/COM2");
  }

  bool leaveTransmit() { return skedola::test::leaveTransmit(*this); }

  std::array<std::unique_ptr<PtyModem>, 5> com;
  std::array<termios, 5> found{};
};

// The marks and spaces the station keyed on a port, the pulse of the open
// left out, ended by a word space.
std::vector<KeyingInterval> keyed(const PtyModem& port) {
  std::vector<KeyingInterval> d = port.dtrIntervals();
  if (d.size() >= 2) d.erase(d.begin(), d.begin() + 2);
  d.push_back(KeyingInterval{false, 2000});
  return d;
}

std::size_t marks(const std::vector<KeyingInterval>& t) {
  return static_cast<std::size_t>(
      std::count_if(t.begin(), t.end(), [](const KeyingInterval& i) { return i.mark; }));
}

// Opening a real port raises DTR; the station puts it down before anything
// else, so the log of a port it only opened is that one short pulse.
void expectOnlyTheOpenPulse(const PtyModem& port, const std::string& name) {
  const std::vector<KeyingInterval> d = port.dtrIntervals();
  ASSERT_LE(d.size(), 1u) << name << "\n" << timelineText(d);
  if (!d.empty()) {
    EXPECT_LT(d[0].milliseconds, 20.0) << name;
  }
}

TEST(SerialLineTest, TextKeyedOnTheReceiveLineIsDecodedOnScreen) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  PtyStation t;
  ASSERT_TRUE(t.receiving()) << t.screen();
  // COM3's CTS, where the station listens at start-up, at its start-up speed.
  t.com[3]->play(ModemLine::Cts, encode("VVV TEST DE SKEDOLA"));
  ASSERT_TRUE(t.shows("TEST DE SKEDOLA")) << t.screen();
  ASSERT_TRUE(t.quit()) << t.screen();
  EXPECT_NE(t.screen().find("EXIT=0"), std::string::npos) << t.screen();
  for (int n = 1; n <= 4; ++n) expectOnlyTheOpenPulse(*t.com[n], "COM" + std::to_string(n));
  t.expectPortsLetGo();
}

// Typed in transmit mode, keyed on COM2's DTR: read back from the line, the
// station's own decoder gives the text typed. No other port is keyed.
TEST(SerialLineTest, TypedTextIsKeyedOnTheTransmitPortsDtr) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  PtyStation t("", "--record-keying keying.txt");
  ASSERT_TRUE(t.receiving()) << t.screen();
  t.keys("F10");
  ASSERT_TRUE(t.shows("*** TRANSMIT ***")) << t.screen();
  t.keys("'PARIS TEST'");
  // P A R I S, T E S T: 4 2 3 2 3, 1 1 3 1 marks.
  ASSERT_TRUE(eventually([&] { return marks(keyed(*t.com[2])) >= 20 && !t.com[2]->dtr(); }))
      << timelineText(t.com[2]->dtrIntervals());
  const std::vector<KeyingInterval> sent = keyed(*t.com[2]);
  // At the start-up speed, which is where the decoder starts too.
  EXPECT_EQ(decode(t.dir(), sent), "PARIS TEST") << timelineText(sent);
  // Element by element as the batch encoder times it at that speed, each
  // within a third of a dot (a loaded machine wakes late now and then).
  std::vector<KeyingInterval> expected = encode("PARIS TEST");
  std::vector<KeyingInterval> elements = sent;
  for (auto* t : {&expected, &elements})
    while (!t->empty() && !t->back().mark) t->pop_back();  // the silence after is no element
  ASSERT_EQ(elements.size(), expected.size()) << timelineText(sent);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    EXPECT_EQ(elements[i].mark, expected[i].mark) << i;
    EXPECT_NEAR(elements[i].milliseconds, expected[i].milliseconds, 17.0) << i << "\n" << timelineText(sent);
  }
  ASSERT_TRUE(t.leaveTransmit()) << t.screen();
  ASSERT_TRUE(t.quit()) << t.screen();
  EXPECT_NE(t.screen().find("EXIT=0"), std::string::npos) << t.screen();
  EXPECT_EQ(marks(keyed(*t.com[2])), 20u) << "nothing keyed after the text";
  for (int n : {1, 3, 4}) expectOnlyTheOpenPulse(*t.com[n], "COM" + std::to_string(n));
  t.expectPortsLetGo();

  // The keying recording says what went out on the line.
  std::vector<KeyingInterval> recorded;
  std::string error;
  ASSERT_TRUE(skedola::readTimelineFile((t.dir() / "keying.txt").string(), recorded, error)) << error;
  while (!recorded.empty() && !recorded.front().mark) recorded.erase(recorded.begin());
  while (!recorded.empty() && !recorded.back().mark) recorded.pop_back();
  ASSERT_EQ(recorded.size(), elements.size()) << timelineText(recorded);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    EXPECT_EQ(recorded[i].mark, elements[i].mark) << i;
    EXPECT_NEAR(recorded[i].milliseconds, elements[i].milliseconds, 17.0) << i;
  }
}

struct Ending {
  const char* name;
  const char* environment;  // in front of the station
  int signal;               // sent while the key is down; 0: none
  bool closeTerminal;       // the terminal goes away instead
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class SerialEnding : public ::testing::TestWithParam<Ending> {};

// However the station ends while a dash is keyed, DTR is down on every port
// afterwards and each port has the settings it was found with.
TEST_P(SerialEnding, LeavesDtrDownAndTheLineAsItWasFound) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const Ending e = GetParam();
  PtyStation t(e.environment);
  ASSERT_TRUE(t.transmitSlowly()) << t.screen();
  const pid_t pid = t.pid();
  ASSERT_GT(pid, 0);
  t.keys("T");
  if (e.signal || e.closeTerminal) {
    ASSERT_TRUE(eventually([&] { return t.com[2]->dtr(); })) << timelineText(t.com[2]->dtrIntervals());
  }
  if (e.signal) kill(pid, e.signal);
  if (e.closeTerminal) t.tmux("kill-server");
  ASSERT_TRUE(eventually([&] { return gone(pid); })) << t.screen();
  const std::vector<skedola::test::LineChange> c = t.com[2]->changes();
  ASSERT_FALSE(c.empty());
  EXPECT_GE(marks(keyed(*t.com[2])), 1u) << "the dash was keyed";
  for (int n : {1, 3, 4}) expectOnlyTheOpenPulse(*t.com[n], "COM" + std::to_string(n));
  t.expectPortsLetGo();
}

INSTANTIATE_TEST_SUITE_P(SerialLine, SerialEnding,
                         ::testing::Values(Ending{"SIGTERM", "", SIGTERM, false},
                                           Ending{"SIGHUP", "", SIGHUP, false},
                                           Ending{"SIGINT", "", SIGINT, false},
                                           Ending{"SIGQUIT", "", SIGQUIT, false},
                                           Ending{"TerminalClosed", "", 0, true},
                                           Ending{"Segv", "SKEDOLA_TEST_CRASH=segv", 0, false},
                                           Ending{"Abort", "SKEDOLA_TEST_CRASH=abort", 0, false},
                                           Ending{"Fatal", "SKEDOLA_TEST_CRASH=fatal", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An adapter pulled out while in use, on the real code path: the device's
// modem calls fail with EIO. The station tells which port it lost, once,
// and goes on with the others: receiving on COM3 still decodes after COM2,
// the transmit port, went away in the middle of a dash.
TEST(SerialLineTest, APortPulledOutIsToldAndTheStationGoesOn) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  PtyStation t;
  ASSERT_TRUE(t.transmitSlowly()) << t.screen();
  t.keys("T");
  ASSERT_TRUE(eventually([&] { return t.com[2]->dtr(); })) << timelineText(t.com[2]->dtrIntervals());
  t.com[2]->unplug();
  ASSERT_TRUE(t.shows("COM2 lost: Input/output error")) << t.screen();
  t.keys("Space");  // the box's key
  ASSERT_TRUE(t.leaveTransmit()) << t.screen();
  t.com[3]->play(ModemLine::Cts, encode("VVV TEST"));
  ASSERT_TRUE(t.shows("V TEST")) << t.screen();  // the first V may go to finding the speed
  EXPECT_EQ(t.screen().find("lost"), std::string::npos) << "told once\n" << t.screen();
  ASSERT_TRUE(t.quit()) << t.screen();
  EXPECT_NE(t.screen().find("EXIT=0"), std::string::npos) << t.screen();
  for (int n : {1, 3, 4}) {
    EXPECT_FALSE(t.com[n]->dtr()) << "COM" << n;
    EXPECT_TRUE(sameSettings(t.com[n]->settings(), t.found[n])) << "COM" << n;
  }
}

struct ReceiveLine {
  const char* name;
  std::string keys;  // Alt-1..4 the port, Alt-5..8 the line
  int com;
  ModemLine line;
  const char* status;
};

void PrintTo(const ReceiveLine& r, std::ostream* os) { *os << r.name; }

class SerialReceiveLine : public ::testing::TestWithParam<ReceiveLine> {};

// The port and line chosen with the keys are the ones listened to: keying
// on them is decoded while the start-up line (COM3's CTS) is held at mark.
TEST_P(SerialReceiveLine, TheChosenLineIsDecoded) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const ReceiveLine r = GetParam();
  PtyStation t;
  ASSERT_TRUE(t.receiving()) << t.screen();
  t.keys(r.keys);
  ASSERT_TRUE(t.shows(r.status)) << t.screen();
  if (r.com != 3) t.com[3]->set(ModemLine::Cts, true);
  t.com[r.com]->play(r.line, encode("VVV TEST"));
  ASSERT_TRUE(t.shows("V TEST")) << t.screen();  // the first V may go to finding the speed
  ASSERT_TRUE(t.quit()) << t.screen();
  for (int n = 1; n <= 4; ++n) expectOnlyTheOpenPulse(*t.com[n], "COM" + std::to_string(n));
}

INSTANTIATE_TEST_SUITE_P(
    SerialLine, SerialReceiveLine,
    ::testing::Values(ReceiveLine{"Com1Dcd", "M-1 M-8", 1, ModemLine::Dcd, "RX: COM1/DCD"},
                      ReceiveLine{"Com4Dsr", "M-4 M-6", 4, ModemLine::Dsr, "RX: COM4/DSR"},
                      ReceiveLine{"Com3Ri", "M-7", 3, ModemLine::Ri, "RX: COM3/RI"}),
    [](const auto& info) { return std::string(info.param.name); });

// The adaptive decoder on a serial line: where the driver wakes a waiter at
// each change of the lines (the shim's TIOCMIWAIT) it reads the changes as
// timed by the port's thread, and where it does not (a plain pty) the line
// at every tick; either way the text keyed is decoded, on a port and line
// chosen after start-up too.
class SerialAdaptive : public ::testing::TestWithParam<const char*> {};

TEST_P(SerialAdaptive, TheKeyedTextIsDecodedWithOrWithoutTheDriversWait) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  PtyStation t(GetParam(), "--decoder adaptive");
  ASSERT_TRUE(t.shows("*** HELP ***")) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.shows("SYNCHRO: ADAPT")) << t.screen();
  t.com[3]->play(ModemLine::Cts, encode("VVV TEST DE SKEDOLA"));
  ASSERT_TRUE(t.shows("TEST DE SKEDOLA")) << t.screen();
  t.keys("M-4 M-6");
  ASSERT_TRUE(t.shows("RX: COM4/DSR")) << t.screen();
  t.com[4]->play(ModemLine::Dsr, encode("VVV PARIS"));
  ASSERT_TRUE(t.shows("V PARIS")) << t.screen();
  ASSERT_TRUE(t.quit()) << t.screen();
  EXPECT_NE(t.screen().find("EXIT=0"), std::string::npos) << t.screen();
  for (int n = 1; n <= 4; ++n) expectOnlyTheOpenPulse(*t.com[n], "COM" + std::to_string(n));
  t.expectPortsLetGo();
}

INSTANTIATE_TEST_SUITE_P(SerialLine, SerialAdaptive, ::testing::Values("", "SKEDOLA_MODEM_NO_WAIT=1"),
                         [](const auto& info) {
                           return std::string(*info.param ? "DriverWithoutWait" : "DriverWait");
                         });

// One adapter for both (receive and transmit on COM2): test mode would key
// the transmitter, so Alt-T says why it cannot and DTR stays down.
TEST(SerialLineTest, TestModeOnTheTransmitPortIsRefusedAndKeysNothing) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  PtyStation t;
  ASSERT_TRUE(t.receiving()) << t.screen();
  t.keys("M-2");
  ASSERT_TRUE(t.shows("RX: COM2/CTS")) << t.screen();
  t.keys("M-t");
  ASSERT_TRUE(t.shows("COM2 is the TX port too: test mode would key it")) << t.screen();
  EXPECT_EQ(t.screen().find("T E S T"), std::string::npos) << t.screen();
  t.keys("Space");  // the box's key
  ASSERT_TRUE(eventually([&] { return t.screen().find("TX port too") == std::string::npos; })) << t.screen();
  ASSERT_TRUE(t.quit()) << t.screen();
  EXPECT_NE(t.screen().find("EXIT=0"), std::string::npos) << t.screen();
  for (int n = 1; n <= 4; ++n) expectOnlyTheOpenPulse(*t.com[n], "COM" + std::to_string(n));
  t.expectPortsLetGo();
}

struct TestModeEnd {
  const char* name;
  std::vector<std::string> keys;  // each sent once the screen shows what goes with it
  std::vector<std::string> shows;
};

void PrintTo(const TestModeEnd& e, std::ostream* os) { *os << e.name; }

class SerialTestMode : public ::testing::TestWithParam<TestModeEnd> {};

// On a port of its own (receive COM3, transmit COM2) test mode raises DTR of
// the receive port, and only that. However it ends (Alt-T again, or a port
// change that makes receive and transmit port one), that DTR goes down with
// the marker, and the transmit port is never keyed.
TEST_P(SerialTestMode, RaisesTheReceivePortsDtrUntilItEnds) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const TestModeEnd e = GetParam();
  PtyStation t;
  ASSERT_TRUE(t.receiving()) << t.screen();
  t.keys("M-t");
  ASSERT_TRUE(t.shows("*** T E S T ***")) << t.screen();
  ASSERT_TRUE(eventually([&] { return t.com[3]->dtr(); })) << "test mode raises DTR of the receive port";
  for (std::size_t i = 0; i < e.keys.size(); ++i) {
    t.keys(e.keys[i]);
    ASSERT_TRUE(t.shows(e.shows[i])) << e.keys[i] << "\n" << t.screen();
  }
  ASSERT_TRUE(eventually([&] { return !t.com[3]->dtr(); })) << timelineText(t.com[3]->dtrIntervals());
  EXPECT_TRUE(eventually([&] { return t.screen().find("T E S T") == std::string::npos; })) << t.screen();
  ASSERT_TRUE(t.quit()) << t.screen();
  // COM3: the open, then test mode's one mark.
  const std::vector<KeyingInterval> d = t.com[3]->dtrIntervals();
  ASSERT_EQ(d.size(), 3u) << timelineText(d);
  EXPECT_TRUE(d[2].mark);
  for (int n : {1, 2, 4}) expectOnlyTheOpenPulse(*t.com[n], "COM" + std::to_string(n));
  t.expectPortsLetGo();
}

INSTANTIATE_TEST_SUITE_P(SerialLine, SerialTestMode,
                         ::testing::Values(TestModeEnd{"AltTAgain", {"M-t"}, {"RX: COM3/CTS"}},
                                           TestModeEnd{
                                               "ReceivePortOntoTheTransmitPort", {"M-2"}, {"RX: COM2/CTS"}},
                                           TestModeEnd{"TransmitPortOntoTheReceivePort",
                                                       {"F10", "M-3", "Escape"},
                                                       {"*** TRANSMIT ***", "TX:  70/COM3", "RX: COM3/CTS"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A directory of its own for ptys the station is not run on in tmux.
struct ModemDir {
  fs::path path;
  ModemDir() {
    std::string tmpl = (fs::temp_directory_path() / "skedola-serialcli-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~ModemDir() {
    EXPECT_EQ(skedola::test::refusedOpens(path), "") << "a /dev/ttyS* device was opened";
    fs::remove_all(path);
  }
  int station(const std::string& arguments, std::string* out) {
    return run(
        skedola::test::modemEnvironment(path) + " " + SKEDOLA_BINARY + " " + arguments + " < /dev/null", out);
  }
};

// A bad device argument is an error (exit 2) before any device is opened:
// opening raises DTR, so a good port named beside a bad one must never have
// been touched. An empty one (an unset shell variable) must not fall back
// to detecting the machine's ports.
TEST(SerialCommandLineTest, ABadDeviceArgumentOpensNoDevice) {
  ModemDir d;
  PtyModem good(d.path);
  const std::string p = good.device();
  struct Case {
    std::string arguments;
    std::string message;
  };
  for (const Case& c :
       {Case{"--com1 ''", "--com1 needs a device (such as /dev/ttyUSB0), not an empty argument"},
        Case{"--com2 " + p + " --com4 ''", "--com4 needs a device"},
        Case{"--com1 --com2 " + p, "--com1 needs a device (such as /dev/ttyUSB0), not '--com2'"},
        Case{"--com2 " + p + " --com4 /dev/skedola-none", "/dev/skedola-none: No such file or directory"},
        Case{"--com2 " + p + " --com1 " + d.path.string(),
             d.path.string() + ": not a serial port (not a character device)"},
        Case{"--com2 " + p + " --com3 " + p, p + ": the same device as COM2"}}) {
    std::string out;
    EXPECT_EQ(d.station(c.arguments, &out), 2) << c.arguments << "\n" << out;
    EXPECT_NE(out.find("skedola: " + c.message), std::string::npos) << c.arguments << "\n" << out;
    EXPECT_TRUE(good.changes().empty()) << c.arguments << ": the good port was opened";
  }
}

// A device that turns out not to be a serial port only once it is open:
// the ports opened before it are let go as they were found.
TEST(SerialCommandLineTest, APortOpenedBeforeAFailingOneIsLetGo) {
  ModemDir d;
  PtyModem good(d.path);
  termios t = good.settings();
  cfsetspeed(&t, B2400);
  good.setSettings(t);
  const termios found = good.settings();
  std::string out;
  EXPECT_EQ(d.station("--com2 " + good.device() + " --com3 /dev/null", &out), 2) << out;
  EXPECT_NE(out.find("/dev/null: not a serial port"), std::string::npos) << out;
  EXPECT_FALSE(good.changes().empty()) << "COM2 was opened first";
  EXPECT_FALSE(good.dtr());
  EXPECT_FALSE(good.rts());
  EXPECT_TRUE(sameSettings(good.settings(), found));
}

}  // namespace
