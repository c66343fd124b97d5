/*
 * Passes whole-file reads and writes to the machine's file system and turns a missing file system
 * or exhausted memory into false plus an error text. Callers can hand that text to
 * reportFileError, which builds one sentence from it and shows it in a message box. writeLiteral
 * stands apart: it draws a name cell by cell at the console cursor.
 */
#include "files/FileAccess.h"

#include <cstdint>
#include <new>

#include "platform/Console.h"
#include "platform/Gate.h"
#include "platform/Machine.h"
#include "screen/Popup.h"

namespace skedola {

bool readStationFile(std::string_view name, StationFileText& file, std::string& error) {
  FileSystem* files = machine().files;
  if (!files) {
    error = "no file system";
    return false;
  }
  try {
    // One byte more than is kept tells whether the file goes on.
    std::string text;
    if (!files->readFile(name, largestStationFile + 1, text, error)) return false;
    // A Ctrl-Z in the extra byte, index 1048576, still makes the file whole, since all text before
    // it is kept. When none is found, npos exceeds the limit and the test fails.
    file.whole = text.size() <= largestStationFile || text.find('\x1A') <= largestStationFile;
    if (text.size() > largestStationFile) text.resize(largestStationFile);
    file.text = std::move(text);
    return true;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

bool writeStationFile(std::string_view name, std::string_view text, std::string& error) {
  FileSystem* files = machine().files;
  if (!files) {
    error = "no file system";
    return false;
  }
  try {
    return files->writeFile(name, text, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
}

std::string fileErrorText(std::string_view action, std::string_view name, std::string_view reason) {
  std::string text;
  text.append(action).append(" ").append(name).append(": ").append(reason.empty() ? "error" : reason);
  return text;
}

void reportFileError(std::string_view action, std::string_view name, std::string_view reason) {
  messageBox(fileErrorText(action, name, reason));
}

void writeLiteral(std::string_view text) {
  InterruptGuard guard;
  Console& c = console();
  // Window corners are 0-based and inclusive, hence the 1: 0 to 79 gives 80.
  const int width = c.windowMaxX() - c.windowMinX() + 1;
  int x = c.whereX();
  const int y = c.whereY();
  for (char ch : text) {
    if (x > width) return;
    c.gotoXY(x, y);
    c.writeAtCursor(Cell{static_cast<std::uint8_t>(ch), c.textAttr()});
    ++x;
  }
  c.gotoXY(x, y);  // ignored at the right edge, as after a full row
}

}  // namespace skedola
