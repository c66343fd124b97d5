// The SKIMMER view of the real binary in tmux: --demo --skim's busy band is
// listed, a signal chosen and followed, and its text reaches TEXT; five
// signals played into a sound card (a PulseAudio null sink) are listed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "platform/sim/BandAudio.h"
#include "platform/sim/SkimBand.h"
#include "support/DummyRig.h"
#include "support/PtyModem.h"
#include "support/PulseServer.h"
#include "support/Shell.h"

namespace skedola {
namespace {

using test::haveTmux;
using test::shellQuote;

std::string hexOf(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

class TmuxSkimmer : public test::TmuxServer {
 public:
  explicit TmuxSkimmer(const std::string& more = "") : TmuxServer("skim") {
    start(80, 25,
          "LC_ALL=C.UTF-8 sh -c " + shellQuote("cd " + shellQuote(dir().string()) + " && " + SKEDOLA_BINARY +
                                               " --demo --skim " + more + "; echo EXIT=$?; sleep 600"));
  }
  // Polls the screen (or its rows first..last, 1-based) until `text` shows:
  // a generous limit for a band played in real time, never a timing assertion.
  bool waitFor(const std::string& text, int seconds, int first = 1, int last = 25) {
    for (int i = 0; i < seconds * 20; ++i) {
      if (rows(first, last).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string rows(int first, int last) {
    const std::string all = screen();
    std::string out;
    int row = 1;
    for (std::size_t at = 0; at < all.size() && row <= last; ++row) {
      const std::size_t end = all.find('\n', at);
      if (row >= first) out += all.substr(at, end - at) + "\n";
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }
};

TEST(SkimmerViewTest, TheBandIsListedAndAChosenSignalIsFollowedIntoText) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  // The demo's band: its lowest station is the first line of the view.
  const auto band = planBand(8, 400, 2400, 150, 6, 25, 73);
  const std::string lowest = band.front().call, next = band[1].call;
  TmuxSkimmer t;
  ASSERT_TRUE(t.waitFor("*** HELP ***", 15)) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.waitFor("RX: AUDIO", 15) || t.waitFor("RX: SND:", 15)) << t.screen();
  t.keys("M-s");
  ASSERT_TRUE(t.waitFor("SKIMMER", 15)) << t.screen();
  ASSERT_TRUE(t.waitFor("FREQ  SNR WPM  CALL", 15)) << t.screen();
  // Both lowest stations have opened and shown their calls.
  ASSERT_TRUE(t.waitFor(next, 60, 5, 6)) << t.screen();
  ASSERT_TRUE(t.waitFor(lowest, 60, 5, 5)) << t.screen();
  // The choice stays on the signal it was on as others open: up to the
  // first (Up there stays), down and back up, and Enter follows it. One
  // key at a time, as an operator presses them; Delete means nothing here.
  for (const char* key : {"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Down", "Up", "Delete", "Enter"}) {
    t.keys(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(t.waitFor("RX: SKM:", 15)) << t.screen();
  EXPECT_EQ(t.screen().find("FREQ  SNR WPM"), std::string::npos) << "the view closed";
  // Its next over comes into TEXT (rows 10..18), nobody else's call.
  t.keys("Delete");
  ASSERT_TRUE(t.waitFor(lowest, 60, 10, 18)) << t.screen();
  EXPECT_EQ(t.rows(10, 18).find(next), std::string::npos) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Do you really want to quit ?", 15)) << t.screen();
  t.keys("Y");
  ASSERT_TRUE(t.waitFor("EXIT=0", 15)) << t.screen();
}

// The live skimmer on a rig's dial: rigctld's frequency in the view, the
// rig gone told in a message and its frequency kept with a '?', the rig
// back told too and followed to its new frequency.
TEST(SkimmerViewTest, TheViewFollowsTheRigsDialAndTellsItGoneAndBack) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (!test::DummyRig::available()) GTEST_SKIP() << "rigctld (libhamlib-utils) is not installed";
  auto rig = std::make_unique<test::DummyRig>();
  ASSERT_TRUE(rig->set("F 14025000"));
  ASSERT_TRUE(rig->set("M CW 500"));
  const int port = rig->port();
  TmuxSkimmer t("--mycall DL1ABC --rig " + rig->address());
  // A list row's frequency in kHz and what follows it.
  auto listed = [&](const std::string& pattern) {
    const std::regex row("[ >]" + pattern);
    for (int i = 0; i < 60 * 20; ++i) {
      if (std::regex_search(t.rows(4, 23), row)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  ASSERT_TRUE(t.waitFor("*** HELP ***", 15)) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.waitFor("RX: AUDIO", 15) || t.waitFor("RX: SND:", 15)) << t.screen();
  EXPECT_EQ(t.screen().find("Message"), std::string::npos) << "a rig that answers is no news";
  t.keys("M-s");
  ASSERT_TRUE(t.waitFor("FREQ  SNR WPM  CALL", 15)) << t.screen();
  ASSERT_TRUE(listed("1402[5-7]\\.[0-9]  *-?[0-9]+ ")) << t.screen();

  rig->stop();
  ASSERT_TRUE(listed("1402[5-7]\\.[0-9]\\?")) << "kept, marked old\n" << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("rig 127.0.0.1:" + std::to_string(port) + " lost (", 15)) << t.screen();
  EXPECT_TRUE(t.waitFor(": kept 14025.000 kHz as old; retrying", 5)) << t.screen();
  t.keys("Space");

  rig = std::make_unique<test::DummyRig>(port);
  ASSERT_TRUE(rig->set("F 7012000"));
  ASSERT_TRUE(rig->set("M CW 500"));
  ASSERT_TRUE(t.waitFor("rig 127.0.0.1:" + std::to_string(port) + ": ", 30)) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(test::eventually([&] { return t.screen().find("Message") == std::string::npos; }))
      << t.screen();
  t.keys("M-s");
  ASSERT_TRUE(t.waitFor("FREQ  SNR WPM  CALL", 15)) << t.screen();
  ASSERT_TRUE(listed("701[2-4]\\.[0-9]  *-?[0-9]+ ")) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(test::eventually([&] { return t.screen().find("FREQ  SNR WPM") == std::string::npos; }));
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Do you really want to quit ?", 15)) << t.screen();
  t.keys("Y");
  ASSERT_TRUE(t.waitFor("EXIT=0", 15)) << t.screen();
}

// A left click on the second signal's line chooses it; Enter follows it,
// and the view opened again marks that line as the one followed.
TEST(SkimmerViewTest, AClickOnASignalsLineChoosesIt) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const auto band = planBand(8, 400, 2400, 150, 6, 25, 73);
  const std::string lowest = band.front().call, next = band[1].call;
  TmuxSkimmer t;
  ASSERT_TRUE(t.waitFor("*** HELP ***", 15)) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(t.waitFor("RX: AUDIO", 15) || t.waitFor("RX: SND:", 15)) << t.screen();
  t.keys("M-s");
  ASSERT_TRUE(t.waitFor("FREQ  SNR WPM  CALL", 15)) << t.screen();
  ASSERT_TRUE(t.waitFor(next, 60, 6, 6)) << t.screen();
  ASSERT_TRUE(t.waitFor(lowest, 60, 5, 5)) << t.screen();
  // Left down and up on column 30 of row 6 (the terminal's SGR report).
  t.keys("-H " + hexOf("\x1b[<0;30;6M\x1b[<0;30;6m"));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("RX: SKM:", 15)) << t.screen();
  t.keys("M-s");
  ASSERT_TRUE(t.waitFor("FREQ  SNR WPM  CALL", 15)) << t.screen();
  ASSERT_TRUE(t.waitFor(">", 15, 6, 6)) << t.screen();
  EXPECT_EQ(t.rows(5, 5).find('>'), std::string::npos) << t.screen();
  EXPECT_NE(t.rows(6, 6).find(next), std::string::npos) << t.screen();
  t.keys("Escape");
}

TEST(SkimmerViewTest, FiveSignalsPlayedIntoTheSoundCardAreListed) {
  if (!haveTmux() || !test::havePulseAudio()) GTEST_SKIP() << "needs tmux and PulseAudio";
  test::PulseServer pulse("skim_pulse");
  ASSERT_TRUE(pulse.ready()) << test::slurp(pulse.dir() / "log");
  BandSetup setup;
  setup.sampleRate = 48000;
  setup.seconds = 30;
  setup.noiseRms = 0.01;
  const auto band = planBand(5, 500, 2000, 300, 12, 20, 5);
  std::ofstream(pulse.dir() / "band.wav", std::ios::binary)
      << wav16Bytes(renderBandAudio(band, setup), setup.sampleRate);

  // The station with one pty as COM2 (no /dev/ttyS* is looked for).
  test::TmuxServer t("skimlive");
  test::PtyModem com(t.dir());
  std::ofstream(t.dir() / "run.sh") << "cd " << shellQuote(t.dir().string()) << "\n"
                                    << test::modemEnvironment(t.dir()) << " " << pulse.env() << " "
                                    << SKEDOLA_BINARY << " --com2 " << com.device() << " --rx-audio --skim\n"
                                    << "echo \"EXIT=$?\"\nsleep 600\n";
  t.start(80, 25, "LC_ALL=C.UTF-8 sh " + (t.dir() / "run.sh").string());
  auto shows = [&](const std::string& text) {
    return test::eventually([&] { return t.screen().find(text) != std::string::npos; });
  };
  ASSERT_TRUE(shows("*** HELP ***")) << t.screen();
  t.keys("Space");
  ASSERT_TRUE(shows("RX: AUDIO")) << t.screen();
  ASSERT_EQ(test::run(pulse.env() + " paplay " + shellQuote((pulse.dir() / "band.wav").string()) +
                      " >/dev/null 2>&1 &"),
            0);
  t.keys("M-s");
  ASSERT_TRUE(shows("FREQ  SNR WPM  CALL")) << t.screen();
  for (const BandStation& s : band) {
    SCOPED_TRACE(s.call);
    // Each on a line of its own at its frequency, its call read.
    char freq[16];
    std::snprintf(freq, sizeof freq, "%6.0f", s.frequencyHz);
    auto listed = [&] {
      const std::string screen = t.screen();
      for (std::size_t at = screen.find(s.call); at != std::string::npos; at = screen.find(s.call, at + 1)) {
        const std::size_t line = screen.rfind('\n', at);
        const std::string row = screen.substr(line + 1, at - line);
        for (int d = -12; d <= 12; ++d) {
          char near[16];
          std::snprintf(near, sizeof near, "%6.0f ", s.frequencyHz + d);
          if (row.find(near) != std::string::npos) return true;
        }
      }
      return false;
    };
    // The band plays in real time: a minute at most, in a few waits.
    bool found = false;
    for (int i = 0; i < 4 && !found; ++i) found = test::eventually(listed);
    EXPECT_TRUE(found) << freq << " Hz\n" << t.screen();
  }
  t.keys("Escape");
  ASSERT_TRUE(test::eventually([&] { return t.screen().find("FREQ  SNR WPM") == std::string::npos; }))
      << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(shows("Do you really want to quit ?")) << t.screen();
  t.keys("Y");
  EXPECT_TRUE(shows("EXIT=0")) << t.screen();
  EXPECT_EQ(test::refusedOpens(t.dir()), "") << "a /dev/ttyS* device was opened";
}

}  // namespace
}  // namespace skedola
