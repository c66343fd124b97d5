// --list-ports: the serial devices found and the COM number each would get.
#include <cstdio>
#include <string>
#include <vector>

#include "app/Options.h"
#include "platform/linux/LinuxSerial.h"

namespace skedola {

// Numbers the devices in the order found, as the station does when no --comN is given: found[0] is
// COM1, found[3] is COM4, and later ones get no number.
int runListPorts(const Options&) {
  std::vector<std::string> found = findSerialDevices();
  if (found.empty()) {
    std::puts("No serial devices found; the station would run without ports.");
    return finishStandardOutput();
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i < 4) {
      std::string note = deviceAccessProblem(found[i]);
      // The joined note is a temporary, but it lives until printf returns, so its c_str() is valid
      // here.
      std::printf("COM%zu  %s%s\n", i + 1, found[i].c_str(),
                  note.empty() ? "" : ("  (" + note + ")").c_str());
    } else {
      std::printf("      %s  (not used: four COM ports at most; name it with --com1..--com4)\n",
                  found[i].c_str());
    }
  }
  return finishStandardOutput();
}

}  // namespace skedola
