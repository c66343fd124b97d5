// The correspondent dialog: call, report and name edited in place, confirmed
// into macro slots 1..3 only by ENTER in the NAME field.
#include "ui/Correspondent.h"

#include <array>
#include <string_view>

#include "core/StationState.h"
#include "files/BufferMacroFiles.h"
#include "platform/Keys.h"
#include "platform/Pc.h"
#include "screen/MainScreen.h"
#include "screen/Popup.h"

namespace skedola {

namespace {

constexpr int fieldColumn = 15;
constexpr std::string_view defaultReport = "599";

// Lower case is absent because editField turns letters to capitals before it asks.
bool accepted(std::uint8_t c) {
  return c == ' ' || c == '!' || c == '%' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

void writeBlanks(int count) {
  for (int i = 0; i < count; ++i) writeChar(' ');
}

// The dialog's states: the three fields, and the two ways out.
enum class Field : std::uint8_t { Call, Report, Name, Close, Confirm };

// One row for each editable field, in the order of Field's first three values, which index the
// table. Close and Confirm have no row, so neither may be used as an index.
struct FieldRow {
  int row, maxLength;
  Field accept, up, down;
};
constexpr auto dialogFields = std::to_array<FieldRow>({
    {1, 11, Field::Report, Field::Name, Field::Report},   // CALL
    {2, 3, Field::Name, Field::Call, Field::Name},        // RST: an empty report accepted becomes 599
    {3, 11, Field::Confirm, Field::Report, Field::Call},  // NAME
});

// Cancel leaves the switch and ends in Close; Cleared gives the same field again, so the dialog
// reopens it empty.
Field nextField(Field field, FieldResult result) {
  const FieldRow& row = dialogFields[static_cast<std::size_t>(field)];
  switch (result) {
    case FieldResult::Accept: return row.accept;
    case FieldResult::Up: return row.up;
    case FieldResult::Down: return row.down;
    case FieldResult::Cleared: return field;
    case FieldResult::Cancel: break;
  }
  return Field::Close;
}

}  // namespace

// Edits `text` in place and returns on ENTER, on a result other than Accept, or once the text is
// full. Filling a field therefore accepts it without ENTER: the third character of a report moves
// on to the name. A field already full on entry still reads one key first, so Backspace can
// shorten it, while a further character is refused and the field accepted as it stands.
void editField(int x, int y, int maxLength, ShortString<12>& text, FieldResult& result) {
  const auto max = static_cast<std::size_t>(maxLength);
  result = FieldResult::Accept;
  gotoXY(x, y);
  writeText(text.view());
  bool enter = false;
  do {
    std::uint8_t key = readKey();
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 32);
    if (key == keyEnter) {
      result = FieldResult::Accept;
      enter = true;
    } else if (key == keyEsc) {
      result = FieldResult::Cancel;
    } else if (key == keyBackspace) {
      if (!text.empty()) {
        text.pop_back();
        gotoXY(x, y);
        writeBlanks(maxLength);
        gotoXY(x, y);
        writeText(text.view());
      }
    } else if (key == 0) {
      // An extended key arrives as 0 and then its code. Codes other than these three leave the
      // result at Accept, so editing goes on while there is room.
      const std::uint8_t code = readKey();
      if (code == scanUp) result = FieldResult::Up;
      if (code == scanDown) result = FieldResult::Down;
      if (code == scanDel) {
        result = FieldResult::Cleared;
        text.clear();
        gotoXY(x, y);
        writeBlanks(maxLength);
        gotoXY(x, y);
      }
    } else if (accepted(key) && text.size() < max) {
      text.push_back(static_cast<char>(key));
      writeChar(static_cast<char>(key));
    }
  } while (!enter && result == FieldResult::Accept && text.size() < max);
}

void correspondentDialog() {
  DialogState& s = ownDialogs();
  setMode(OperatingMode::Idle);
  openPopup(50, 15, 79, 19, " NEW CORRESPONDENT ", 12, 14);
  showCursor();
  clearWindow();
  gotoXY(3, 1);
  writeText("HIS CALL :  ");
  gotoXY(3, 2);
  writeText("HIS RST  :  ");
  gotoXY(3, 3);
  writeText("HIS NAME :  ");

  Field field = Field::Call;
  while (field != Field::Close && field != Field::Confirm) {
    const auto index = static_cast<std::size_t>(field);
    const FieldRow& row = dialogFields[index];
    // A reference into the dialog state: what is typed stays there after ESC, and only the macros
    // wait for Confirm. Field Call, index 0, edits slot 1.
    ShortString<12>& text = s.correspondent[index + 1];
    FieldResult result = FieldResult::Accept;
    editField(fieldColumn, row.row, row.maxLength, text, result);
    if (field == Field::Report && result == FieldResult::Accept && text.empty()) text = defaultReport;
    field = nextField(field, result);
  }
  if (field == Field::Confirm)
    for (std::size_t i = 1; i <= 3; ++i) setMacro(i, s.correspondent[i].view());

  hideCursor();
  closePopup();
  // The popup lies over this box (columns 62 to 78, rows 16 to 18), so the box is redrawn only
  // once the popup is closed.
  showCorrespondentBox();
  drawMacroBar(true);
  setMode(OperatingMode::Receive);
}

void clearCorrespondent() {
  DialogState& s = ownDialogs();
  setWindow(64, 16, 78, 18);
  clearWindow();
  for (std::size_t i = 1; i <= 3; ++i) {
    setMacro(i, {});
    s.correspondent[i].clear();
  }
  drawMacroBar(true);
}

void takeCorrespondentCall(std::string_view call) {
  if (call.empty()) return;
  DialogState& s = ownDialogs();
  // Cut to the length of the call field: of a 14-character call the first 11 are kept.
  s.correspondent[1] = call.substr(0, static_cast<std::size_t>(dialogFields[0].maxLength));
  setMacro(1, s.correspondent[1].view());
}

// Shows the macros, not the dialog's texts, so edits left with ESC do not appear here.
void showCorrespondentBox() {
  const FileState& s = fileState();
  setWindow(62, 16, 78, 18);
  for (int i = 1; i <= 3; ++i) {
    gotoXY(4, i);
    // Blanks first, so that a shorter text leaves no end of a longer one behind.
    writeBlanks(13);
    gotoXY(4, i);
    writeText(s.macros[static_cast<std::size_t>(i)].view());
  }
}

}  // namespace skedola
