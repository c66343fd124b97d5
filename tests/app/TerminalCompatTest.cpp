// The station in the terminals it meets: xterm and its kin, screen, the
// Linux console, with UTF-8, C and Latin-1 locales. Each case runs the real
// binary in a detached tmux with that TERM and locale and reads the screen
// back with capture-pane: the plain text for the texts and the frames'
// columns, the text with attributes for the line-drawing set and the colours.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
using skedola::test::run;
using skedola::test::slurp;
using Clock = std::chrono::steady_clock;

// The rows of a capture, each as its cells (one code point a cell).
std::vector<std::u32string> cellRows(const std::string& capture) {
  std::vector<std::u32string> rows(1);
  for (std::size_t i = 0; i < capture.size();) {
    auto b = static_cast<unsigned char>(capture[i]);
    if (b == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < capture.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(capture[i + k]) & 0x3F);
    rows.back() += c;
    i += 1 + extra;
  }
  return rows;
}

// How a frame shows: box drawing, or the VT100 line-drawing set, whose
// cells capture-pane gives as the set's letters.
struct FrameGlyphs {
  char32_t topLeft, topRight, bottomLeft, bottomRight, across, down;
};
constexpr FrameGlyphs boxDrawing{U'┌', U'┐', U'└', U'┘', U'─', U'│'};
constexpr FrameGlyphs lineDrawing{U'l', U'k', U'm', U'j', U'q', U'x'};

struct Box {
  int x1, y1, x2, y2;
};
// The main screen's frames; the top edge is checked next to the corner only,
// titles are written over the rest of it.
const std::vector<Box> mainScreenBoxes{
    {1, 1, 79, 4},    {1, 5, 79, 8},    {1, 9, 48, 18},   {50, 9, 79, 14},  {50, 15, 79, 19},
    {1, 23, 79, 25},  {1, 19, 6, 21},   {7, 19, 12, 21},  {13, 19, 18, 21}, {19, 19, 24, 21},
    {25, 19, 30, 21}, {31, 19, 36, 21}, {37, 19, 42, 21}, {43, 19, 48, 21},
};

// The first frame cell that is not as it should be, or "".
std::string frameFault(const std::vector<std::u32string>& rows, const FrameGlyphs& f) {
  auto at = [&](int x, int y) -> char32_t {
    if (y < 1 || y > static_cast<int>(rows.size())) return U' ';
    const std::u32string& r = rows[y - 1];
    return x <= static_cast<int>(r.size()) ? r[x - 1] : U' ';
  };
  std::string fault;
  auto expect = [&](int x, int y, char32_t want) {
    if (fault.empty() && at(x, y) != want)
      fault = "column " + std::to_string(x) + " row " + std::to_string(y) + " is U+" +
              std::to_string(static_cast<std::uint32_t>(at(x, y))) + ", not U+" +
              std::to_string(static_cast<std::uint32_t>(want));
  };
  for (const Box& b : mainScreenBoxes) {
    expect(b.x1, b.y1, f.topLeft);
    expect(b.x1 + 1, b.y1, f.across);
    expect(b.x2, b.y1, f.topRight);
    expect(b.x1, b.y2, f.bottomLeft);
    expect(b.x2, b.y2, f.bottomRight);
    for (int x = b.x1 + 1; x < b.x2; ++x) expect(x, b.y2, f.across);
    for (int y = b.y1 + 1; y < b.y2; ++y) {
      expect(b.x1, y, f.down);
      expect(b.x2, y, f.down);
    }
  }
  for (int y = 1; y <= 25; ++y) expect(80, y, U' ');  // no frame reaches column 80
  return fault;
}

// A station in a detached tmux server of its own, with a TERM and a locale.
class CompatStation : public skedola::test::TmuxServer {
 public:
  CompatStation(const std::string& term, const std::string& locale, const std::string& localePath)
      : TmuxServer("compat") {
    std::string env = "env TERM=" + term + " LC_ALL=" + locale;
    if (!localePath.empty()) env += " LOCPATH=" + localePath;
    std::ofstream(dir() / "run.sh") << "cd '" << dir().string() << "'\n"
                                    << env << " locale charmap > charmap\n"
                                    << env << " " << SKEDOLA_BINARY << " --demo\n"
                                    << "echo \"EXIT=$?\"\n"
                                    << "sleep 600\n";
    start(80, 25, "sh " + (dir() / "run.sh").string());
  }

  // Polls until `done` holds; the limit is generous for a loaded machine and
  // never a timing assertion.
  bool waitUntil(const std::function<bool()>& done) {
    for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }
  bool waitFor(const std::string& text, bool present = true) {
    return waitUntil([&] { return (screen().find(text) != std::string::npos) == present; });
  }
};

