// The setting options of the command line on the real binary: the side
// tone measured in its WAV file, the transmit speed in words per minute,
// and a clear error for every bad value.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Shell.h"
#include "transmitter/Keyer.h"

namespace skedola {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::haveTmux;
using test::run;
using test::shellQuote;
using test::slurp;

struct Tone {
  double hz = 0;    // from the zero crossings of the loud part
  double peak = 0;  // of full scale
};

// The first element of a 16-bit mono WAV file of 8000 samples a second.
Tone measure(const std::string& wav) {
  Tone tone;
  if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0) return tone;
  std::vector<double> x;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
    x.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[i]) |
                                          (static_cast<std::uint8_t>(wav[i + 1]) << 8)) /
                32768.0);
  for (double v : x) tone.peak = std::max(tone.peak, std::abs(v));
  if (tone.peak == 0) return tone;
  // The first element: from its first sound to a silence of 10 ms.
  std::size_t first = 0;
  while (first < x.size() && x[first] == 0) ++first;
  std::vector<double> crossings;
  std::size_t quiet = 0;
  for (std::size_t i = first + 1; i < x.size() && quiet < 80; ++i) {
    quiet = x[i] == 0 ? quiet + 1 : 0;
    if ((x[i - 1] < 0 && x[i] > 0) || (x[i - 1] > 0 && x[i] < 0))
      crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  }
  if (crossings.size() > 2)
    tone.hz =
        (static_cast<double>(crossings.size()) - 1) / 2 / ((crossings.back() - crossings.front()) / 8000.0);
  return tone;
}

TEST(SideToneOptions, PitchAndLevelInTheWavFileFollowTheOptions) {
  struct Case {
    std::string options;
    double hz, peak;  // peak of full scale; 0: silent
  };
  const double full = 0.7;  // the level of the file as it always was
  const Case cases[] = {
      {"", 1193181.0 / 2386, full},
      {"--sidetone 700", 1193181.0 / 1705, full},
      {"--sidetone 700 --sidetone-volume 50", 1193181.0 / 1705, full / 2},
      {"--sidetone 200 --sidetone-volume 10", 1193181.0 / 5966, full / 10},
      {"--sidetone 1234", 1193181.0 / 967, full},
      {"--sidetone-volume 0", 0, 0},
      {"--no-sidetone", 0, 0},
  };
  const fs::path dir = fs::temp_directory_path() / ("skedola-sidetone-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string wav = (dir / "tone.wav").string();
    std::string out;
    ASSERT_EQ(
        run(std::string(SKEDOLA_BINARY) + " --encode TT " + c.options + " --sidetone-wav " + shellQuote(wav),
            &out),
        0)
        << out;
    const Tone tone = measure(slurp(wav));
    EXPECT_NEAR(tone.peak, c.peak, 0.01);
    EXPECT_NEAR(tone.hz, c.hz, c.hz * 0.0005);
  }
  fs::remove_all(dir);
}

TEST(TransmitWpm, TheNearestStationSpeedOfTheDotAndThenOfTheDash) {
  struct Case {
    int wpm, txSpeed;
  };
  // 25 wpm: a dot of 48 ms; 54 and 56 both key 13 ticks (47.6 ms), and
  // 56's dash of 39 ticks is the nearer to three dots. 134 to 140 all key
  // 5 / 15 / 3 / 15: the first of them.
  const Case cases[] = {{8, 20}, {25, 56}, {30, 70}, {66, 134}, {12, 30}};
  for (const Case& c : cases) EXPECT_EQ(txSpeedNearestWpm(c.wpm), c.txSpeed) << c.wpm;
  EXPECT_EQ(slowestTxWpm(), 8);
  EXPECT_EQ(fastestTxWpm(), 66);

  std::string out;
  ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --encode E --tx-wpm 25", &out), 0) << out;
  EXPECT_EQ(out.rfind("1 47.6", 0), 0u) << "a dot of 13 ticks\n" << out;
}

TEST(SettingOptions, ABadValueOrAPlaceWhereItMeansNothingIsAnErrorBeforeAnythingRuns) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"--demo --units mph", "--units must be wpm or station, not 'mph'"},
      {"--demo --mycall RI1ANT/QRP/X", "--mycall must be a call of letters, figures and '/', at most 10"},
      {"--demo --mycall R.1", "--mycall must be"},
      {"--demo --sidetone 199", "--sidetone must be a number from 200 to 2000"},
      {"--demo --sidetone loud", "--sidetone must be a number from 200 to 2000"},
      {"--demo --sidetone-volume 101", "--sidetone-volume must be a number from 0 to 100"},
      {"--demo --sidetone 700 --no-sidetone", "given already"},
      {"--demo --tx-wpm 7", "--tx-wpm must be a number from 8 to 66"},
      {"--demo --tx-speed 51", "--tx-speed must be an even number from 20 to 140"},
      {"--demo --tx-speed 50 --tx-wpm 20", "give the transmit speed once"},
      {"--encode E --units wpm", "--units goes with the station"},
      {"--decode x --mycall ri1ant", "--mycall goes with the station"},
      {"--list-ports --tx-wpm 20", "--tx-wpm goes with the station"},
      {"--demo --mycall", "--mycall needs an argument"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " " + c.arguments + " < /dev/null", &out), 2) << c.arguments;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.arguments << ": " << out;
  }
}

TEST(SettingOptions, TheStationShowsTheOptionsOfTheCommandLineAndKeepsThemOutOfTheFile) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  test::TmuxServer t("settings");
  std::ofstream(t.dir() / "SKEDOLA.CFG") << "RXPORT3\r\nTXPORT2\r\nCTS\r\nunits station\r\n";
  t.start(80, 25,
          "cd " + shellQuote(t.dir().string()) + " && LC_ALL=C.UTF-8 " + SKEDOLA_BINARY +
              " --demo --no-sidetone --units wpm --mycall ri1ant --tx-wpm 30; echo EXIT=$?; sleep 600");
  auto shows = [&](const std::string& text) {
    return eventually([&] { return t.screen().find(text) != std::string::npos; });
  };
  ASSERT_TRUE(shows("*** HELP ***")) << t.screen();
  EXPECT_EQ(t.screen().find("No side tone"), std::string::npos) << "no tone asked for, nothing missed";
  t.keys("Space");
  ASSERT_TRUE(shows("TX:  30/COM2")) << "speed 70 computed: a dot of 11 ticks\n" << t.screen();
  EXPECT_NE(t.screen().find("** R I 1 A N T **"), std::string::npos) << t.screen();
  t.keys("Escape");
  ASSERT_TRUE(shows("Do you really want to quit ?")) << t.screen();
  t.keys("Y");  // nothing changed in the station: no offer to save
  ASSERT_TRUE(shows("EXIT=0")) << t.screen();
  EXPECT_NE(t.screen().find("73 de Vek - RI1ANT!"), std::string::npos) << t.screen();
  EXPECT_EQ(slurp(t.dir() / "SKEDOLA.CFG"), "RXPORT3\r\nTXPORT2\r\nCTS\r\nunits station\r\n");
}

}  // namespace
}  // namespace skedola
