// Any bytes as a macro file: the reader fills slots 4..15 only, each of at
// most 45 characters, and never crashes; a loaded file redraws only the
// macro bar.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/StationState.h"
#include "files/BufferMacroFiles.h"
#include "platform/Console.h"
#include "platform/sim/SimMachine.h"

namespace {

using namespace skedola;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const MacroFileContents contents = parseMacroFile(text);
  // The first line is always read: even an empty file fills slot 4, unless
  // that line is a comment.
  check(contents.count >= 3 && contents.count <= 15);
  for (int slot = 0; slot <= 15; ++slot) {
    if (slot < 4 || slot > contents.count) check(contents.macros[slot].empty());
    check(contents.macros[slot].size() <= 45);
    // A line end never gets into a macro.
    check(contents.macros[slot].view().find_first_of("\r\n\x1A") == std::string_view::npos);
  }

  zeroStationState();
  console().reset();
  SimMachine sim;
  sim.install();
  station().macros[2] = "599";
  sim.files.put("FUZZ.MAC", std::string(text));
  const CellGrid before = console().snapshot();
  check(loadMacroFile("FUZZ.MAC") == FileLoad::Loaded);
  check(station().macroCount == contents.count);
  check(station().macros[2].view() == "599");  // the correspondent's slots stay
  const CellGrid after = console().snapshot();
  for (int row = 0; row < screenRows; ++row)
    for (int col = 0; col < screenColumns; ++col)
      if (row != 21) check(before.at(col, row) == after.at(col, row));
  setMachine(Machine{});
  return 0;
}
