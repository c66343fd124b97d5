/*
 * Lists, parses and loads buffer and macro files, and lets the operator pick one from a popup. A
 * list function fills the names first; the menu then shows them and hands the chosen one to its
 * load function, which reads and parses the whole text before it touches the station. The parsed
 * contents are copied in under the interrupt gate, because the tick sends from the same arrays,
 * and the screen is redrawn after the gate is released.
 */
#include "files/BufferMacroFiles.h"

#include <string>

#include "core/StationState.h"
#include "files/FileAccess.h"
#include "files/TextFile.h"
#include "platform/Gate.h"
#include "platform/Pc.h"
#include "screen/MainScreen.h"
#include "screen/Popup.h"

namespace skedola {

namespace {

constexpr std::size_t maxListed = 20;
constexpr std::string_view menuHotKeys = "ABCDEFGHIJKLMNOPQRST";
static_assert(menuHotKeys.size() == maxListed);

constexpr int bufferFieldRow = 20;
constexpr int macroFieldRow = 21;

bool startsWithAny(std::string_view line, std::string_view firsts) {
  return !line.empty() && firsts.find(line[0]) != std::string_view::npos;
}

// Fills names from index 1, so entry 0 stays empty. Names that are passed over do not use up one
// of the twenty places.
void listFiles(std::string_view extension, std::array<ShortString<12>, 21>& names, std::uint8_t& count) {
  for (auto& name : names) name.clear();
  count = 0;
  for (const std::string& name : findFiles(extension)) {
    if (count == maxListed) break;
    // A longer name, or one the configuration file could not give back,
    // would come back as another file; such files are not offered.
    if (!isListableFileName(name)) continue;
    names[++count] = name;
  }
}

// The reference members point into the station's file state, so a pick is written straight back
// there; count is a copy taken when the menu opens.
struct FileMenu {
  std::string_view title;
  std::string_view emptyMessage;
  std::array<ShortString<12>, 21>& files;
  std::uint8_t count;
  std::uint8_t& choice;
  ShortString<12>& fileName;
  FileLoad (*load)(std::string_view);
  int fieldRow;
};

// The mode is Idle while the popup is up and Receive afterwards, whatever it was before. The
// configuration counts as changed as soon as the menu is opened, even if the same file is picked
// again.
void runFileMenu(const FileMenu& menu) {
  FileState& s = ownFiles();
  s.configChanged = true;
  setMode(OperatingMode::Idle);
  const int count = menu.count < maxListed ? menu.count : static_cast<int>(maxListed);
  if (count == 0) {
    messageBox(menu.emptyMessage);
  } else {
    setTextBackground(0);
    openPopup(50, 2, 74, count + 3, menu.title, 14, 15);
    clearWindow();
    for (int i = 1; i <= count; ++i) {
      gotoXY(6, i);
      writeChar(menuHotKeys[i - 1]);
      writeText(".  ");
      writeLiteral(menu.files[i]);
    }
    int position = menuSelect(5, 1, 22, count, menu.choice, 64, menuHotKeys.substr(0, count));
    // A position past the list falls back to the previous choice, and to the first file if the
    // list has since become too short for that: with 3 files and an old choice of 5, position
    // becomes 0.
    if (position >= count) position = menu.choice < count ? menu.choice : 0;
    menu.choice = static_cast<std::uint8_t>(position);
    closePopup();
    // Positions count from 0 and files from 1. A file that has gone missing by now still gives its
    // name to the field; only a failed read keeps the old name.
    ShortString<12> chosen = menu.files[position + 1];
    // A file that cannot be read leaves the choice with what is loaded.
    if (menu.load(chosen) != FileLoad::Failed) menu.fileName = chosen;
  }
  hideCursor();
  showFileField(menu.fieldRow, menu.fileName);
  setMode(OperatingMode::Receive);
}

}  // namespace

// A line such as "!3" makes buffer 3 current, and the rest of that line is dropped. Following
// lines are joined to it without a separator, and a second "!3" adds to the same buffer. Lines
// before the first such header are ignored, and "!9" is skipped without ending the current buffer.
// The count is the highest number seen, so "!5" followed by "!2" gives 5.
BufferFileContents parseBufferFile(std::string_view text) {
  BufferFileContents out;
  TextReader reader(text);
  int current = 0;
  while (!reader.atEnd()) {
    std::string_view line = reader.readLine(255);
    if (line.size() >= 2 && line[0] == '!' && line[1] >= '1' && line[1] <= '8') {
      current = line[1] - '0';
      if (current > out.count) out.count = static_cast<std::uint8_t>(current);
    } else if (current != 0 && !startsWithAny(line, "!#")) {
      out.buffers[current].append(line);
    }
  }
  return out;
}

MacroFileContents parseMacroFile(std::string_view text) {
  MacroFileContents out;
  TextReader reader(text);
  // The first line is read before the end is looked at: an empty file gives
  // one empty macro.
  do {
    std::string_view line = reader.readLine(45);
    // The count starts at 3 and is raised first, so the first macro lands in slot 4 and the
    // twelfth in slot 15, which ends the loop. An empty line is a macro too and takes a slot.
    if (!startsWithAny(line, "!#(")) out.macros[++out.count] = line;
  } while (!reader.atEnd() && out.count < 15);
  out.textLeft = !reader.atEnd();
  return out;
}

FileLoad loadBufferFile(std::string_view name) {
  FileState& s = ownFiles();
  const ShortString<12> file = name;
  if (!isLocalFileName(file) || !fileExists(file)) {
    // Only the count is cleared; the old buffer texts stay in place.
    s.bufferCount = 0;
    return FileLoad::Missing;
  }
  StationFileText text;
  std::string error;
  if (!readStationFile(file, text, error)) {
    reportFileError("Cannot read", file, error);
    return FileLoad::Failed;
  }
  if (!text.whole) {
    reportFileError("Cannot read", file, tooLargeReason);
    return FileLoad::Failed;
  }
  const BufferFileContents contents = parseBufferFile(text.text);
  {
    // All eight are replaced, so buffers the new file does not give become empty. The block ends
    // the gate before the boxes are drawn.
    InterruptGuard guard;  // the tick sends from the buffers
    for (int i = 1; i <= 8; ++i) s.buffers[i] = contents.buffers[i];
    s.bufferCount = contents.count;
  }
  drawBufferBoxes(true);
  return FileLoad::Loaded;
}

FileLoad loadMacroFile(std::string_view name) {
  FileState& s = ownFiles();
  const ShortString<12> file = name;
  FileLoad result = FileLoad::Missing;
  if (isLocalFileName(file) && fileExists(file)) {
    StationFileText text;
    std::string error;
    if (!readStationFile(file, text, error)) {
      reportFileError("Cannot read", file, error);
      return FileLoad::Failed;
    }
    // Twelve macros found early leave the rest of a long file unread.
    const MacroFileContents contents = parseMacroFile(text.text);
    // A partly read file is accepted only if text remained after the twelfth macro; otherwise the
    // last line taken may have been cut short.
    if (!text.whole && !contents.textLeft) {
      reportFileError("Cannot read", file, tooLargeReason);
      return FileLoad::Failed;
    }
    InterruptGuard guard;  // the tick expands macros while it sends
    // Slots 1 to 3 are left alone, as they hold the call, RST and name.
    for (int slot = 4; slot <= 15; ++slot) s.macros[slot] = contents.macros[slot];
    s.macroCount = contents.count;
    result = FileLoad::Loaded;
  } else {
    // With no file, the count covers just those first three slots.
    s.macroCount = 3;
  }
  drawMacroBar(true);
  return result;
}

void setMacro(std::size_t slot, std::string_view text) { ownFiles().macros[slot] = text; }

void listBufferFiles() { listFiles("BUF", ownFiles().bufferFiles, ownFiles().bufferFileCount); }
void listMacroFiles() { listFiles("MAC", ownFiles().macroFiles, ownFiles().macroFileCount); }

void bufferFileMenu() {
  FileState& s = ownFiles();
  runFileMenu(FileMenu{" BUFFER FILES ", "No buffer file available", s.bufferFiles, s.bufferFileCount,
                       s.bufferMenuChoice, s.bufferFileName, loadBufferFile, bufferFieldRow});
}

void macroFileMenu() {
  FileState& s = ownFiles();
  runFileMenu(FileMenu{" MACRO FILES ", "No macro file available", s.macroFiles, s.macroFileCount,
                       s.macroMenuChoice, s.macroFileName, loadMacroFile, macroFieldRow});
}

void showFileField(int row, std::string_view name) {
  // The gate spans the whole sequence because window and colour are shared screen settings: output
  // from the tick in between would land in this field. The one-row window limits the clearing to
  // columns 66 to 79.
  InterruptGuard guard;
  setWindow(66, row, 79, row);
  setTextColor(15);
  clearWindow();
  writeLiteral(name);
  selectWindow(wholeScreen);
}

}  // namespace skedola
