// Files as they come on a real disk: NUL bytes, a line of half a megabyte,
// binary garbage, no final line end, Ctrl-Z in the middle, CR or LF line
// ends, names with blanks, non-ASCII and control bytes, files far too large
// to be the station's. Each is loaded as the station's rules say, or refused
// with the reason on screen; the station always starts, goes on and leaves
// through the exit dialog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Console.h"
#include "platform/linux/LinuxFiles.h"
#include "support/Screen.h"
#include "support/StationRun.h"

namespace skedola {
namespace {

using namespace std::string_literals;
using test::StationRun;

// The mt19937 sequence is fixed by the C++ standard, so a seed stands for the same bytes on every
// run and a failing case can be repeated. Any byte value may come up, line ends, NUL and Ctrl-Z
// among them.
std::string garbage(std::uint32_t seed, std::size_t size) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

// Long, yet within the megabyte the station reads of a file.
const std::string longLine(512u << 10, 'x');
// 10,485,760 bytes without a single line end: whatever is put in front of it, the text runs on as
// one line far past the megabyte limit.
const std::string tenMegabytes(10u << 20, 'x');

// What a run leaves to look at: the station's state after it ended, every
// screen it showed, and the last one in receive mode without a popup.
struct Seen {
  // One entry for each tick of the run, so a message box that a later key closes can still be
  // found here afterwards.
  std::vector<std::string> screens;
  CellGrid receiveScreen{};
  bool shown(const std::string& text) const {
    // Finds text shown at any moment of the run, not just at its end. A check that something was
    // never shown therefore covers the start-up and the exit dialog too.
    for (const std::string& s : screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  // The bytes of screen row `row` from column `col` on.
  std::string at(int col, int row, std::size_t length) const {
    // Columns and rows count from 1 as on the screen, while the grid counts from 0: at(66, 20, 12)
    // reads cells 65 to 76 of grid row 19. The cell codes are taken over as raw bytes, so CP437
    // letters and control bytes compare exactly with the name in the file.
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
      out += static_cast<char>(receiveScreen.at(col - 1 + int(i), row - 1).ch);
    return out;
  }
};

// One run of the station. The files form a vector and not a map because their order decides which
// letter a name gets in a file menu.
struct FileCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // in directory order
  std::vector<std::string> unreadable;
  // Sent 20 ticks apart. A case that expects a message box needs a key here to answer it, or the
  // exit keys would meet the box first.
  std::vector<test::Key> keys;  // after the start-up help
  // Called once the station has ended, with its final state and the screens gathered on the way.
  std::function<void(const StationState&, const Seen&)> check;
};

// COMn as the station names a chosen port: 0 when it is not there.
int rxPort(int n) { return comPresent(n) ? n : 0; }
// Ports follow one rule in both directions. The two names let an expected value say which port it
// means.
int txPort(int n) { return rxPort(n); }

// Runs the station on the case's files and leaves it through the exit
// dialog, saying no to a save.
void runCase(const FileCase& c, FileSystem* files = nullptr) {
  // Names the case in each failure below, including those from its check function.
  SCOPED_TRACE(c.what);
  StationRun run;
  for (const auto& [name, contents] : c.files) run.sim.files.put(name, contents);
  for (const std::string& name : c.unreadable) run.sim.files.unreadable.insert(name);
  if (files) {
    // Copies the machine in place and replaces its files alone, so the timer and the rest stay
    // those of the simulation. This has to happen before run.run(). The case's own files went into
    // run.sim.files, which the station then no longer reads, so callers that pass a file system
    // leave that list empty and fill their own. The caller keeps ownership and must keep the
    // object alive through the run.
    Machine m = machine();
    m.files = files;
    setMachine(m);
  }
  Seen seen;
  // Runs inside the station's ticks, the one place from which screens can be seen that are gone
  // when run.run() returns.
  run.sim.timer.afterTick = [&](std::uint64_t) {
    seen.screens.push_back(test::screenText());
    // The exit dialog and the file menus are popups too. Without this condition the last picture
    // would be one of those and not the receive screen whose file names the checks read.
    if (station().mode == OperatingMode::Receive && !station().popupTop)
      seen.receiveScreen = console().snapshot();
  };
  std::uint64_t tick = 2;
  // Each key gets its own moment, so a message box is shown before the
  // next key answers it.
  run.press(tick, {test::key::Space});
  // With two keys they come at ticks 22 and 42, and the exit keys at 62.
  for (const test::Key& k : c.keys) run.press(tick += 20, {k});
  run.press(tick += 20, {test::key::Esc, test::key::plain('Y'), test::key::plain('N')});
  // The limit turns a station that hangs into a failure: without extra keys the exit is asked for
  // at tick 22 and the run is given up at 122. A failed ASSERT returns from runCase alone, so the
  // check is skipped but the caller's remaining cases still run.
  ASSERT_TRUE(run.run(tick + 100)) << "the station did not reach its exit";
  EXPECT_EQ(station().popupTop, nullptr);
  // Must come while run still exists, since the checks also ask the console and the port
  // functions, not just the state handed to them.
  c.check(station(), seen);
}

// Each case puts its own SKEDOLA.CFG in place and reads back ports and line bit. Where a file sets
// nothing that counts, the cases expect receive COM3, transmit COM2 and line bit 4, so these
// values mean "not applied".
TEST(HostileFiles, ConfigurationContents) {
  using K = std::vector<test::Key>;
  const std::vector<FileCase> cases = {
      {"NUL bytes",
       {{"SKEDOLA.CFG", "RXPORT1\0TXPORT4\r\nD\0SR\r\n"s}},
       {},
       K{},
       [](const StationState& s, const Seen&) {
         // Both ports come from the same line, so the NUL neither ends the line nor hides what
         // follows it. The s suffix on the literal matters: without it the string would stop at
         // the first NUL and TXPORT4 would not be in the file.
         EXPECT_EQ(receivePort(), rxPort(1));
         EXPECT_EQ(transmitPort(), txPort(4));
         EXPECT_EQ(receiveLineBit(), 4);  // D NUL SR is no line name
       }},
      {"a line of half a megabyte: only its first 45 characters count",
       {{"SKEDOLA.CFG", "RXPORT1" + longLine + "TXPORT4\r\nDSR\r\n"}},
       {},
       K{},
       [](const StationState& s, const Seen&) {
         EXPECT_EQ(receivePort(), rxPort(1));
         // TXPORT4 starts after 7 + 524,288 characters, far beyond the 45 that count, so COM2
         // stays. DSR on the next line still works, which shows that the rest of the long line is
         // dropped and not taken for further lines.
         EXPECT_EQ(transmitPort(), txPort(2));
         EXPECT_EQ(receiveLineBit(), 5);
       }},
      {"binary garbage",
       {{"SKEDOLA.CFG", garbage(7, 64 * 1024)}, {"QSO.MAC", "TNX\r\n"}},
       {},
       K{test::key::Space, test::key::Esc},  // transmit mode and back: the station goes on
       [](const StationState& s, const Seen&) {
         // What the random bytes happen to spell is not foretold here, just that the bit stays
         // within 4 to 7.
         EXPECT_GE(receiveLineBit(), 4);
         EXPECT_LE(receiveLineBit(), 7);
       }},
      {"no final line end",
       {{"SKEDOLA.CFG", "RXPORT1\r\nTXPORT4"}},
       {},
       K{},
       [](const StationState& s, const Seen&) { EXPECT_EQ(transmitPort(), txPort(4)); }},
      {"Ctrl-Z in the middle ends the text",
       {{"SKEDOLA.CFG", "RXPORT1\r\n\x1ATXPORT4\r\n"}},
       {},
       K{},
       [](const StationState& s, const Seen&) {
         EXPECT_EQ(receivePort(), rxPort(1));
         // TXPORT4 stands behind the Ctrl-Z and must have no effect.
         EXPECT_EQ(transmitPort(), txPort(2));
       }},
      {"CR line ends",
       {{"SKEDOLA.CFG", "RXPORT1\rTXPORT4\rDSR"}},
       {},
       K{},
       [](const StationState& s, const Seen&) {
         EXPECT_EQ(receivePort(), rxPort(1));
         EXPECT_EQ(transmitPort(), txPort(4));
         // DSR is the last line and has no end of its own, so this also covers a CR file that
         // stops in mid-line.
         EXPECT_EQ(receiveLineBit(), 5);
       }},
      {"LF line ends",
       {{"SKEDOLA.CFG", "RXPORT1\nTXPORT4\nDSR\n"}},
       {},
       K{},
       [](const StationState& s, const Seen&) {
         EXPECT_EQ(receivePort(), rxPort(1));
         EXPECT_EQ(transmitPort(), txPort(4));
         EXPECT_EQ(receiveLineBit(), 5);
       }},
      {"the configuration file cannot be read: told, defaults kept",
       {{"SKEDOLA.CFG", "RXPORT1\r\n"}},
       {"SKEDOLA.CFG"},
       K{test::key::Space},  // answers the message box
       [](const StationState& s, const Seen& seen) {
         // The reason after the colon comes from the file system, the part before it from the
         // station.
         EXPECT_TRUE(seen.shown("Cannot read SKEDOLA.CFG: Permission denied"));
         EXPECT_EQ(receivePort(), rxPort(3));
       }},
  };
  // Each case gets a StationRun of its own, with its own simulated files.
  for (const FileCase& c : cases) runCase(c);
}

// Files named by the configuration are loaded at start. The checks look at the loaded text and at
// the name on the receive screen: column 66, row 20 for the buffer file, row 21 for the macro
// file.
TEST(HostileFiles, NamesInTheConfiguration) {
  using K = std::vector<test::Key>;
  const std::vector<FileCase> cases = {
      {"a name with a blank",
       {{"SKEDOLA.CFG", "rag chew.buf\r\n"}, {"rag chew.buf", "!1\r\nHELLO\r\n"}},
       {},
       K{},
       [](const StationState& s, const Seen& seen) {
         // The line "!1" gives the number of the buffer and the line after it the text, so HELLO
         // lands in buffers[1].
         EXPECT_EQ(s.buffers[1], "HELLO");
         EXPECT_EQ(seen.at(66, 20, 12), "rag chew.buf");
       }},
      {"a name of CP437 letters",
       {{"SKEDOLA.CFG", "\x8E\x94\x81.MAC\r\n"}, {"\x8E\x94\x81.MAC", "GUT\r\n"}},
       {},
       K{},
       [](const StationState& s, const Seen& seen) {
         // The first line of a macro file goes to macros[4]; the entries before it are not the
         // file's.
         EXPECT_EQ(s.macros[4], "GUT");
         EXPECT_EQ(seen.at(66, 21, 7), "\x8E\x94\x81.MAC");
       }},
      {"a name of control bytes that is a buffer file",
       {{"SKEDOLA.CFG", "\x1B[2J\x07\x08.BUF\r\n"}, {"\x1B[2J\x07\x08.BUF", "!1\r\nX\r\n"}},
       {},
       K{},
       [](const StationState& s, const Seen& seen) {
         EXPECT_EQ(s.buffers[1], "X");
         // The name holds the terminal sequence that clears the screen, a bell and a backspace.
         // They must arrive in the cells as ten plain characters, six before the dot and four from
         // it on.
         EXPECT_EQ(seen.at(66, 20, 10), "\x1B[2J\x07\x08.BUF");
         EXPECT_EQ(seen.at(51, 1, 2), "\xC4\xC4");  // the screen was not cleared
         // The bell byte in the name must not sound.
         EXPECT_EQ(console().beeps(), 0u);
       }},
      {"a name with a path is not opened",
       {{"SKEDOLA.CFG", "../etc/x.MAC\r\n"}, {"../etc/x.MAC", "SECRET\r\n"}},
       {},
       K{},
       [](const StationState& s, const Seen&) { EXPECT_TRUE(s.macros[4].empty()); }},
      {"a named file that cannot be read: told, nothing half-loaded",
       {{"SKEDOLA.CFG", "GOOD.BUF\r\nLOCKED.BUF\r\n"},
        {"GOOD.BUF", "!1\r\nGOOD\r\n"},
        {"LOCKED.BUF", "!1\r\nBAD\r\n"}},
       {"LOCKED.BUF"},
       K{test::key::Space},
       [](const StationState& s, const Seen& seen) {
         EXPECT_TRUE(seen.shown("Cannot read LOCKED.BUF: Permission denied"));
         // GOOD.BUF was loaded first, so a failed read must leave both its text and its name.
         // Checking one without the other would miss a half-made change.
         EXPECT_EQ(s.buffers[1], "GOOD");
         EXPECT_EQ(s.bufferFileName, "GOOD.BUF");
       }},
  };
  for (const FileCase& c : cases) runCase(c);
}

// The limit is 1,048,576 bytes. The cases stand on both sides of it, and show what ends the
// reading early enough for the size not to matter: a Ctrl-Z, or a full set of macros.
TEST(HostileFiles, FilesTooLargeToBeTheStations) {
  using K = std::vector<test::Key>;
  std::string twelve;
  // Twelve short lines, M1 to M12, as many as a macro file can fill.
  for (int i = 1; i <= 12; ++i) twelve += "M" + std::to_string(i) + "\r\n";
  std::string exactly = "RXPORT1\r\n";
  // Fills up with empty lines, which set nothing: 9 bytes of RXPORT1 with its line end and
  // 1,048,567 line feeds make exactly 1 MB.
  exactly.resize(1u << 20, '\n');
  const std::vector<FileCase> cases = {
      {"a configuration of 10 MB: told, nothing of it applied",
       {{"SKEDOLA.CFG", "RXPORT1\r\nDSR\r\n" + tenMegabytes}},
       {},
       K{test::key::Space},
       [](const StationState& s, const Seen& seen) {
         EXPECT_TRUE(seen.shown("Cannot read SKEDOLA.CFG: larger than 1 MB"));
         EXPECT_EQ(receivePort(), rxPort(3));
         // DSR stands in the first bytes, well inside the limit, and is still not applied: a file
         // that proves too large counts for nothing from its beginning on.
         EXPECT_EQ(receiveLineBit(), 4);
       }},
      {"a configuration of exactly 1 MB is read",
       {{"SKEDOLA.CFG", exactly}},
       {},
       K{},
       [](const StationState& s, const Seen&) { EXPECT_EQ(receivePort(), rxPort(1)); }},
      {"one byte more is not",
       {{"SKEDOLA.CFG", exactly + "\n"}},
       {},
       K{test::key::Space},
       [](const StationState& s, const Seen& seen) {
         // At 1,048,577 bytes the file is refused, so the limit itself is the last size allowed.
         EXPECT_TRUE(seen.shown("Cannot read SKEDOLA.CFG: larger than 1 MB"));
         EXPECT_EQ(receivePort(), rxPort(3));
       }},
      {"a Ctrl-Z ends the text before its size counts",
       {{"SKEDOLA.CFG", "RXPORT1\r\n\x1A" + tenMegabytes}},
       {},
       K{},
       [](const StationState& s, const Seen& seen) {
         // Searched without a file name, so that a refusal of any file would be noticed.
         EXPECT_FALSE(seen.shown("larger than"));
         EXPECT_EQ(receivePort(), rxPort(1));
       }},
      {"a buffer file of 10 MB: told, the buffers as they were",
       {{"SKEDOLA.CFG", "GOOD.BUF\r\nBIG.BUF\r\n"},
        {"GOOD.BUF", "!1\r\nGOOD\r\n"},
        {"BIG.BUF", "!1\r\nBIG\r\n" + tenMegabytes}},
       {},
       K{test::key::Space},
       [](const StationState& s, const Seen& seen) {
         EXPECT_TRUE(seen.shown("Cannot read BIG.BUF: larger than 1 MB"));
         // BIG.BUF starts with a valid buffer 1, so this fails if its text were stored while still
         // being read.
         EXPECT_EQ(s.buffers[1], "GOOD");
         EXPECT_EQ(s.bufferFileName, "GOOD.BUF");
       }},
      {"a macro file of 10 MB whose twelve macros come first loads: the rest is never read",
       {{"SKEDOLA.CFG", "BIG.MAC\r\n"}, {"BIG.MAC", twelve + tenMegabytes}},
       {},
       K{},
       [](const StationState& s, const Seen& seen) {
         EXPECT_FALSE(seen.shown("larger than"));
         EXPECT_EQ(s.macros[4], "M1");
         // Twelve macros from macros[4] on end at 4 + 11 = 15. With the last one filled nothing
         // more is wanted, and the reading stops before the limit is met.
         EXPECT_EQ(s.macros[15], "M12");
       }},
      {"a macro file of 10 MB with fewer macros before its end is refused",
       {{"SKEDOLA.CFG", "OLD.MAC\r\nBIG.MAC\r\n"},
        {"OLD.MAC", "OLD\r\n"},
        {"BIG.MAC", "NEW\r\n#" + tenMegabytes}},
       {},
       K{test::key::Space},
       [](const StationState& s, const Seen& seen) {
         EXPECT_TRUE(seen.shown("Cannot read BIG.MAC: larger than 1 MB"));
         // One macro, NEW, is not twelve, so the reading goes on into the long line and meets the
         // limit. NEW must not have replaced OLD by then.
         EXPECT_EQ(s.macros[4], "OLD");
         EXPECT_EQ(s.macroFileName, "OLD.MAC");
       }},
  };
  for (const FileCase& c : cases) runCase(c);
}

// Files whose reading runs out of memory, as under a memory limit.
class NoMemoryFiles final : public FileSystem {
 public:
  // Holds the contents. The test fills it directly, because runCase puts files into the simulated
  // machine that this object replaces.
  SimFileSystem files;
  std::vector<std::string> findFiles(std::string_view extension) override {
    return files.findFiles(extension);
  }
  bool fileExists(std::string_view name) override { return files.fileExists(name); }
  bool readFile(std::string_view name, std::size_t limit, std::string& contents,
                std::string& error) override {
    // The configuration must still be readable, or the station would not learn of another file to
    // load. For other names the exception stands for an allocation that fails in the middle of a
    // read, which reaches the caller as a throw and not as a false result with an error text.
    if (name != "SKEDOLA.CFG") throw std::bad_alloc();
    return files.readFile(name, limit, contents, error);
  }
  bool writeFile(std::string_view name, std::string_view contents, std::string& error) override {
    return files.writeFile(name, contents, error);
  }
};

// The bad_alloc thrown by the file system has to become a message box, which the Space key
// answers, and must not end the program.
TEST(HostileFiles, MemoryRunningOutWhileReadingIsToldAndTheStationGoesOn) {
  NoMemoryFiles files;
  files.files.put("SKEDOLA.CFG", "DSR\r\nX.BUF\r\n");
  files.files.put("X.BUF", "!1\r\nX\r\n");
  runCase({"out of memory",
           {},
           {},
           {test::key::Space},
           [](const StationState& s, const Seen& seen) {
             EXPECT_TRUE(seen.shown("Cannot read X.BUF: out of memory"));
             // DSR comes before X.BUF in the configuration and stays in force although the file
             // named after it failed.
             EXPECT_EQ(receiveLineBit(), 5);
             EXPECT_TRUE(s.buffers[1].empty());
           }},
          &files);
}

// A buffer or macro file named by the configuration, with hostile contents.
struct ContentCase {
  // The part of a FileCase that differs when just the contents of one loaded file are tested. The
  // loops below build the rest around it.
  const char* what;
  std::string contents;
  std::function<void(const StationState&)> check;
};

// The same kinds of damage as for the configuration, now in a buffer file that the configuration
// names. Here a line may keep 255 characters instead of 45.
TEST(HostileFiles, BufferFileContents) {
  const std::vector<ContentCase> cases = {
      {"NUL bytes are text", "!1\r\nA\0B\r\n"s,
       [](const StationState& s) { EXPECT_EQ(s.buffers[1].view(), "A\0B"s); }},
      {"a line of half a megabyte keeps 255 characters", "!1\r\n" + longLine + "\r\n!2\r\nTWO\r\n",
       [](const StationState& s) {
         EXPECT_EQ(s.buffers[1].view(), std::string(255, 'x'));
         // The cut-off part must not spill over: the following "!2" is still seen as the start of
         // a new buffer.
         EXPECT_EQ(s.buffers[2], "TWO");
       }},
      {"binary garbage", garbage(11, 64 * 1024),
       [](const StationState& s) {
         EXPECT_LE(s.bufferCount, 8);
         // Garbage may by chance contain valid buffer lines, so the test checks the bounds of the
         // storage and not its contents.
         for (const auto& b : s.buffers) EXPECT_LE(b.size(), 255u);
       }},
      {"no final line end", "!1\r\nLAST", [](const StationState& s) { EXPECT_EQ(s.buffers[1], "LAST"); }},
      {"Ctrl-Z in the middle", "!1\r\nA\r\n\x1A!2\r\nB\r\n",
       [](const StationState& s) {
         // The Ctrl-Z stands right before "!2", so the second buffer is never started.
         EXPECT_EQ(s.bufferCount, 1);
         EXPECT_EQ(s.buffers[1], "A");
       }},
      {"CR line ends", "!1\rA\r!2\rB",
       [](const StationState& s) {
         EXPECT_EQ(s.buffers[1], "A");
         EXPECT_EQ(s.buffers[2], "B");
       }},
      {"LF line ends", "!1\nA\n!2\nB\n",
       [](const StationState& s) {
         EXPECT_EQ(s.buffers[1], "A");
         EXPECT_EQ(s.buffers[2], "B");
       }},
  };
  for (const ContentCase& c : cases)
    runCase({c.what,
             {{"SKEDOLA.CFG", "T.BUF\r\n"}, {"T.BUF", c.contents}},
             {},
             {},
             [&](const StationState& s, const Seen&) {
               // Comes before the case's own check: if the file was not loaded at all, this says
               // so, instead of leaving just a puzzling difference in the text.
               EXPECT_EQ(s.bufferFileName, "T.BUF");
               c.check(s);
             }});
}

// Macro files have no number lines: each line is the next macro, from macros[4] on.
TEST(HostileFiles, MacroFileContents) {
  const std::vector<ContentCase> cases = {
      {"NUL bytes are text", "A\0B\r\n"s,
       [](const StationState& s) { EXPECT_EQ(s.macros[4].view(), "A\0B"s); }},
      {"a line of half a megabyte keeps 45 characters", longLine + "\r\nSECOND\r\n",
       [](const StationState& s) {
         EXPECT_EQ(s.macros[4].view(), std::string(45, 'x'));
         // SECOND in the very next entry shows that the long line used up one macro and no more.
         EXPECT_EQ(s.macros[5], "SECOND");
       }},
      {"binary garbage", garbage(13, 64 * 1024),
       [](const StationState& s) {
         EXPECT_LE(s.macroCount, 15);
         // An entry below the file's first one, which garbage in the file must leave alone.
         EXPECT_EQ(s.macros[2], "599");
       }},
      {"no final line end", "ONE\r\nTWO",
       [](const StationState& s) {
         EXPECT_EQ(s.macros[4], "ONE");
         EXPECT_EQ(s.macros[5], "TWO");
       }},
      {"Ctrl-Z in the middle", "ONE\r\n\x1ATWO\r\n",
       [](const StationState& s) {
         EXPECT_EQ(s.macros[4], "ONE");
         EXPECT_TRUE(s.macros[5].empty());
       }},
      {"CR line ends", "ONE\rTWO", [](const StationState& s) { EXPECT_EQ(s.macros[5], "TWO"); }},
      {"LF line ends", "ONE\nTWO\n", [](const StationState& s) { EXPECT_EQ(s.macros[5], "TWO"); }},
  };
  for (const ContentCase& c : cases)
    runCase({c.what,
             {{"SKEDOLA.CFG", "T.MAC\r\n"}, {"T.MAC", c.contents}},
             {},
             {},
             [&](const StationState& s, const Seen&) {
               EXPECT_EQ(s.macroFileName, "T.MAC");
               c.check(s);
             }});
}

// The menu rows of a file menu as the operator saw them (column 56 on,
// rows 3 on), taken from the screens shown.
bool menuListed(const Seen& seen, const std::string& name) {
  // A menu row is a letter, a dot, two blanks and the name. Searching with the dot and blanks
  // tells a menu row from the same name elsewhere on the screen, and leaving the letter open finds
  // it in any row.
  return seen.shown("A.  " + name) || seen.shown(".  " + name);
}

TEST(HostileFiles, NamesInTheMenus) {
  using namespace test::key;
  const FileCase buffers{"buffer files with hostile names",
                         {{"rag chew.buf", "!1\r\nRAG\r\n"},
                          {"\x8E\x94\x81.BUF", "!1\r\nUML\r\n"},
                          {"\x1B[2J\x07.BUF", "!1\r\nESC\r\n"},
                          {"A_VERY_LONG_NAME.BUF", "!1\r\nLONG\r\n"},
                          {"bad\r\n.buf", "!1\r\nCRLF\r\n"},
                          {"sub/x.buf", "!1\r\nPATH\r\n"}},
                         {},
                         {AltB, plain('c'), Enter},
                         [](const StationState& s, const Seen& seen) {
                           // Of the six files three are offered, and letters go to those alone, in
                           // the order the files were put: the first becomes A, the third C.
                           EXPECT_EQ(s.bufferFileCount,
                                     3);  // the long, line-end and path names are not offered
                           EXPECT_TRUE(seen.shown("A.  rag chew.buf"));
                           EXPECT_TRUE(seen.shown("B.  \x8E\x94\x81.BUF"));
                           EXPECT_TRUE(seen.shown("C.  \x1B[2J\x07.BUF"));
                           EXPECT_FALSE(menuListed(seen, "A_VERY_LONG_NAME.BUF"));
                           // The keys open the menu, go to C and load it, so choosing by letter
                           // works with a name that is not plain text.
                           EXPECT_EQ(s.bufferFileName, "\x1B[2J\x07.BUF");
                           EXPECT_EQ(s.buffers[1], "ESC");
                           // Five bytes up to the bell and four of ".BUF" make nine.
                           EXPECT_EQ(seen.at(66, 20, 9), "\x1B[2J\x07.BUF");
                           EXPECT_EQ(console().beeps(), 0u);
                         }};
  runCase(buffers);

  // Up and Enter must end on M 00.mac. The menu is then opened again and left with Esc, which must
  // change nothing.
  FileCase macros{
      "more than twenty macro files, names with blanks", {}, {}, {AltM, Up, Enter, AltM, Esc}, {}};
  for (int i = 0; i < 25; ++i) {
    // "M 24.mac" is the longest name, 8 characters and the closing NUL, so 16 bytes are enough.
    char name[16];
    std::snprintf(name, sizeof name, "M %02d.mac", i);
    macros.files.push_back({name, "TEXT " + std::to_string(i) + "\r\n"});
  }
  macros.check = [](const StationState& s, const Seen& seen) {
    // The menu takes 20 of the 25 files, lettered A to T: M 19.mac is the twentieth and gets T, M
    // 20.mac would be the next.
    EXPECT_EQ(s.macroFileCount, 20);
    EXPECT_TRUE(seen.shown("T.  M 19.mac"));
    EXPECT_FALSE(seen.shown("M 20.mac"));
    EXPECT_EQ(s.macroFileName, "M 00.mac");
    EXPECT_EQ(s.macros[4], "TEXT 0");
  };
  runCase(macros);
}

// The same names and contents on a real directory: what readdir gives and
// what open refuses, as the Linux machine's files see them.
TEST(HostileFiles, ARealDirectory) {
  namespace fs = std::filesystem;
  // mkdtemp writes the name it chose over the six X's, so it needs this writable string, and the
  // path is taken from it after the call.
  std::string pattern = (fs::temp_directory_path() / "skedola-safety-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  // A directory with the name of a buffer file: it must not be listed, and the configuration below
  // also tries to load it.
  fs::create_directory(dir / "DIR.BUF");
  auto write = [&](const std::string& name, const std::string& contents) {
    // Binary mode and a counted fwrite keep CR, LF and NUL as given. The ASSERT leaves just this
    // lambda, not the test.
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
  };
  write("rag chew.buf", "!1\r\nRAG\r\n");
  write("\x8E\x94\x81.BUF", "!1\r\n" + longLine);
  write("\x1B]0;T\x07.MAC", "A\0B\nC\rD"s);
  // CR, LF and CR LF end one line each in the same file.
  write("SKEDOLA.CFG", "RXPORT1\rDIR.BUF\n\x1B]0;T\x07.MAC\r\n");

  LinuxFileSystem files(dir.string());
  // No files in the case itself, as they lie on the disk. The key b takes the second of the two
  // buffer files, whichever that is.
  const FileCase real{"a real directory",
                      {},
                      {},
                      {test::key::AltB, test::key::plain('b'), test::key::Enter},
                      [](const StationState& s, const Seen& seen) {
                        EXPECT_EQ(receivePort(), rxPort(1));
                        // Compared through view() with a counted string, since a plain literal
                        // would end at the NUL.
                        EXPECT_EQ(s.macros[4].view(), "A\0B"s);
                        EXPECT_EQ(s.macros[5], "C");
                        EXPECT_EQ(s.macros[6], "D");
                        EXPECT_EQ(s.bufferFileCount, 2);  // the directory DIR.BUF is no file
                        EXPECT_TRUE(seen.shown("\x8E\x94\x81.BUF"));
                        // The menu lists in directory order, which the file system chooses.
                        if (s.bufferFileName == "rag chew.buf") {
                          EXPECT_EQ(s.buffers[1], "RAG");
                        } else {
                          EXPECT_EQ(s.bufferFileName, "\x8E\x94\x81.BUF");
                          EXPECT_EQ(s.buffers[1].view(), std::string(255, 'x'));
                        }
                      }};
  runCase(real, &files);
  // Reached even if the run failed, because a failed ASSERT in runCase returns only here.
  fs::remove_all(dir);
}

// A sparse file of gigabytes costs the megabyte the station reads of it,
// not its length in time or memory.
TEST(HostileFiles, ASparseFileOfGigabytesIsRefusedAtOnce) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "skedola-sparse-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  {
    std::FILE* f = std::fopen((dir / "SKEDOLA.CFG").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("DSR\r\nHUGE.BUF\r\n", f);
    std::fclose(f);
  }
  std::error_code error;
  // The unnamed stream closes at the end of this statement, so its text is on disk before the file
  // is resized.
  std::ofstream(dir / "HUGE.BUF") << "!1\r\nHUGE\r\n";
  // Lengthens the file to 3,221,225,472 bytes, the added ones reading as zeros. The wide type is
  // needed because the shift would overflow an int. With an error code the call does not throw, so
  // a file system that cannot do it leads to a skipped test.
  fs::resize_file(dir / "HUGE.BUF", std::uintmax_t{3} << 30, error);
  if (error) {
    // GTEST_SKIP returns from the test at once, so the directory has to go first.
    fs::remove_all(dir);
    GTEST_SKIP() << "no sparse file here: " << error.message();
  }
  LinuxFileSystem files(dir.string());
  runCase({"a sparse file of 3 GB",
           {},
           {},
           {test::key::Space},
           [](const StationState& s, const Seen& seen) {
             EXPECT_TRUE(seen.shown("Cannot read HUGE.BUF: larger than 1 MB"));
             EXPECT_EQ(receiveLineBit(), 5);
             // The file begins with a valid buffer 1, yet nothing of it may be kept once it proves
             // too large.
             EXPECT_TRUE(s.buffers[1].empty());
           }},
          &files);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace skedola
