// Buffer and macro files: what a file gives, how a load changes the station
// (or, when it cannot, changes nothing), the lists and the two menus.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "files/BufferMacroFiles.h"
#include "files/FileTestMachine.h"

namespace skedola {
namespace {

using test::FileTest;
using test::rowText;

using Texts = std::map<int, std::string>;  // slot -> text; the slots not named are empty

// One row of the parser table. count is the highest buffer number started, not how many hold text:
// a file with only !3 gives 3. Slots left out of buffers are expected to be empty.
struct BufferCase {
  const char* what;
  std::string file;
  Texts buffers;
  int count;
};

TEST(ParseBufferFile, LinesStartCommentAndFillBuffers) {
  // Lines are joined without a separator, so the blank after DE in the first case is what keeps
  // the words apart. Only the digit right after ! is looked at, which is why !12 opens buffer 1;
  // !9 and !0 leave the current buffer open, so the text after them still goes there. The NUL case
  // gives explicit lengths, 9 and 3, because a plain literal would end at the NUL.
  const std::vector<BufferCase> cases = {
      {"the worked example",
       "# general calls\r\n!1\r\nCQ CQ CQ DE \r\nMYCALL MYCALL K\r\n!2\r\nTNX FER CALL\r\n",
       {{1, "CQ CQ CQ DE MYCALL MYCALL K"}, {2, "TNX FER CALL"}},
       2},
      {"!9, !0 and ! start nothing and are not appended",
       "!1\r\nA\r\n!9\r\nB\r\n!0\r\nC\r\n!\r\nD\r\n",
       {{1, "ABCD"}},
       1},
      {"!12 starts buffer 1, the rest of its line dropped", "!12 rest\r\nX\r\n", {{1, "X"}}, 1},
      {"text before the first start is ignored", "HELLO\r\n!3\r\nX\r\n", {{3, "X"}}, 3},
      {"an empty file", "", {}, 0},
      {"comments and other ! lines", "!2\r\n#comment\r\n!x\r\nA\r\n", {{2, "A"}}, 2},
      {"a buffer number comes back", "!1\r\nA\r\n!2\r\nB\r\n!1\r\nC\r\n", {{1, "AC"}, {2, "B"}}, 2},
      {"the highest start counts, text or not", "!8\r\n!1\r\nX\r\n", {{1, "X"}}, 8},
      {"empty lines add nothing", "!1\r\nA\r\n\r\nB\r\n", {{1, "AB"}}, 1},
      {"LF line ends", "!1\nCQ \nDE\n!2\nK", {{1, "CQ DE"}, {2, "K"}}, 2},
      {"CR line ends", "!1\rCQ\r!2\rK\r", {{1, "CQ"}, {2, "K"}}, 2},
      {"Ctrl-Z ends the text", "!1\r\nA\r\n\x1A!2\r\nB\r\n", {{1, "A"}}, 1},
      {"NUL bytes are text", std::string("!1\r\nA\0B\r\n", 9), {{1, std::string("A\0B", 3)}}, 1},
  };
  for (const BufferCase& c : cases) {
    const BufferFileContents got = parseBufferFile(c.file);
    EXPECT_EQ(got.count, c.count) << c.what;
    for (int i = 1; i <= 8; ++i) {
      // The map is asked with count first, because at() throws for a slot the case does not name.
      auto want = c.buffers.count(i) ? c.buffers.at(i) : std::string();
      EXPECT_EQ(got.buffers[i].str(), want) << c.what << ", buffer " << i;
    }
  }
}

TEST(ParseBufferFile, ABufferKeepsItsFirst255Characters) {
  // longLine is 300 characters, with the change from B to C placed so that the cut at 255 shows as
  // exactly five Cs.
  const std::string line(100, 'A'), longLine = std::string(250, 'B') + std::string(50, 'C');
  // Three lines of 100 make 300, so the third contributes only 55.
  EXPECT_EQ(parseBufferFile("!1\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n").buffers[1].str(),
            std::string(255, 'A'));
  EXPECT_EQ(parseBufferFile("!1\r\n" + longLine + "\r\n!2\r\nX\r\n").buffers[1].str(),
            std::string(250, 'B') + "CCCCC");
  // A line of 10 MB counts for its first 255 characters; the lines after it are read.
  const BufferFileContents huge = parseBufferFile("!1\r\n" + std::string(10 << 20, 'Z') + "\r\n!2\r\nK\r\n");
  // The excess of the long line must be skipped up to its line end; otherwise its tail would be
  // read as further lines before !2.
  EXPECT_EQ(huge.buffers[1].str(), std::string(255, 'Z'));
  EXPECT_EQ(huge.buffers[2].str(), "K");
}

// One row of the macro table. count is the last slot filled, starting from 3 because file macros
// begin at slot 4: no macro line gives 3, two give 5.
struct MacroCase {
  const char* what;
  std::string file;
  Texts macros;
  int count;
};

TEST(ParseMacroFile, OneMacroALineFromSlotFour) {
  // One line more than fits: slots 4 to 15 hold twelve macros, so M12 lands in slot 15 and M13
  // nowhere.
  std::string thirteen;
  for (int i = 1; i <= 13; ++i) thirteen += "M" + std::to_string(i) + "\r\n";
  Texts twelve;
  for (int i = 1; i <= 12; ++i) twelve[i + 3] = "M" + std::to_string(i);
  // Lines starting with #, ! or ( take no slot, while an empty line does. An empty file still
  // gives one empty macro, yet a line end after the last text adds none. In the Ctrl-Z case the
  // literal is split because \x1AB would be read as one hexadecimal escape.
  const std::vector<MacroCase> cases = {
      {"the worked example",
       "# short texts\r\nTNX FER QSO\r\n(spare)\r\n73 ES GL\r\n",
       {{4, "TNX FER QSO"}, {5, "73 ES GL"}},
       5},
      {"an empty file gives one empty macro", "", {{4, ""}}, 4},
      {"an empty line gives an empty macro", "A\r\n\r\nB", {{4, "A"}, {5, ""}, {6, "B"}}, 6},
      {"skipped lines only", "#x\r\n!y\r\n(z\r\n", {}, 3},
      {"a 60-character line keeps 45",
       std::string(60, 'Q') + "\r\nN\r\n",
       {{4, std::string(45, 'Q')}, {5, "N"}},
       5},
      {"a thirteenth macro line is never read", thirteen, twelve, 15},
      {"LF line ends", "A\nB\n", {{4, "A"}, {5, "B"}}, 5},
      {"Ctrl-Z ends the text",
       "A\r\n\x1A"
       "B\r\n",
       {{4, "A"}},
       4},
  };
  for (const MacroCase& c : cases) {
    const MacroFileContents got = parseMacroFile(c.file);
    EXPECT_EQ(got.count, c.count) << c.what;
    // Slots 1 to 3 are checked as well: the parser has to leave them empty.
    for (int slot = 1; slot <= 15; ++slot) {
      auto want = c.macros.count(slot) ? c.macros.at(slot) : std::string();
      EXPECT_EQ(got.macros[slot].str(), want) << c.what << ", slot " << slot;
    }
  }
}

TEST(ParseFiles, BinaryGarbageNeverBreaksTheReaders) {
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    for (int i = 0; i < 700; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The byte comes from the upper bits of the generator, since the low bits of such a sequence
      // repeat after short periods.
      bytes.push_back(static_cast<char>(seed >> 23));
    }
    const BufferFileContents b = parseBufferFile(bytes);
    const MacroFileContents m = parseMacroFile(bytes);
    // Whatever the bytes, the counts must stay usable as slot numbers: at most 8 for buffers and
    // between 3 and 15 for macros.
    EXPECT_LE(b.count, 8);
    EXPECT_GE(m.count, 3);
    EXPECT_LE(m.count, 15);
  }
}

class LoadTest : public FileTest {
 protected:
  // The helper returns void because ASSERT leaves the function with a plain return. A failure here
  // ends only the helper, not the calling test.
  void loadOld() {
    sim->files.put("OLD.BUF", "!1\r\nOLD ONE\r\n!2\r\nOLD TWO\r\n");
    sim->files.put("OLD.MAC", "OLD4\r\nOLD5\r\n");
    ASSERT_EQ(loadBufferFile("OLD.BUF"), FileLoad::Loaded);
    ASSERT_EQ(loadMacroFile("OLD.MAC"), FileLoad::Loaded);
  }
  // The texts must be the old ones in every case, but the counts are parameters: a file that is
  // not found resets its count, an unreadable one leaves it.
  void expectOldKept(int bufferCount, int macroCount) {
    const StationState& s = station();
    EXPECT_EQ(s.buffers[1], "OLD ONE");
    EXPECT_EQ(s.buffers[2], "OLD TWO");
    EXPECT_EQ(s.bufferCount, bufferCount);
    EXPECT_EQ(s.macros[4], "OLD4");
    EXPECT_EQ(s.macros[5], "OLD5");
    EXPECT_EQ(s.macros[2], "599");
    EXPECT_EQ(s.macroCount, macroCount);
  }
};

TEST_F(LoadTest, ALoadReplacesEveryBufferAndSlotFourToFifteen) {
  loadOld();
  // The new files fill fewer slots than the old ones, so buffer 1 and macro 5 show that a load
  // also empties what it does not name.
  sim->files.put("NEW.BUF", "!3\r\nTHREE\r\n");
  sim->files.put("NEW.MAC", "NEW4\r\n");
  EXPECT_EQ(loadBufferFile("NEW.BUF"), FileLoad::Loaded);
  EXPECT_EQ(loadMacroFile("NEW.MAC"), FileLoad::Loaded);
  const StationState& s = station();
  EXPECT_EQ(s.buffers[1], "");
  EXPECT_EQ(s.buffers[3], "THREE");
  EXPECT_EQ(s.bufferCount, 3);
  EXPECT_EQ(s.macros[4], "NEW4");
  EXPECT_EQ(s.macros[5], "");
  EXPECT_EQ(s.macros[2], "599");  // the correspondent's slots are not the file's
  EXPECT_EQ(s.macroCount, 4);
}

TEST_F(LoadTest, TheNameIsCutToTwelveCharacters) {
  sim->files.put("ABCDEFGH.BUF", "!1\r\nCUT\r\n");
  // ABCDEFGH.BUF is 8 + 4 = 12 characters, so the cut removes exactly .OLD and leaves the name of
  // the file above.
  EXPECT_EQ(loadBufferFile("ABCDEFGH.BUF.OLD"), FileLoad::Loaded);
  EXPECT_EQ(station().buffers[1], "CUT");
}

TEST_F(LoadTest, AMissingFileOrAPathLoadsNothing) {
  loadOld();
  // The files do exist under these names, so a load that accepted a path would find them and
  // change the texts.
  sim->files.put("sub/X.BUF", "!1\r\nELSEWHERE\r\n");
  sim->files.put("..\\X.MAC", "ELSEWHERE\r\n");
  sim->files.put("DIR.BUF", "");
  sim->files.directories.insert("DIR.BUF");
  for (const char* name : {"NONE.BUF", "sub/X.BUF", "DIR.BUF", ""}) {
    EXPECT_EQ(loadBufferFile(name), FileLoad::Missing) << name;
    expectOldKept(0, 5);  // a missing buffer file leaves the count at 0 and the texts
  }
  for (const char* name : {"NONE.MAC", "..\\X.MAC"}) {
    EXPECT_EQ(loadMacroFile(name), FileLoad::Missing) << name;
    // 3 is the macro count with no file macro, the slot before the first one a file fills. Slots 4
    // and 5 keep their texts all the same.
    expectOldKept(0, 3);
  }
}

TEST_F(LoadTest, AnUnreadableFileIsReportedAndChangesNothing) {
  loadOld();
  sim->files.put("LOCKED.BUF", "!1\r\nNEW\r\n");
  sim->files.put("LOCKED.MAC", "NEW\r\n");
  sim->files.unreadable = {"LOCKED.BUF", "LOCKED.MAC"};
  // One key for each of the two error messages, queued beforehand because the load waits for it.
  press({' ', ' '});
  EXPECT_EQ(loadBufferFile("LOCKED.BUF"), FileLoad::Failed);
  EXPECT_EQ(loadMacroFile("LOCKED.MAC"), FileLoad::Failed);
  // Both counts survive here, 2 and 5, unlike after a file that is not found.
  expectOldKept(2, 5);
  EXPECT_TRUE(seen("Cannot read LOCKED.BUF: Permission denied"));
  EXPECT_TRUE(seen("Cannot read LOCKED.MAC: Permission denied"));
}

TEST_F(FileTest, ListsKeepTwentyNamesOfEitherCaseThatFitTwelveCharacters) {
  for (int i = 1; i <= 25; ++i) {
    std::string name = (i < 10 ? "F0" : "F") + std::to_string(i);
    // Odd numbers get .BUF and even ones .buf, so the checks on entries 1, 2, 4 and 20 cover both
    // spellings and show the name kept as written.
    sim->files.put(name + (i % 2 ? ".BUF" : ".buf"), "");
    if (i == 3) {
      sim->files.put("LONGERNAME1.BUF", "");  // 15 characters: not offered
      sim->files.put("NOTES.TXT", "");
      sim->files.put("Q.MAC", "");
      sim->files.put("SUB.BUF", "");
      sim->files.directories.insert("SUB.BUF");
      // Twelve characters, so the length would allow it; the line break is what keeps this name
      // out. None of the names in this block may take a place, or F04.buf would not be entry 4.
      sim->files.put("LINE\nEND.BUF", "");
    }
  }
  listBufferFiles();
  listMacroFiles();
  const StationState& s = station();
  ASSERT_EQ(s.bufferFileCount, 20);
  EXPECT_EQ(s.bufferFiles[1], "F01.BUF");
  EXPECT_EQ(s.bufferFiles[2], "F02.buf");
  EXPECT_EQ(s.bufferFiles[4], "F04.buf");
  EXPECT_EQ(s.bufferFiles[20], "F20.buf");
  EXPECT_EQ(s.macroFileCount, 1);
  EXPECT_EQ(s.macroFiles[1], "Q.MAC");
  // The entry after the last one is empty.
  EXPECT_EQ(s.macroFiles[2], "");
}

class MenuTest : public FileTest {
 protected:
  // The base SetUp comes first because it provides sim. The lists are made after the files are
  // put, since the menus show the lists.
  void SetUp() override {
    FileTest::SetUp();
    sim->files.put("CONTEST.BUF", "!1\r\nCQ TEST\r\n");
    sim->files.put("dx.buf", "!1\r\nCQ DX\r\n!2\r\nUR 5NN\r\n");
    sim->files.put("RAG CHEW.BUF", "!1\r\nCQ CQ\r\n");
    sim->files.put("QSO.MAC", "TNX FER QSO\r\n73\r\n");
    listBufferFiles();
    listMacroFiles();
  }
};

TEST_F(MenuTest, TheBufferMenuListsTheFilesAndLoadsTheOneChosen) {
  // The keys are queued before the call because the menu returns only once a choice is made.
  press({Down, Enter});
  bufferFileMenu();
  ASSERT_FALSE(screens.empty());
  // The first captured screen shows the menu as it opened, before Down moved the bar.
  const std::string& shown = screens.front();
  EXPECT_NE(shown.find("BUFFER FILES"), std::string::npos);
  // Rows of the list: window column 6 is screen column 56, row i is row 2 + i.
  std::string row3 = shown.substr(2 * 81 + 55, 15), row5 = shown.substr(4 * 81 + 55, 16);
  // A captured row is 80 characters and a line end, 81 in all, so row 3 starts at 2 * 81 and
  // column 56 is 55 further on.
  EXPECT_EQ(row3, "A.  CONTEST.BUF");
  EXPECT_EQ(row5, "C.  RAG CHEW.BUF");

  const StationState& s = station();
  // The menu position counts from 0, so the second file is 1, while buffers and list entries count
  // from 1.
  EXPECT_EQ(s.bufferMenuChoice, 1);
  EXPECT_EQ(s.bufferFileName, "dx.buf");
  EXPECT_EQ(s.buffers[2], "UR 5NN");
  EXPECT_EQ(s.bufferCount, 2);
  EXPECT_TRUE(s.configChanged);
  EXPECT_EQ(s.mode, OperatingMode::Receive);
  EXPECT_EQ(rowText(20, 66, 79), "dx.buf        ");
  // The low four bits of the attribute are the foreground colour; 15 is bright white.
  EXPECT_EQ(test::attrAt(66, 20) & 15, 15);
}

TEST_F(MenuTest, HotKeysAndEscape) {
  struct Case {
    const char* what;
    std::initializer_list<int> keys;
    const char* loaded;
    int choice;
  };
  // With three files the letters end at C, so z and d do nothing and Enter takes entry 2. Escape
  // does not cancel the load: Down had moved to 1, but the file at the remembered position 0 is
  // loaded.
  const Case cases[] = {
      {"a hot key in lower case, then Enter", {'c', Enter}, "RAG CHEW.BUF", 2},
      {"a letter past the list leaves the bar", {'c', 'z', 'd', Enter}, "RAG CHEW.BUF", 2},
      {"Escape takes the remembered position again", {Down, Esc}, "CONTEST.BUF", 0},
  };
  for (const Case& c : cases) {
    // Each case starts from position 0, since the one before left its own choice behind.
    station().bufferMenuChoice = 0;
    // Loaded from the configuration file: Escape still takes the menu's own position.
    station().bufferFileName = "dx.buf";
    press(c.keys);
    bufferFileMenu();
    EXPECT_EQ(station().bufferFileName, c.loaded) << c.what;
    EXPECT_EQ(station().bufferMenuChoice, c.choice) << c.what;
  }
}

TEST_F(MenuTest, TheMacroMenuLoadsIntoTheMacroSlots) {
  press({Enter});
  macroFileMenu();
  const StationState& s = station();
  EXPECT_TRUE(seen("MACRO FILES"));
  EXPECT_EQ(s.macroFileName, "QSO.MAC");
  // The first line of the file goes to slot 4, the next to slot 5.
  EXPECT_EQ(s.macros[4], "TNX FER QSO");
  EXPECT_EQ(s.macros[5], "73");
  EXPECT_EQ(rowText(21, 66, 79), "QSO.MAC       ");
}

TEST_F(FileTest, AnEmptyListShowsTheMessageAndOnlyRewritesTheField) {
  station().bufferFileName = "GONE.BUF";
  // One key for each of the two messages; there is no list to choose from.
  press({' ', ' '});
  bufferFileMenu();
  macroFileMenu();
  EXPECT_TRUE(seen("No buffer file available"));
  EXPECT_TRUE(seen("No macro file available"));
  EXPECT_EQ(rowText(20, 66, 79), "GONE.BUF      ");
  EXPECT_EQ(rowText(21, 66, 79), std::string(14, ' '));
  // The flag is set even though no file was chosen and the name stayed the same.
  EXPECT_TRUE(station().configChanged);
  EXPECT_EQ(station().mode, OperatingMode::Receive);
}

TEST_F(MenuTest, AChosenFileThatCannotBeReadKeepsWhatIsLoaded) {
  press({Enter});
  bufferFileMenu();  // CONTEST.BUF
  // Locked only after the lists were made, so the menu still offers it and the failure comes at
  // loading.
  sim->files.unreadable.insert("dx.buf");
  // Down starts from position 0, remembered from the first menu; the blank answers the error
  // message.
  press({Down, Enter, ' '});
  bufferFileMenu();
  const StationState& s = station();
  EXPECT_TRUE(seen("Cannot read dx.buf: Permission denied"));
  EXPECT_EQ(s.bufferFileName, "CONTEST.BUF");
  EXPECT_EQ(s.buffers[1], "CQ TEST");
  EXPECT_EQ(s.bufferCount, 1);
  EXPECT_EQ(rowText(20, 66, 79), "CONTEST.BUF   ");
}

TEST_F(FileTest, AFileNameIsShownGlyphForGlyph) {
  sim->files.put(std::string("A\bB\aC.MAC"), "X\r\n");
  listMacroFiles();
  press({Enter});
  macroFileMenu();
  // Backspace and bell each take one cell like any other character: nine characters and five
  // blanks fill the 14 columns. Treated as controls they would move the cursor or sound the beep
  // counted below.
  EXPECT_EQ(rowText(21, 66, 79), std::string("A\bB\aC.MAC") + "     ");
  EXPECT_EQ(console().beeps(), 0u);
}

}  // namespace
}  // namespace skedola
