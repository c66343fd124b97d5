// Placeholder definitions until the real ones are written; each goes
// when its real definition arrives, and this file with the last of them.
#include "files/ConfigFile.h"
#include "files/BufferMacroFiles.h"

namespace skedola {

bool configFileExists() { return false; }
void readConfigFile() {}
void writeConfigFile() {}
void loadBufferFile(std::string_view) {}
void loadMacroFile(std::string_view) {}
void listBufferFiles() {}
void listMacroFiles() {}
void bufferFileMenu() {}
void macroFileMenu() {}

}  // namespace skedola
