// Nothing of a file, a file name or received text reaches the terminal as a
// control sequence: every byte goes out as the glyph of its code page 437
// character. The real binary runs on a pseudo-terminal with hostile buffer
// and macro files, and the bytes it writes are read back raw.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/Console.h"
#include "platform/Cp437.h"
#include "platform/linux/Render.h"

namespace skedola {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Payloads a terminal would obey if they came through raw: a window title
// (OSC, ended by BEL and by ST), a device status request whose answer would
// arrive as typed input, C1 forms of CSI and OSC, a media copy, a clear.
const std::string oscTitle = "\x1B]0;PWNED\x07";
const std::string oscSt = "\x1B]2;PWST\x1B\\";
const std::string c1Csi = "\x9B"s + "6n";
const std::string c1Osc = "\x9D"s + "0;PWC1\x07";
const std::string mediaCopy = "\x1B[5i";

// The station on a pseudo-terminal of 80x25 in a directory of its own.
class PtyStation {
 public:
  explicit PtyStation(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string tmpl = (fs::temp_directory_path() / "skedola-pty-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    for (const auto& [name, contents] : files) std::ofstream(dir_ / name, std::ios::binary) << contents;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::execl(SKEDOLA_BINARY, "skedola", "--demo", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PtyStation() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    fs::remove_all(dir_);
  }
  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Reads what the station writes until `done` holds or `limit` passes.
  template <typename Done>
  bool readUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > end) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return done();  // the station has gone and closed the terminal
      output.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Lets the station take in what came and draw it.
  void settle(std::chrono::milliseconds time = std::chrono::milliseconds(150)) {
    readUntil([] { return false; }, time);
  }
  void send(const std::string& bytes) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
    settle();
  }
  bool seen(const std::string& text) const { return output.find(text) != std::string::npos; }
  // The exit status once it has ended, -1 while it runs on.
  int waitExit(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      settle(std::chrono::milliseconds(50));
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        settle(std::chrono::milliseconds(50));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  std::string output;

 private:
  fs::path dir_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
};

// The terminal output split into UTF-8 code points; an ESC starts a
// sequence the terminal library wrote, whose kind is recorded.
struct Scan {
  bool validUtf8 = true;
  std::vector<char32_t> c1;                 // code points 0x80..0x9F
  std::vector<std::string> foreignEscapes;  // ESC sequences no terminal library writes for drawing
  // C0 bytes other than ESC, BS, CR, LF and BEL: a BEL in a text rings the
  // bell, as writing it to the console always did.
  std::vector<int> otherControls;
};

Scan scanOutput(const std::string& out) {
  Scan s;
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<std::uint8_t>(out[i]);
    if (b == 0x1B) {
      const char next = i + 1 < out.size() ? out[i + 1] : '\0';
      if (next == '[') {  // CSI: parameters, then a final byte
        std::size_t j = i + 2;
        while (j < out.size() && static_cast<std::uint8_t>(out[j]) >= 0x20 &&
               static_cast<std::uint8_t>(out[j]) < 0x40)
          ++j;
        const char final = j < out.size() ? out[j] : '\0';
        const std::string seq = out.substr(i, j + 1 - i);
        // Drawing uses cursor moves, erases, scrolls, modes and colours;
        // reports, printing and window operations are never asked for.
        // The title stack is pushed and popped around the session.
        const bool titleStack = seq == "\x1B[22;0;0t" || seq == "\x1B[23;0;0t";
        if (!titleStack &&
            (std::string_view("ABCDEFGHJKLMPSTXZ@`adefhlmrs").find(final) == std::string_view::npos ||
             final == '\0'))
          s.foreignEscapes.push_back(seq);
        i = j + 1;
      } else if (next == '(' || next == ')') {  // character set designation
        i += 3;
      } else if (next == '7' || next == '8' || next == '=' || next == '>' || next == 'M') {
        i += 2;
      } else {
        s.foreignEscapes.push_back(out.substr(i, 2));
        i += 2;
      }
      continue;
    }
    if (b < 0x20 && b != 0x07 && b != 0x08 && b != 0x0D && b != 0x0A) s.otherControls.push_back(b);
    const std::size_t length = b < 0x80                ? 1
                               : b >= 0xC2 && b < 0xE0 ? 2
                               : b >= 0xE0 && b < 0xF0 ? 3
                               : b >= 0xF0 && b < 0xF5 ? 4
                                                       : 0;
    if (length == 0 || i + length > out.size()) {
      s.validUtf8 = false;
      ++i;
      continue;
    }
    char32_t cp = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto cont = static_cast<std::uint8_t>(out[i + k]);
      if ((cont & 0xC0) != 0x80) s.validUtf8 = false;
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (cp >= 0x80 && cp < 0xA0) s.c1.push_back(cp);
    i += length;
  }
  return s;
}

