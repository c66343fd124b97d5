// The correspondent dialog and End, on the whole station.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/StationState.h"
#include "support/Screen.h"
#include "support/StationRun.h"
#include "ui/Correspondent.h"

namespace skedola {
namespace {

using test::rowText;
using test::StationRun;
namespace key = test::key;
using Keys = std::vector<test::Key>;

// One plain key per character, case and punctuation untouched, so whatever the fields later hold
// shows the dialog's own filtering and capitals.
Keys text(std::string_view s) {
  Keys out;
  for (char c : s) out.push_back(key::plain(c));
  return out;
}
// Takes the left side by value and appends to that copy, so the shared one-key sequences below can
// be chained without being changed.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Keys enter{key::Enter}, esc{key::Esc}, up{key::Up}, down{key::Down}, del{key::Del},
    backspace{key::Backspace};

// The help dismissed at tick 0; from tick 10 one key every two ticks. The
// mode a little after the last key is returned.
OperatingMode runKeys(StationRun& run, const Keys& keys) {
  // ESC here closes the start-up help; sent later it would reach the station or the dialog
  // instead.
  run.press(0, {key::Esc});
  std::uint64_t tick = 10;
  for (const test::Key& k : keys) {
    run.press(tick, {k});
    tick += 2;
  }
  // Stays Idle if the sampling tick is never reached, so a test expecting Receive fails rather
  // than passing by default.
  OperatingMode after = OperatingMode::Idle;
  // `tick` is captured by value and already stands one step past the last key. For a single key at
  // 10 it is 12: the mode is read at 14, and the run goes on to 17.
  run.sim.timer.afterTick = [&, tick](std::uint64_t t) {
    if (t == tick + 2) after = station().mode;
  };
  run.run(tick + 5);
  return after;
}

// What the dialog edits: call, report and name, in that order. Index 0 is not read.
std::array<std::string, 3> fields() {
  return {station().correspondent[1].str(), station().correspondent[2].str(),
          station().correspondent[3].str()};
}
// The macro slots that a completed dialog fills, in the same order as fields(), so the two can be
// compared side by side.
std::array<std::string, 3> slots() {
  return {station().macros[1].str(), station().macros[2].str(), station().macros[3].str()};
}

TEST(CorrespondentDialog, MovesBetweenFieldsAsItsTableSays) {
  struct Case {
    const char* what;
    Keys keys;  // after ENTER opened the dialog
    std::array<std::string, 3> slots, fields;
  };
  // A field that fills up needs no ENTER: the call takes 11 characters and the report 3, so "579"
  // is followed directly by the name. A shorter entry such as "57" needs ENTER to move on. After
  // ESC the two expectations differ: the fields hold what was typed, while the slots still read as
  // they did before, with 599 for the report even when ESC came in CALL.
  const Case cases[] = {
      {"ENTER three times: an empty call, 599, an empty name",
       enter + enter + enter,
       {"", "599", ""},
       {"", "599", ""}},
      {"a full call and a full report move on by themselves",
       text("DL1ABCDEFGH579OTTO") + enter,
       {"DL1ABCDEFGH", "579", "OTTO"},
       {"DL1ABCDEFGH", "579", "OTTO"}},
      {"lower case stored as capitals, unaccepted characters ignored",
       text("dl1ab,.") + enter + text("5-7,9") + text("hans!") + enter,
       {"DL1AB", "579", "HANS!"},
       {"DL1AB", "579", "HANS!"}},
      {"Down from RST with an empty report: no 599",
       text("K1X") + down + down + text("ED") + enter,
       {"K1X", "", "ED"},
       {"K1X", "", "ED"}},
      {"Up from CALL goes to NAME, Down from NAME to CALL",
       up + text("ANN") + down + text("W1AW") + enter + enter + enter,
       {"W1AW", "599", "ANN"},
       {"W1AW", "599", "ANN"}},
      {"Up from NAME goes to RST",
       enter + enter + text("X") + up + backspace + backspace + backspace + text("33") + enter + enter,
       {"", "33", "X"},
       {"", "33", "X"}},
      {"ESC in NAME keeps the slots but not the edits",
       text("G3ABC") + enter + text("57") + enter + text("BOB") + esc,
       {"", "599", ""},
       {"G3ABC", "57", "BOB"}},
      {"ESC in CALL", text("G3") + esc, {"", "599", ""}, {"G3", "", ""}},
      {"Del empties a field and stays in it",
       text("WRONG") + del + text("RIGHT") + enter + enter + enter,
       {"RIGHT", "599", ""},
       {"RIGHT", "599", ""}},
      {"Backspace on an empty field and other extended keys do nothing",
       backspace + Keys{key::F(1), key::Left} + text("AB") + enter + enter + enter,
       {"AB", "599", ""},
       {"AB", "599", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StationRun run;
    // The ENTER put in front opens the dialog. Receive is expected for the ESC cases too: that key
    // closes the dialog and must not go on to raise the exit question.
    EXPECT_EQ(runKeys(run, enter + c.keys), OperatingMode::Receive);
    EXPECT_EQ(slots(), c.slots);
    EXPECT_EQ(fields(), c.fields);
    EXPECT_EQ(station().popupTop, nullptr);
  }
}

TEST(CorrespondentDialog, AFullFieldAcceptsItsTextOnTheNextKey) {
  // 599 from an earlier dialog: Down from CALL, then a letter, is dropped and
  // accepts the report as it is.
  StationRun run;
  // The first ENTER opens the dialog, three complete it with 599, and the fifth opens it again.
  // Down reaches the full report, X is lost but moves on to NAME, and only NED is stored there.
  runKeys(run, enter + enter + enter + enter + enter + down + text("X") + text("NED") + enter);
  EXPECT_EQ(slots(), (std::array<std::string, 3>{"", "599", "NED"}));
}

TEST(CorrespondentDialog, ShowsItsFieldsOverTheBoxAndTheConfirmedValuesAfter) {
  StationRun run;
  run.press(0, {key::Esc});
  run.press(10, {key::Enter});
  run.type(12, "dl1ab");
  std::string title, callRow, reportRow;
  run.sim.timer.afterTick = [&](std::uint64_t t) {
    // Tick 13 lies between the typed call and the ENTER at 14, so the dialog is seen with CALL
    // still being edited.
    if (t != 13) return;
    title = rowText(15, 50, 79);
    callRow = rowText(16, 51, 78);
    reportRow = rowText(17, 51, 78);
  };
  // The first ENTER leaves CALL, the second takes the empty report as 599 and opens NAME for the
  // text at 16.
  run.press(14, {key::Enter, key::Enter});
  run.type(16, "HANS");
  run.press(18, {key::Enter});
  run.run(30);
  EXPECT_NE(title.find(" NEW CORRESPONDENT "), std::string::npos);
  EXPECT_EQ(callRow, "  HIS CALL :  DL1AB         ");
  // Still blank: 599 is filled in when ENTER leaves the empty report, not when the dialog opens.
  EXPECT_EQ(reportRow, "  HIS RST  :" + std::string(16, ' '));
  EXPECT_EQ(rowText(16, 65, 78), "DL1AB         ");
  EXPECT_EQ(rowText(17, 65, 78), "599           ");
  EXPECT_EQ(rowText(18, 65, 78), "HANS          ");
  EXPECT_EQ(rowText(15, 58, 72), " CORRESPONDENT ") << "the box is back under the dialog";
  // The macro bar marks slots 0..2 filled, the others dim.
  EXPECT_EQ(test::attrAt(2, 22) & 15, 15);
  // The low four bits are the foreground colour, 15 for filled and 8 for dim. The slots stand
  // three columns apart, so column 5 is the report in macros[2] and column 11 is macros[4], which
  // the dialog does not fill.
  EXPECT_EQ(test::attrAt(5, 22) & 15, 15);
  EXPECT_EQ(test::attrAt(8, 22) & 15, 15);
  EXPECT_EQ(test::attrAt(11, 22) & 15, 8);
}

TEST(CorrespondentDialog, EndClearsTheBoxTheSlotsAndTheFields) {
  StationRun run;
  // End is pressed after the dialog has closed, as a receive-mode key.
  runKeys(run, enter + text("DL1AB") + enter + text("57") + enter + text("HANS") + enter + Keys{key::End});
  EXPECT_EQ(slots(), (std::array<std::string, 3>{"", "", ""}));
  EXPECT_EQ(fields(), (std::array<std::string, 3>{"", "", ""}));
  for (int row = 16; row <= 18; ++row) EXPECT_EQ(rowText(row, 64, 78), std::string(15, ' '));
  EXPECT_EQ(rowText(16, 53, 62), "HIS CALL :") << "the labels stay";
  EXPECT_EQ(test::attrAt(5, 22) & 15, 8) << "the RST slot is empty now";

  // The next dialog starts with all three fields empty; ENTER gives 599 again.
  StationRun again;
  // A leftover call makes the check meaningful: had End not cleared it, the ENTER in CALL would
  // store OLD in the first slot.
  station().correspondent[1] = "OLD";
  runKeys(again, Keys{key::End} + enter + enter + enter + enter);
  EXPECT_EQ(slots(), (std::array<std::string, 3>{"", "599", ""}));
}

}  // namespace
}  // namespace skedola
