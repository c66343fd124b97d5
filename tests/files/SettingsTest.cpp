// Setting lines of SKEDOLA.CFG: which lines are settings and which are the
// port, line and file lines, what a whole file puts in force at start-up,
// what is written back, and when the exit offers to save.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "files/ConfigFile.h"
#include "files/Settings.h"
#include "platform/Pc.h"
#include "receiver/AdaptiveReceiver.h"
#include "station/Station.h"
#include "support/Screen.h"
#include "support/StationRun.h"
#include "transmitter/Keyer.h"

namespace skedola {
namespace {

using test::rowText;
using test::StationRun;
namespace key = test::key;

// Each line is read into a zeroed station and then checked three ways: the reader's answer, the
// value kept under that name, and the rows of the other settings, which must still be empty. Lines
// taken as settings also go through parseConfigLine(), because one file holds the lines of both
// readers.
TEST(SettingLines, OnlyLowerCaseLinesOfAKnownNameAndAGoodValueAreSettingsAndNoneIsAKeyword) {
  struct Case {
    std::string line;
    std::string name, value;  // empty name: no setting
  };
  // Limits are tried from both sides: tx-speed takes 20 and 140 but not 18 or 142, sidetone takes
  // 200 and 2000 but not 199 or 2001. The value column is the form kept, not the text typed: 080
  // is kept as 80, and blanks or tabs around the words are dropped.
  const std::vector<Case> cases = {
      {"tx-speed 80", "tx-speed", "80"},
      {"tx-speed 080", "tx-speed", "80"},
      {"tx-speed 20", "tx-speed", "20"},
      {"tx-speed 140", "tx-speed", "140"},
      {"tx-speed 71", "", ""},  // the station's speeds are even
      {"tx-speed 18", "", ""},
      {"tx-speed 142", "", ""},
      {"tx-speed +80", "", ""},
      {"tx-speed 80 90", "", ""},
      {"tx-speed", "", ""},
      {"units wpm", "units", "wpm"},
      {"units station", "units", "station"},
      {"  units \t wpm  ", "units", "wpm"},
      {"units\twpm", "units", "wpm"},
      {"units mph", "", ""},
      {"units WPM", "", ""},  // a capital: a line of the port, line and file reader
      {"UNITS wpm", "", ""},
      {"mycall ri1ant", "mycall", "ri1ant"},
      {"mycall dl1abc/p", "mycall", "dl1abc/p"},
      {"mycall vk2/dl1abc", "mycall", "vk2/dl1abc"},
      {"mycall vk2/dl1abcd", "", ""},  // eleven characters
      {"mycall /", "", ""},
      {"mycall ri-1", "", ""},
      {"mycall ri1ant.mac", "", ""},  // a '.': never a setting
      {"mycall RI1ANT", "", ""},
      {"sidetone 700", "sidetone", "700"},
      {"sidetone off", "sidetone", "off"},
      {"sidetone 200", "sidetone", "200"},
      {"sidetone 2000", "sidetone", "2000"},
      {"sidetone 199", "sidetone", ""},
      {"sidetone 2001", "", ""},
      {"sidetone 700.5", "", ""},
      {"sidetone-volume 0", "sidetone-volume", "0"},
      {"sidetone-volume 100", "sidetone-volume", "100"},
      {"sidetone-volume 101", "", ""},
      {"sidetone-volume -1", "", ""},
      {"decoder adaptive", "decoder", "adaptive"},
      {"decoder classic", "decoder", "classic"},
      {"decoder ADAPTIVE", "", ""},
      {"decoder fast", "", ""},
      {"colour red", "", ""},
      {"# units wpm", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The values read are kept in the station state, so without this a value from an earlier case
    // would fail the check that the other rows are empty.
    zeroStationState();
    const bool setting = readSettingLine(c.line);
    // Both columns must be filled for a line to count as a setting. A name with an empty value, as
    // in the sidetone 199 row, expects a refusal just as two empty columns do.
    const bool expected = !c.name.empty() && !c.value.empty();
    EXPECT_EQ(setting, expected);
    if (expected) {
      EXPECT_EQ(station().settingFromFile[settingIndex(c.name)], c.value);
    }
    // A refused line must leave every row empty, the row of its own name included. For an accepted
    // line only its own row is passed over.
    for (const auto& row : settingRows()) {
      if (!expected || row.name != c.name) {
        EXPECT_TRUE(station().settingFromFile[settingIndex(row.name)].empty()) << row.name;
      }
    }
    // Refused lines are left out because they can mean something to the other reader: "mycall
    // RI1ANT" is no setting, but there it selects RI.
    if (setting) {
      // What the port, line and file reader sees in a setting line: nothing.
      const ConfigLine seen = parseConfigLine(c.line);
      // The three fields are ORed together, so the result is zero only if no receive port,
      // transmit port or line was selected.
      EXPECT_EQ(seen.rxPorts | seen.txPorts | seen.lineBit, 0);
      EXPECT_FALSE(seen.bufferFile || seen.macroFile);
    }
  }
}

// Several of the calls are spelled like words of the port reader (cts/dcd, txport1, dsr1x). In
// lower case they must stay plain values, or saving such a call would change the ports or the line
// at the next start.
TEST(SettingLines, EveryValueTheWriterCanWriteIsOneTheReaderTakesAndNoKeyword) {
  // The file holds what the station puts in force, so every value in force
  // must come back as itself.
  const std::vector<std::pair<std::string, std::vector<std::string>>> values = {
      {"tx-speed", {"20", "22", "70", "138", "140"}},
      {"units", {"station", "wpm"}},
      {"mycall", {"qz9qz", "ri1ant", "dsr1x", "cts/dcd", "txport1"}},
      {"sidetone", {"off", "200", "500", "2000"}},
      {"sidetone-volume", {"0", "55", "100"}},
      {"decoder", {"classic", "adaptive"}},
  };
  for (const auto& [name, list] : values) {
    for (const std::string& value : list) {
      const std::string line = name + " " + value;
      SCOPED_TRACE(line);
      zeroStationState();
      EXPECT_TRUE(readSettingLine(line));
      EXPECT_EQ(station().settingFromFile[settingIndex(name)], value);
      const ConfigLine seen = parseConfigLine(line);
      EXPECT_EQ(seen.rxPorts | seen.txPorts | seen.lineBit, 0);
      EXPECT_FALSE(seen.bufferFile || seen.macroFile);
    }
  }
}

// The station started on a machine whose SKEDOLA.CFG holds `file` (none
// when empty), with the command-line settings `given`.
class SettingsStation : public ::testing::Test {
 protected:
  // Can be called several times in one test; each call begins again with a new machine. The file,
  // the overrides and the run default must all be in place before startUp(), which puts them in
  // force.
  void start(const std::string& file, const std::vector<std::pair<std::string, std::string>>& given = {},
             bool soundSource = false) {
    // The old machine is released while its StationRun still exists: the assignment below
    // constructs the new run first and only then destroys the old one.
    if (run_) releaseMachine();
    run_ = std::make_unique<StationRun>();
    if (!file.empty()) run_->sim.files.put("SKEDOLA.CFG", file);
    for (const auto& [name, value] : given) overrideSetting(name, value);
    // A run default is weaker than both other sources. With soundSource set, "decoder classic" in
    // the file or among the given settings still ends in the classic decoder.
    if (soundSource) setRunDefault("decoder", "adaptive");  // as --rx-audio has it
    // The key is scripted ahead because startUp() runs to its end before the test has control
    // again.
    run_->press(0, {key::Esc});
    startUp();
  }
  // The fixture's members are destroyed after TearDown(), so the machine is released while the run
  // is still there. The pointer is null if a test never called start().
  void TearDown() override {
    if (run_) releaseMachine();
  }
  std::unique_ptr<StationRun> run_;
};

TEST_F(SettingsStation, FilesOfThePortReaderOfTheSettingsAndEditedByHandReadAndWriteBack) {
  struct Case {
    const char* why;
    std::string file;
    int txSpeed, dotTicks;
    SpeedUnits units;
    std::string call;  // as kept, "" for the banner's own
    // A sideToneHz of 0 stands for "sidetone off".
    unsigned sideToneHz, volume;
    // The expected bit is 4 for CTS, 6 for RI and 7 for DCD.
    int lineBit;
    std::string writtenBack;
  };
  // This constant hides the function station() inside the test, which is why the loop below calls
  // it as skedola::station().
  const auto station = SpeedUnits::Station, wpm = SpeedUnits::Wpm;
  const std::string portLines = "RXPORT3\r\nTXPORT2\r\nCTS\r\n";
  // Lines the reader refuses are not written back: of the file with bad values only units and
  // mycall survive. Settings come out after the port lines in a fixed order, whatever order they
  // were read in. In the Ctrl-Z case the escape \x1A ends only because the next letter, m, is no
  // hex digit; a word starting with a to f would be swallowed into it.
  const std::vector<Case> cases = {
      {"no file: the defaults, and the writer writes what it always did", "", 70, 14, station, "", 500, 100,
       4, portLines},
      {"a file of the port writer reads as before", "RXPORT1\r\nTXPORT4\r\nRI\r\n", 70, 14, station, "", 500,
       100, 6, "RXPORT1\r\nTXPORT4\r\nRI\r\n"},
      {"every setting, written as the writer writes them",
       portLines + "tx-speed 100\r\nunits wpm\r\nmycall ri1ant\r\nsidetone 700\r\nsidetone-volume 40\r\n",
       100, 7, wpm, "RI1ANT", 700, 40, 4,
       portLines + "tx-speed 100\r\nunits wpm\r\nmycall ri1ant\r\nsidetone 700\r\nsidetone-volume 40\r\n"},
      {"settings before the port lines, in any order", "sidetone off\r\nmycall dsr1x\r\nRXPORT2\r\nDCD\r\n",
       70, 14, station, "DSR1X", 0, 100, 7, "RXPORT2\r\nTXPORT2\r\nDCD\r\nmycall dsr1x\r\nsidetone off\r\n"},
      {"a call in capitals is a line of the port reader: it selects RI", "mycall RI1ANT\r\n", 70, 14, station,
       "", 500, 100, 6, "RXPORT3\r\nTXPORT2\r\nRI\r\n"},
      {"line feeds alone, blanks, tabs and bad values",
       "  units  wpm \nmycall\tdl1abc/p\ntx-speed 71\nsidetone 5000\nsidetone-volume\nfoo bar\n", 70, 14, wpm,
       "DL1ABC/P", 500, 100, 4, portLines + "units wpm\r\nmycall dl1abc/p\r\n"},
      {"the last of two lines wins", "tx-speed 40\r\ntx-speed 60\r\n", 60, 12, station, "", 500, 100, 4,
       portLines + "tx-speed 60\r\n"},
      {"a default given in the file stays in the file", "units station\r\nsidetone 500\r\n", 70, 14, station,
       "", 500, 100, 4, portLines + "units station\r\nsidetone 500\r\n"},
      {"after a Ctrl-Z nothing is read", "units wpm\r\n\x1Amycall ri1ant\r\n", 70, 14, wpm, "", 500, 100, 4,
       portLines + "units wpm\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    start(c.file);
    const StationState& s = skedola::station();
    EXPECT_EQ(s.txSpeed, c.txSpeed);
    EXPECT_EQ(s.dotTicks, c.dotTicks);
    EXPECT_EQ(s.speedUnits, c.units);
    EXPECT_EQ(s.myCall.str(), c.call);
    EXPECT_EQ(s.sideToneHz, c.sideToneHz);
    EXPECT_EQ(s.sideToneVolume, c.volume);
    // The volume has to reach the speaker too, not just the station state.
    EXPECT_EQ(run_->sim.speaker.volume, c.volume);
    EXPECT_EQ(receiveLineBit(), c.lineBit);
    EXPECT_EQ(configText(), c.writtenBack);
    // This holds even where the text written back differs from the file, as with the refused
    // lines, so such a difference alone must not count as a change.
    EXPECT_FALSE(settingsChanged()) << "nothing changed in the station";
  }
}

// Three speeds or units can be in play here: the file's, the one given for this run, and the one
// changed in the station. Only the first and the last may appear in configText().
TEST_F(SettingsStation, TheCommandLineRulesOneRunAndOnlyWhatTheStationChangesIsSaved) {
  const std::string portLines = "RXPORT3\r\nTXPORT2\r\nCTS\r\n";

  // The file's value is kept for saving, whatever the command line says.
  start(portLines + "units wpm\r\n", {{"units", "station"}, {"tx-speed", "100"}, {"mycall", "ri1ant"}});
  EXPECT_EQ(station().speedUnits, SpeedUnits::Station);
  EXPECT_EQ(station().txSpeed, 100);
  EXPECT_EQ(station().myCall, "RI1ANT");
  EXPECT_EQ(configText(), portLines + "units wpm\r\n");
  EXPECT_FALSE(settingsChanged());

  // Up in transmit mode changes the speed in the station: it is saved.
  changeTxSpeed(72);
  // The argument 72 above is the scan code of the Up key, not a speed: one step takes the given
  // 100 to 102. The units line still has the file's wpm, although station units are in force.
  EXPECT_EQ(configText(), portLines + "tx-speed 102\r\nunits wpm\r\n");
  EXPECT_TRUE(settingsChanged());

  // Back to the speed of the start: nothing to save.
  changeTxSpeed(80);
  // The 80 is the Down key, from 102 back to 100. The speed is compared with the one at the start
  // of the run, so no "tx-speed 100" line appears, though 100 is neither the default nor in the
  // file.
  EXPECT_EQ(configText(), portLines + "units wpm\r\n");
  EXPECT_FALSE(settingsChanged());

  // Without a file line, a speed stepped back to the default needs none.
  start("");
  // Again the Up key; that the speed reached, 70 + 2, is also 72 is a coincidence.
  changeTxSpeed(72);
  EXPECT_EQ(configText(), portLines + "tx-speed 72\r\n");
  changeTxSpeed(80);
  EXPECT_EQ(configText(), portLines);
  EXPECT_FALSE(settingsChanged());
}

TEST_F(SettingsStation, TheDecoderChosenIsSavedAndReadBackBesideThePortLines) {
  // Ports, line and file names all differ from what a start without a file gives, so a decoder
  // line that disturbed one of them would show in the checks below.
  const std::string partFile = "RXPORT1\r\nTXPORT4\r\nRI\r\nQSO.MAC\r\nCONTEST.BUF\r\n";
  struct Case {
    const char* why;
    std::string file;
    std::vector<std::pair<std::string, std::string>> given;
    int switches;  // Alt-D pressed this many times
    DecoderChoice decoder;
    const char* synchro;
    std::string writtenBack;
    bool changed;        // the exit offers to save
    bool sound = false;  // receiving a sound source: the adaptive decoder unless told
  };
  // The cases fix the order of precedence: a switch in the station, then the command line, then
  // the file, then the sound source's default, then classic. Two switches from adaptive go through
  // classic and back, which counts as no change.
  const std::vector<Case> cases = {
      {"a file of the port writer: the classic decoder",
       partFile,
       {},
       0,
       DecoderChoice::Classic,
       "AUTO F",
       partFile,
       false},
      {"the decoder line beside it changes nothing else",
       partFile + "decoder adaptive\r\n",
       {},
       0,
       DecoderChoice::Adaptive,
       "ADAPT ",
       partFile + "decoder adaptive\r\n",
       false},
      {"before the port lines",
       "decoder adaptive\r\n" + partFile,
       {},
       0,
       DecoderChoice::Adaptive,
       "ADAPT ",
       partFile + "decoder adaptive\r\n",
       false},
      {"switched in the station: saved",
       partFile,
       {},
       1,
       DecoderChoice::Adaptive,
       "ADAPT ",
       partFile + "decoder adaptive\r\n",
       true},
      {"switched back to the file's: nothing to save",
       partFile + "decoder adaptive\r\n",
       {},
       2,
       DecoderChoice::Adaptive,
       "ADAPT ",
       partFile + "decoder adaptive\r\n",
       false},
      {"switched away from the file's: the new one",
       partFile + "decoder adaptive\r\n",
       {},
       1,
       DecoderChoice::Classic,
       "AUTO F",
       partFile + "decoder classic\r\n",
       true},
      {"the command line for one run: not saved",
       partFile,
       {{"decoder", "adaptive"}},
       0,
       DecoderChoice::Adaptive,
       "ADAPT ",
       partFile,
       false},
      {"a sound source: the adaptive decoder, and no line for it",
       partFile,
       {},
       0,
       DecoderChoice::Adaptive,
       "ADAPT ",
       partFile,
       false,
       true},
      {"a sound source, switched to the classic one: saved, so the next sound source has it too",
       partFile,
       {},
       1,
       DecoderChoice::Classic,
       "AUTO F",
       partFile + "decoder classic\r\n",
       true,
       true},
      {"a sound source with the file's choice",
       partFile + "decoder classic\r\n",
       {},
       0,
       DecoderChoice::Classic,
       "AUTO F",
       partFile + "decoder classic\r\n",
       false,
       true},
      {"a sound source with the command line's",
       partFile,
       {{"decoder", "classic"}},
       0,
       DecoderChoice::Classic,
       "AUTO F",
       partFile,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    start(c.file, c.given, c.sound);
    for (int i = 0; i < c.switches; ++i) {
      setWindow(4, 24, 78, 24);  // as the receive-mode keys have it
      switchDecoder();
    }
    EXPECT_EQ(station().decoder, c.decoder);
    // Read with no switch made as well, so start-up must draw the decoder's name too. The field is
    // six columns wide, hence the blank at the end of "ADAPT ".
    EXPECT_EQ(rowText(24, 24, 29), c.synchro);
    EXPECT_EQ(receivePort(), 1);
    EXPECT_EQ(transmitPort(), 4);
    EXPECT_EQ(receiveLineBit(), 6);
    EXPECT_EQ(station().macroFileName, "QSO.MAC");
    EXPECT_EQ(station().bufferFileName, "CONTEST.BUF");
    EXPECT_EQ(configText(), c.writtenBack);
    // Checked apart from the text, because a decoder given on the command line is in force without
    // being a change to save.
    EXPECT_EQ(settingsChanged(), c.changed);
  }
}

// The first run changes the speed and saves it through the exit questions; the second starts from
// the file the first one wrote.
TEST(SettingsSaved, TheExitOffersToSaveAChangedSpeedAndTheNextStartHasIt) {
  {
    StationRun run;
    overrideSetting("mycall", "ri1ant");  // given for this run only
    run.press(0, {key::Esc});
    run.press(10, {key::F(10)});  // transmit mode
    run.press(20, {key::Up});
    run.press(30, {key::Esc});  // leave transmit mode
    run.press(40, {key::Esc});
    run.press(50, {key::plain('Y')});
    std::string question;
    // Tick 60 lies between the Y that confirms leaving, at 50, and the Y that answers the save
    // question, at 70, so the question is on the screen then.
    run.sim.timer.afterTick = [&](std::uint64_t t) {
      if (t == 60) question = rowText(15, 22, 61);
    };
    run.press(70, {key::plain('Y')});
    ASSERT_TRUE(run.run());
    EXPECT_EQ(question, "   Save changes to .CFG file  ?  (Y/N)  ");
    // Stops the test here if no file was written, since the next line dereferences the pointer.
    ASSERT_NE(run.sim.files.get("SKEDOLA.CFG"), nullptr);
    EXPECT_EQ(*run.sim.files.get("SKEDOLA.CFG"), "RXPORT3\r\nTXPORT2\r\nCTS\r\ntx-speed 72\r\n");
    EXPECT_EQ(rowText(1, 1, 20), "73 de Vek - RI1ANT! ");

    StationRun next;
    // The first run is still in scope, as its file is copied from it.
    next.sim.files.put("SKEDOLA.CFG", *run.sim.files.get("SKEDOLA.CFG"));
    next.press(0, {key::Esc});
    next.press(10, {key::Esc});
    next.press(20, {key::plain('Y')});  // nothing changed: no second question
    std::string status;
    next.sim.timer.afterTick = [&](std::uint64_t t) {
      if (t == 5) status = rowText(24, 63, 74);
    };
    ASSERT_TRUE(next.run());
    EXPECT_EQ(status, "TX:  72/COM2");
    // The dot length is not in the file; start-up has to work it out from the speed read.
    EXPECT_EQ(station().dotTicks, elementCountsFor(72).dot);
    // The call given for the first run was not saved and must not outlast that run. The default
    // call is one letter shorter, so 19 columns are compared instead of 20.
    EXPECT_EQ(rowText(1, 1, 19), "73 de Vek - QZ9QZ! ");
  }
}

}  // namespace
}  // namespace skedola