// `bytes` as the terminal shows them: each its CP437 glyph.
std::string glyphs(const std::string& bytes) { return utf8FromCp437(bytes); }

TEST(TerminalOutput, HostileFileTextAndNamesReachTheTerminalAsGlyphsOnly) {
  if (!fs::exists(SKEDOLA_BINARY)) GTEST_SKIP() << "no station binary";
  const std::string bufferName = "\x1B]0;PW\x07.BUF";  // at most 12 characters: a name the station lists
  const std::string macroName =
      "\x9B"
      "6n\x9D.MAC";
  const std::string bufferText = oscSt + mediaCopy + "\x1B[2J" + c1Csi;
  const std::string macroText = oscTitle + c1Osc;
  PtyStation station({{bufferName, "!1\r\n" + bufferText + "\r\n"},
                      {macroName, macroText + "\r\n"},
                      {"SKEDOLA.CFG", "RXPORT3\r\nTXPORT2\r\n" + macroName + "\r\n"}});
  ASSERT_TRUE(station.started());
  ASSERT_TRUE(station.readUntil([&] { return station.seen(glyphs("*** HELP ***")); })) << "no help screen:\n"
                                                                                       << station.output;
  station.send(" ");
  // The buffer file from its menu: the name shows in the menu and then in
  // the file line.
  station.send(
      "\x1B"
      "b");
  station.send("\r");
  // Transmit mode; the right button held over buffer box 1 and then over
  // macro cell 3 (slot 4) shows their texts.
  station.send(" ");
  station.send("\x1B[<2;3;20M");
  EXPECT_TRUE(station.readUntil([&] { return station.seen(glyphs(oscSt)); })) << "no buffer view";
  station.send("\x1B[<2;3;20m");
  station.send("\x1B[<2;11;22M");
  EXPECT_TRUE(station.readUntil([&] { return station.seen(glyphs("\x1B]0;PWNED")); })) << "no macro view";
  station.send("\x1B[<2;11;22m");
  // Back to receive mode, and out without saving.
  station.send("\x1B");
  station.settle();
  station.send("\x1B");
  station.settle();
  station.send("y");
  station.send("n");
  EXPECT_EQ(station.waitExit(std::chrono::seconds(10)), 0) << "the station did not end";

  const std::string& out = station.output;
  // Everything the files hold was drawn, as glyphs.
  EXPECT_TRUE(station.seen(glyphs(bufferName))) << "buffer file name";
  EXPECT_TRUE(station.seen(glyphs(macroName))) << "macro file name";
  EXPECT_TRUE(station.seen(glyphs(bufferText.substr(0, 20)))) << "buffer text";
  EXPECT_TRUE(station.seen(glyphs("\x1B]0;PWNED"))) << "macro text";
  // And nothing of them raw.
  for (const std::string& raw : {oscTitle, oscSt, c1Csi, c1Osc, mediaCopy, "PWNED\x07"s, "\x1B]"s})
    EXPECT_EQ(out.find(raw), std::string::npos) << "raw payload in the output";
  const Scan scan = scanOutput(out);
  EXPECT_TRUE(scan.validUtf8);
  EXPECT_TRUE(scan.c1.empty()) << "C1 code point U+" << std::hex << (scan.c1.empty() ? 0 : int(scan.c1[0]));
  for (const std::string& e : scan.foreignEscapes)
    ADD_FAILURE() << "escape sequence " << testing::PrintToString(e);
  for (int c : scan.otherControls) ADD_FAILURE() << "control byte " << c;
}

// What the station left on its screen is printed after the terminal is
// given back, where no library stands between it and the terminal.
TEST(TerminalOutput, TheScreenPrintedAtTheEndCarriesNoControlByte) {
  CellGrid grid;
  for (int i = 0; i < 256; ++i)
    grid.at(i % screenColumns, i / screenColumns).ch = static_cast<std::uint8_t>(i);
  for (int col = 0; col < screenColumns; ++col) grid.at(col, 10).ch = 0x1B;
  for (bool utf8 : {true, false}) {
    const std::string out = screenLines(grid, utf8);
    const Scan scan = scanOutput(out);
    EXPECT_TRUE(scan.validUtf8);
    EXPECT_TRUE(scan.c1.empty());
    EXPECT_TRUE(scan.foreignEscapes.empty());
    for (char c : out) {
      const auto b = static_cast<std::uint8_t>(c);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F))
          << "byte " << int(b) << (utf8 ? " in UTF-8" : " in ASCII");
      if (!utf8) {
        EXPECT_LT(b, 0x80);
      }
    }
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << "rows 1..4 and the row of ESC bytes";
  }
}

}  // namespace
}  // namespace skedola
