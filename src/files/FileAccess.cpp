#include "files/FileAccess.h"

#include <cstdint>

#include "platform/Console.h"
#include "platform/Gate.h"
#include "platform/Machine.h"
#include "ui/Popup.h"

namespace skedola {

bool readStationFile(std::string_view name, std::string& text, std::string& error) {
  FileSystem* files = machine().files;
  if (!files) {
    error = "no file system";
    return false;
  }
  return files->readFile(name, text, error);
}

bool writeStationFile(std::string_view name, std::string_view text, std::string& error) {
  FileSystem* files = machine().files;
  if (!files) {
    error = "no file system";
    return false;
  }
  return files->writeFile(name, text, error);
}

void reportFileError(std::string_view action, std::string_view name, std::string_view reason) {
  std::string text;
  text.append(action).append(" ").append(name).append(": ").append(reason.empty() ? "error" : reason);
  messageBox(text);
}

void writeLiteral(std::string_view text) {
  InterruptGuard guard;
  Console& c = console();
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
