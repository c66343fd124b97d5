// Any bytes as a buffer file: the reader fills at most eight buffers of at
// most 255 characters each and never crashes; a loaded file draws its boxes
// inside their window.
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
  const BufferFileContents contents = parseBufferFile(text);
  check(contents.count <= 8);
  check(contents.buffers[0].empty());
  for (int n = 1; n <= 8; ++n) {
    check(contents.buffers[n].size() <= 255);
    check(contents.buffers[n].view().find_first_of("\r\n\x1A") == std::string_view::npos);
    // Text goes only to a buffer that was started.
    if (n > contents.count) check(contents.buffers[n].empty());
  }
  // Nothing after the first Ctrl-Z counts.
  if (std::size_t z = text.find('\x1A'); z != std::string_view::npos) {
    const BufferFileContents cut = parseBufferFile(text.substr(0, z));
    check(cut.count == contents.count);
    for (int n = 1; n <= 8; ++n) check(cut.buffers[n].view() == contents.buffers[n].view());
  }

  // The same bytes loaded through the station draw only the boxes' rows.
  zeroStationState();
  console().reset();
  SimMachine sim;
  sim.install();
  sim.files.put("FUZZ.BUF", std::string(text));
  const CellGrid before = console().snapshot();
  check(loadBufferFile("FUZZ.BUF") == FileLoad::Loaded);
  check(station().bufferCount == contents.count);
  const CellGrid after = console().snapshot();
  for (int row = 0; row < screenRows; ++row)
    for (int col = 0; col < screenColumns; ++col)
      if (row < 18 || row > 20 || col > 48) check(before.at(col, row) == after.at(col, row));
  setMachine(Machine{});
  return 0;
}
