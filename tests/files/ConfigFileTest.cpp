// SKEDOLA.CFG: what each line asks for, what reading does to the station
// and the screen, what the writer writes, and that every written file reads
// back to the same choices.
#include <gtest/gtest.h>

#include <string>

#include "core/Lines.h"
#include "files/BufferMacroFiles.h"
#include "files/ConfigFile.h"
#include "files/FileTestMachine.h"

namespace skedola {
namespace {

using test::FileTest;
using test::rowText;

// Which file names a line sets.
enum Files { none, buf, mac, both };

// One line and what the parser should take from it. rxPorts and txPorts are sets in which bit n
// stands for COMn, because one line can name several ports. lineBit 0 means no line chosen, which
// cannot clash with the real values 4 to 7.
struct LineCase {
  std::string line;
  std::uint8_t rxPorts, txPorts, lineBit;
  Files files;
  std::string name;
};

// The set holding COMn alone: port(1) | port(3) is 2 | 8 = 10.
constexpr std::uint8_t port(int n) { return static_cast<std::uint8_t>(1u << n); }

TEST(ParseConfigLine, KeywordsAndFileNames) {
  // Port and line keywords count in capitals only, anywhere in the first 45 characters: 38 dashes
  // and RXPORT1 make 45, one dash more is too many. .BUF and .MAC follow the same limit, but lower
  // or mixed case also works at the end of a short name: qso.mac is accepted, qso.mac.bak and the
  // 16-character contest-2024.buf are not. When the file keyword lies past the limit, the line is
  // read for ports and lines again, so its RI counts.
  const std::vector<LineCase> cases = {
      {"RXPORT1", port(1), 0, 0, none, ""},
      {"XRXPORT1Y", port(1), 0, 0, none, ""},
      {"rxport1", 0, 0, 0, none, ""},
      {"RXPORTTXPORT2", 0, port(2), 0, none, ""},
      {"RXPORTTXPORTCTS", 0, 0, 4, none, ""},
      {"RXPORT1 RXPORT3 TXPORT4", port(1) | port(3), port(4), 0, none, ""},
      {std::string(38, '-') + "RXPORT1", port(1), 0, 0, none, ""},  // ends at the 45th character
      {std::string(39, '-') + "RXPORT1", 0, 0, 0, none, ""},        // runs past it
      {"CTS", 0, 0, 4, none, ""},
      {"DSR", 0, 0, 5, none, ""},
      {"RI", 0, 0, 6, none, ""},
      {"DCD", 0, 0, 7, none, ""},
      {"DCD CTS", 0, 0, 7, none, ""},  // CTS, DSR, RI, DCD in turn, the later wins
      {"PRIVATE", 0, 0, 6, none, ""},
      // A file-name line selects nothing but its file.
      {"PRIVATE.MAC", 0, 0, 0, mac, "PRIVATE.MAC"},
      {"CTS.BUF", 0, 0, 0, buf, "CTS.BUF"},
      {"RXPORT1.MAC", 0, 0, 0, mac, "RXPORT1.MAC"},
      {"qso.mac", 0, 0, 0, mac, "qso.mac"},
      {"Contest.Buf", 0, 0, 0, buf, "Contest.Buf"},
      {" QSO.MAC", 0, 0, 0, mac, " QSO.MAC"},
      {"MY.MACROS.TXT", 0, 0, 0, mac, "MY.MACROS.TX"},
      {"CONTEST.BUF and more", 0, 0, 0, buf, "CONTEST.BUF "},
      {"MY QSO.MAC", 0, 0, 0, mac, "MY QSO.MAC"},
      {"qso.mac.bak", 0, 0, 0, none, ""},
      {"", 0, 0, 0, none, ""},
      // The keyword anywhere in the first 45 characters; the name is still
      // the first 12, and the line selects nothing else.
      {"CONTEST-2024.BUF", 0, 0, 0, buf, "CONTEST-2024"},
      {"RI-CONTEST-2024.BUF", 0, 0, 0, buf, "RI-CONTEST-2"},
      {"TXPORT1 DSR my macros.MAC", 0, 0, 0, mac, "TXPORT1 DSR "},
      {std::string(41, '-') + ".MAC", 0, 0, 0, mac, std::string(12, '-')},  // ends at the 45th
      {"RI" + std::string(40, '-') + ".MAC", 0, 0, 6, none, ""},            // runs past it
      {"contest-2024.buf", 0, 0, 0, none, ""},  // the keyword in capitals, as ever
      // Both keywords: both names, each the line's first 12 characters.
      {"A.BUF.MAC", 0, 0, 0, both, "A.BUF.MAC"},
      {"A.MAC.BUF", 0, 0, 0, both, "A.MAC.BUF"},
      {"LOG.BUF and QSO.MAC", 0, 0, 0, both, "LOG.BUF and "},
      // Lower-case lines without a '.', the form of the station's own setting lines: nothing.
      {"tx-speed 70", 0, 0, 0, none, ""},
      {"mycall ri1ant", 0, 0, 0, none, ""},
      {"rx-line dcd buf mac", 0, 0, 0, none, ""},
  };
  for (const LineCase& c : cases) {
    const ConfigLine got = parseConfigLine(c.line);
    EXPECT_EQ(got.rxPorts, c.rxPorts) << c.line;
    EXPECT_EQ(got.txPorts, c.txPorts) << c.line;
    EXPECT_EQ(got.lineBit, c.lineBit) << c.line;
    // A case marked both has to set the two flags, with one name serving for both files.
    EXPECT_EQ(got.bufferFile, c.files == buf || c.files == both) << c.line;
    EXPECT_EQ(got.macroFile, c.files == mac || c.files == both) << c.line;
    EXPECT_EQ(got.name.str(), c.name) << c.line;
  }
}

class ConfigTest : public FileTest {
 protected:
  // COMn as the station names a chosen port: 0 when it is not there.
  static int statusPort(int n) { return comPresent(n) ? n : 0; }
  static int controlPort(int n) { return statusPort(n); }
  // Looks only at the fields that change: the receive port digit in column 39, the line name in 41
  // to 44, padded to four, and the transmit port digit in 74. A port that is not there shows as a
  // blank.
  void expectStatusLine(const std::string& rx, const std::string& line, const std::string& tx) {
    EXPECT_EQ(rowText(24, 39, 39), rx);
    EXPECT_EQ(rowText(24, 41, 44), line);
    EXPECT_EQ(rowText(24, 74, 74), tx);
  }
};

TEST_F(ConfigTest, TheWritersExampleSetsPortsLineAndLoadsBothFiles) {
  // The named files have to be on the disk first, because they are loaded while the text is being
  // applied.
  sim->files.put("QSO.MAC", "TNX FER QSO\r\n");
  sim->files.put("CONTEST.BUF", "!1\r\nCQ TEST\r\n");
  applyConfigText("RXPORT1\r\nTXPORT4\r\nRI\r\nQSO.MAC\r\nCONTEST.BUF\r\n");
  const StationState& s = station();
  EXPECT_EQ(receivePort(), statusPort(1));
  EXPECT_EQ(transmitPort(), controlPort(4));
  EXPECT_EQ(receiveLineBit(), 6);
  EXPECT_EQ(receiveLineName(), "RI");
  EXPECT_EQ(s.macroFileName, "QSO.MAC");
  EXPECT_EQ(s.macros[4], "TNX FER QSO");
  EXPECT_EQ(s.bufferFileName, "CONTEST.BUF");
  EXPECT_EQ(s.buffers[1], "CQ TEST");
  // Loading files from the configuration does not count as a change, unlike choosing the same
  // files in the menus.
  EXPECT_FALSE(s.configChanged);
  EXPECT_EQ(rowText(20, 66, 79), "CONTEST.BUF   ");
  EXPECT_EQ(rowText(21, 66, 79), "QSO.MAC       ");
  expectStatusLine("1", "RI  ", "4");
}

TEST_F(ConfigTest, AFileNameContainingALineNameKeepsTheSavedLine) {
  sim->files.put("PRIVATE.MAC", "X\r\n");
  sim->files.put("DCD.BUF", "!1\r\nY\r\n");
  // The file names come after DSR, so RI in PRIVATE or DCD in DCD.BUF would replace bit 5 if they
  // were read as line names.
  applyConfigText("RXPORT3\r\nTXPORT2\r\nDSR\r\nPRIVATE.MAC\r\nDCD.BUF\r\n");
  EXPECT_EQ(receiveLineBit(), 5);
  EXPECT_EQ(station().macroFileName, "PRIVATE.MAC");
  EXPECT_EQ(station().bufferFileName, "DCD.BUF");
  expectStatusLine("3", "DSR ", "2");
}

TEST_F(ConfigTest, LineEndsOfEveryKindAndCtrlZ) {
  applyConfigText("RXPORT1\nTXPORT3\nDSR\n");
  EXPECT_EQ(receivePort(), statusPort(1));
  EXPECT_EQ(transmitPort(), controlPort(3));
  EXPECT_EQ(receiveLineBit(), 5);

  // Applied on top of the first text without a restart. This one has no readable TXPORT line, so
  // COM3 from the first call must still be the transmit port.
  applyConfigText("RXPORT2\rDCD\r\x1ATXPORT1\r\n");
  EXPECT_EQ(receivePort(), statusPort(2));
  EXPECT_EQ(receiveLineBit(), 7);
  EXPECT_EQ(transmitPort(), controlPort(3));  // after the Ctrl-Z: not read
}

TEST_F(ConfigTest, LongNamesAndLinesHoldingBothKeywords) {
  // As a buffer file, !1 opens buffer 1 and both lines are joined in it; as a macro file, the !1
  // line is skipped and each of the others takes a slot.
  sim->files.put("A.BUF.MAC", "!1\r\nONE\r\nTWO\r\n");
  applyConfigText("DSR\r\nRI-CONTEST-2024.BUF\r\nA.BUF.MAC\r\n");
  const StationState& s = station();
  EXPECT_EQ(receiveLineBit(), 5);  // the name's RI selects nothing
  // Read as both kinds: a buffer file, then a macro file.
  EXPECT_EQ(s.bufferFileName, "A.BUF.MAC");
  EXPECT_EQ(s.buffers[1], "ONETWO");
  EXPECT_EQ(s.macroFileName, "A.BUF.MAC");
  EXPECT_EQ(s.macros[4], "ONE");
  EXPECT_EQ(s.macros[5], "TWO");
  EXPECT_EQ(rowText(20, 66, 79), "A.BUF.MAC     ");
  EXPECT_EQ(rowText(21, 66, 79), "A.BUF.MAC     ");

  // The name is cut to its first 12 characters, which drops .BUF. No file is found under it, so
  // the buffer texts stay while the name changes.
  applyConfigText("CONTEST-2024.BUF\r\n");
  EXPECT_EQ(s.bufferFileName, "CONTEST-2024");  // stored and shown; no such file
  EXPECT_EQ(rowText(20, 66, 79), "CONTEST-2024  ");
  EXPECT_EQ(s.buffers[1], "ONETWO");
}

TEST_F(ConfigTest, TwoBufferLinesLoadBothInTurnAndTheLastStays) {
  sim->files.put("A.BUF", "!1\r\nFROM A\r\n");
  sim->files.put("B.BUF", "!2\r\nFROM B\r\n");
  // The second load empties all buffers before filling its own, so the text from A.BUF must be
  // gone from buffer 1 afterwards.
  applyConfigText("A.BUF\r\nB.BUF\r\n");
  EXPECT_EQ(station().bufferFileName, "B.BUF");
  EXPECT_EQ(station().buffers[1], "");
  EXPECT_EQ(station().buffers[2], "FROM B");
}

TEST_F(ConfigTest, NamesThatAreNotThereOrAreNotPlainAreStoredButNotOpened) {
  // Both files would give a text if opened, so an empty slot 4 shows that neither the path nor the
  // name with a leading blank was followed.
  sim->files.put("../X.MAC", "ELSEWHERE\r\n");
  sim->files.put("QSO.MAC", "HERE\r\n");
  applyConfigText(" QSO.MAC\r\n../X.MAC\r\nGONE.BUF\r\n");
  const StationState& s = station();
  EXPECT_EQ(s.macroFileName, "../X.MAC");
  EXPECT_EQ(s.macros[4], "");
  EXPECT_EQ(s.bufferFileName, "GONE.BUF");
  EXPECT_EQ(rowText(21, 66, 79), "../X.MAC      ");
  EXPECT_EQ(rowText(20, 66, 79), "GONE.BUF      ");
}

TEST_F(ConfigTest, NamesWithBlanksAndBytesAbove127Load) {
  sim->files.put("MY QSO.MAC", "BLANK\r\n");
  sim->files.put("\xC3\xA9t\xC3\xA9.buf", "!1\r\nUTF\r\n");
  // The accented name is 9 bytes long, two for each accented letter, and so stays within the 12
  // that are kept. A blank inside a name is accepted, unlike one in front.
  applyConfigText("MY QSO.MAC\r\n\xC3\xA9t\xC3\xA9.buf\r\n");
  EXPECT_EQ(station().macros[4], "BLANK");
  EXPECT_EQ(station().buffers[1], "UTF");
}

TEST_F(ConfigTest, AnUnreadableFileNamedInTheConfigurationIsReportedAndChangesNothing) {
  sim->files.put("OLD.MAC", "OLD\r\n");
  applyConfigText("OLD.MAC\r\n");
  sim->files.put("LOCKED.MAC", "NEW\r\n");
  sim->files.unreadable.insert("LOCKED.MAC");
  // One key is queued although the same unreadable file is named twice.
  press({' '});
  applyConfigText("LOCKED.MAC\r\nLOCKED.MAC\r\n");
  EXPECT_TRUE(seen("Cannot read LOCKED.MAC: Permission denied"));
  // A file that exists but cannot be read leaves the old name in place, while one that is not
  // there has its name stored.
  EXPECT_EQ(station().macroFileName, "OLD.MAC");
  EXPECT_EQ(station().macros[4], "OLD");
  EXPECT_EQ(rowText(21, 66, 79), "OLD.MAC       ");
}

TEST_F(ConfigTest, PortsTheMachineDoesNotReportAreLeftAlone) {
  // Starts again with COM1 and COM2 only, which leaves the default receive port COM3 absent.
  startMachine(2);
  // DTR and RTS are both set, so a write that clears either of them can be seen.
  sim->serial.port(1).control = 0x03;
  sim->serial.port(2).control = 0x03;
  applyConfigText("RXPORT3\r\nTXPORT4\r\n");
  EXPECT_EQ(receivePort(), 0);  // the default COM3, not there
  EXPECT_EQ(transmitPort(), controlPort(2));
  // With no receive port there is no RTS to clear, so applying the two lines must not write to any
  // port.
  EXPECT_TRUE(sim->serial.port(1).writes.empty());
  EXPECT_TRUE(sim->serial.port(2).writes.empty());
  expectStatusLine(" ", "CTS ", "2");

  applyConfigText("XRXPORT1Y\r\n");
  EXPECT_EQ(receivePort(), statusPort(1));
  EXPECT_EQ(sim->serial.port(1).control, 0x01);  // RTS cleared, DTR kept
  // COM2 is only the transmit port here, and clearing RTS concerns the receive port alone.
  EXPECT_EQ(sim->serial.port(2).control, 0x03);
}

TEST_F(ConfigTest, AnyFileClearsRtsOfTheReceivePortAndRewritesTheStatusLine) {
  sim->serial.port(3).control = 0x03;
  // With the window set to the whole screen, gotoXY takes screen columns and rows.
  setWindow(1, 1, 80, 25);
  gotoXY(39, 24);
  // Overwrites columns 39 to 44, the port digit, the slash and the line name, so the right text
  // can only come back by being drawn again.
  writeText("9/XXXX");
  gotoXY(74, 24);
  writeText("9");
  // An empty text still redraws the status line but holds no line, and RTS is cleared only when a
  // line has been read.
  applyConfigText("");
  expectStatusLine("3", "CTS ", "2");
  EXPECT_EQ(sim->serial.port(3).control, 0x03);  // no line, nothing cleared

  applyConfigText("unrelated\r\nlines\r\n");
  EXPECT_EQ(sim->serial.port(3).control, 0x01);
  EXPECT_EQ(sim->serial.port(3).writes.size(), 1u);  // clearing it again would change nothing
}

TEST_F(ConfigTest, GarbageIsReadAsLinesAndNeverBreaksTheReader) {
  std::uint32_t seed = 777;
  for (int round = 0; round < 100; ++round) {
    std::string bytes;
    for (int i = 0; i < 400; ++i) {
      seed = seed * 1664525u + 1013904223u;
      // The top byte of the generator, whose upper bits vary better than its lower ones.
      bytes.push_back(static_cast<char>(seed >> 24));
    }
    applyConfigText(bytes);
    // Random lines may happen to choose a line, but the bit must remain one of the four input
    // lines, 4 to 7.
    EXPECT_GE(receiveLineBit(), 4);
    EXPECT_LE(receiveLineBit(), 7);
  }
  // A million empty lines, then a line of more than 10 MB. Its keyword lies within the first 45
  // characters and so counts, and the DSR behind it shows that the rest of the long line was
  // skipped, not split into lines.
  applyConfigText(std::string(1 << 20, '\n') + "RXPORT2" + std::string(10 << 20, 'x') + "\r\nDSR");
  EXPECT_EQ(receivePort(), statusPort(2));
  EXPECT_EQ(receiveLineBit(), 5);
}

TEST_F(ConfigTest, TheWriterWritesTheChoicesAsTheyStand) {
  station().macroFileName = "QSO.MAC";
  station().bufferFileName = "CONTEST.BUF";
  EXPECT_EQ(configText(), "RXPORT3\r\nTXPORT2\r\nCTS\r\nQSO.MAC\r\nCONTEST.BUF\r\n");

  startMachine(2);  // the default receive port COM3 is not there
  // A port that is not there is written without its digit and without a line end, so the next
  // keyword follows directly. The reader takes RXPORTTXPORT2 as transmit port 2 and no receive
  // port. Empty file names add no line.
  EXPECT_EQ(configText(), "RXPORTTXPORT2\r\nCTS\r\n");
  startMachine(0);
  // With neither port, all three keywords run together: 6 + 6 + 3 = 15 characters.
  EXPECT_EQ(configText().substr(0, 15), "RXPORTTXPORTCTS");
}

// One set of choices to be written and read back. ports is the number the machine reports, and rx
// and tx must fit it.
struct Choices {
  int ports;
  int rx, tx;  // port numbers, 0: one the machine does not report
  int lineBit;
  std::string macroFile, bufferFile;
};

TEST_F(ConfigTest, EveryFileTheWriterProducesReadsBackToTheSameChoices) {
  const std::vector<Choices> cases = {
      {4, 3, 2, 4, "", ""},
      {4, 1, 4, 6, "QSO.MAC", "CONTEST.BUF"},
      {4, 2, 1, 5, "PRIVATE.MAC", "CTS.BUF"},
      {4, 4, 3, 6, "DCD.MAC", "RXPORT1.BUF"},
      {4, 1, 1, 7, "qso.mac", "Contest.Buf"},
      // A macro name holding .BUF sets the buffer name too, until the
      // buffer line after it sets that back.
      {4, 2, 2, 4, "A.BUF.MAC", "X.BUF"},
      {4, 3, 4, 5, " QSO.MAC", "MY QSO.BUF"},
      {4, 1, 2, 6, "MY.MACROS.TX", "\xC3\xA9t\xC3\xA9.buf"},
      {2, 0, 2, 4, "TXPORT1.MAC", ""},
      {2, 1, 0, 7, "", "RI.BUF"},
      {0, 0, 0, 5, "", ""},
  };
  for (const Choices& c : cases) {
    startMachine(c.ports);
    // The reference is taken before the second startMachine and read after it, so station() has to
    // stay the same object across a restart.
    StationState& s = station();
    chooseReceivePort(c.rx);
    chooseTransmitPort(c.tx);
    selectReceiveLine(c.lineBit);
    s.macroFileName = c.macroFile;
    s.bufferFileName = c.bufferFile;
    const std::string text = configText();

    // A restart puts the defaults back, so choices found afterwards come from the text and not
    // from the first half of the loop.
    startMachine(c.ports);
    // An absent port is written without a number, so reading leaves the current one alone. In the
    // case with two ports and tx 0, the default COM2 would remain; choosing 0 beforehand gives the
    // state the file was written in.
    if (c.rx == 0) chooseReceivePort(0);
    if (c.tx == 0) chooseTransmitPort(0);
    applyConfigText(text);
    const std::string what = "file: " + text;
    EXPECT_EQ(receivePort(), c.rx) << what;
    EXPECT_EQ(transmitPort(), c.tx) << what;
    EXPECT_EQ(receiveLineBit(), c.lineBit) << what;
    // Macro and buffer names are compared as written, including the leading blank and the letter
    // case.
    EXPECT_EQ(s.macroFileName.str(), c.macroFile) << what;
    EXPECT_EQ(s.bufferFileName.str(), c.bufferFile) << what;
  }
}

TEST_F(ConfigTest, ReadingAndWritingTheFile) {
  EXPECT_FALSE(configFileExists());
  chooseReceivePort(1);
  EXPECT_TRUE(writeConfigFile());
  ASSERT_NE(sim->files.get("SKEDOLA.CFG"), nullptr);
  // The transmit port and the line were not chosen here, but the writer includes them with their
  // defaults.
  EXPECT_EQ(*sim->files.get("SKEDOLA.CFG"), "RXPORT1\r\nTXPORT2\r\nCTS\r\n");
  EXPECT_TRUE(configFileExists());

  // A new machine, so that COM4 and DCD below can only come from the file put next.
  startMachine(4);
  sim->files.put("SKEDOLA.CFG", "RXPORT4\r\nDCD\r\n");
  readConfigFile();
  EXPECT_EQ(receivePort(), statusPort(4));
  EXPECT_EQ(receiveLineBit(), 7);
}

TEST_F(ConfigTest, AFileThatCannotBeReadOrWrittenIsReportedAndTheStationGoesOn) {
  sim->files.put("SKEDOLA.CFG", "RXPORT1\r\nDSR\r\n");
  sim->files.unreadable.insert("SKEDOLA.CFG");
  // The messages wait for a key, so the keys are queued before the first failure.
  press({' ', ' ', ' '});
  readConfigFile();
  EXPECT_TRUE(seen("Cannot read SKEDOLA.CFG: Permission denied"));
  // The file names COM1 and DSR; the defaults COM3 and CTS show that nothing of it was applied.
  EXPECT_EQ(receivePort(), statusPort(3));
  EXPECT_EQ(receiveLineBit(), 4);

  sim->files.unwritable.insert("SKEDOLA.CFG");
  EXPECT_FALSE(writeConfigFile());
  EXPECT_TRUE(seen("Cannot write SKEDOLA.CFG: Permission denied"));
  EXPECT_EQ(station().saveError, "Cannot write SKEDOLA.CFG: Permission denied");  // for the exit status
  // A failed write must leave the old contents whole and not an empty or half-written file.
  EXPECT_EQ(*sim->files.get("SKEDOLA.CFG"), "RXPORT1\r\nDSR\r\n");
  sim->files.unwritable.clear();
  EXPECT_TRUE(writeConfigFile());
  // A later successful write clears the error, so an earlier failure no longer reaches the exit
  // status.
  EXPECT_EQ(station().saveError, "");

  startMachine(4);
  // A directory of the same name also stops the write. Only the start of the message is compared,
  // not the reason given after the colon.
  sim->files.directories.insert("SKEDOLA.CFG");
  press({' '});
  EXPECT_FALSE(writeConfigFile());
  EXPECT_TRUE(seen("Cannot write SKEDOLA.CFG:"));
}

}  // namespace
}  // namespace skedola