struct Setting {
  const char* name;  // of the test case
  const char* term;
  const char* locale;
  bool latin1;  // the locale is made for the test with localedef
  bool lineDrawingSet;
  int colours;  // 16 and more, or 8
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.term << " in " << s.locale; }

class TerminalCompatTest : public testing::TestWithParam<Setting> {};

TEST_P(TerminalCompatTest, MainScreenFramesColoursAndFarewell) {
  const Setting& s = GetParam();
  if (run("command -v tmux") != 0) GTEST_SKIP() << "tmux is not installed";
  if (run(std::string("infocmp ") + s.term) != 0) GTEST_SKIP() << "no terminfo entry for " << s.term;
  fs::path localePath;
  if (s.latin1) {
    std::string tmpl = (fs::temp_directory_path() / "skedola-locale-XXXXXX").string();
    localePath = mkdtemp(tmpl.data());
    run("localedef -c -i en_US -f ISO-8859-1 " + (localePath / s.locale).string());
    if (!fs::exists(localePath / s.locale)) {
      fs::remove_all(localePath);
      GTEST_SKIP() << "localedef cannot make a Latin-1 locale here";
    }
  }
  struct RemoveLocale {
    fs::path p;
    ~RemoveLocale() {
      if (!p.empty()) fs::remove_all(p);
    }
  } removeLocale{localePath};

  CompatStation t(s.term, s.locale, localePath.string());
  ASSERT_TRUE(t.waitFor("*** HELP ***")) << t.screen();
  if (s.latin1) {
    EXPECT_EQ(slurp(t.dir() / "charmap"), "ISO-8859-1\n") << "the station got the Latin-1 locale";
  }
  t.keys("Space");
  ASSERT_TRUE(t.waitFor("*** HELP ***", false)) << t.screen();

  const FrameGlyphs& frames = s.lineDrawingSet ? lineDrawing : boxDrawing;
  std::string fault;
  bool drawn = t.waitUntil([&] {
    fault = frameFault(cellRows(t.screen()), frames);
    return fault.empty();
  });
  std::string main = t.screen();
  EXPECT_TRUE(drawn) << fault << "\n" << main;
  // Not the speed figure: it follows the practice signal.
  for (const char* text : {" INPUT ", " CORRECTED ", " TEXT ", " CORRESPONDENT ", "S K E D O L A v 2.5",
                           "SPEED:", "SYNCHRO: AUTO F", "RX: COM3/CTS", "WORD-SEP:  7", "TX:  70/COM2",
                           "CONFIG  FILE:  none", "HIS RST  :  599"})
    EXPECT_NE(main.find(text), std::string::npos) << text << "\n" << main;
  if (s.lineDrawingSet) {  // nothing the locale cannot encode went out (all of it is ASCII here)
    EXPECT_EQ(std::count_if(main.begin(), main.end(), [](char c) { return (c & 0x80) != 0; }), 0) << main;
  }

  // Row 1: the INPUT frame in colour 13, light magenta.
  std::string withAttributes = t.screen(true);
  std::string row1 = withAttributes.substr(0, withAttributes.find('\n'));
  if (s.lineDrawingSet) {
    EXPECT_NE(row1.find("\x0El"), std::string::npos) << "corner from the line-drawing set: " << row1;
  }
  bool bright = row1.find("\x1B[95m") != std::string::npos || row1.find("\x1B[38;5;13m") != std::string::npos;
  bool boldMagenta = row1.find("\x1B[1m") != std::string::npos && row1.find("\x1B[35m") != std::string::npos;
  if (s.colours >= 16) {
    EXPECT_TRUE(bright) << testing::PrintToString(row1);
  } else {
    EXPECT_FALSE(bright) << testing::PrintToString(row1);
    EXPECT_TRUE(boldMagenta) << "a bright colour as bold: " << testing::PrintToString(row1);
  }

  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("Do you really want to quit ?")) << t.screen();
  t.keys("Y");
  ASSERT_TRUE(t.waitFor("EXIT=")) << t.screen();
  std::string after = t.screen();
  EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
  EXPECT_NE(after.find("73 de Vek - QZ9QZ!"), std::string::npos) << after;
  EXPECT_EQ(after.find("SYNCHRO"), std::string::npos) << after;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalCompatTest,
    testing::Values(Setting{"Xterm256Utf8", "xterm-256color", "C.UTF-8", false, false, 256},
                    Setting{"Screen256Utf8", "screen-256color", "C.UTF-8", false, false, 256},
                    Setting{"LinuxConsoleUtf8", "linux", "C.UTF-8", false, false, 8},
                    Setting{"Xterm256C", "xterm-256color", "C", false, true, 256},
                    Setting{"LinuxConsoleC", "linux", "C", false, true, 8},
                    Setting{"ScreenLatin1", "screen", "en_US.ISO-8859-1", true, true, 8}),
    [](const testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace
