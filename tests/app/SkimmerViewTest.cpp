// The SKIMMER view of the real binary in tmux: --demo --skim's busy band is
// listed, a signal chosen and followed, and its text reaches TEXT.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/sim/SkimBand.h"
#include "support/Shell.h"

namespace skedola {
namespace {

using test::haveTmux;
using test::shellQuote;

class TmuxSkimmer : public test::TmuxServer {
 public:
  TmuxSkimmer() : TmuxServer("skim") {
    start(80, 25,
          "LC_ALL=C.UTF-8 sh -c " + shellQuote("cd " + shellQuote(dir().string()) + " && " + SKEDOLA_BINARY +
                                               " --demo --skim; echo EXIT=$?; sleep 600"));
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

}  // namespace
}  // namespace skedola
