#include "support/TmuxStation.h"

#include <chrono>
#include <string>
#include <thread>

namespace skedola::test {

bool leaveTransmit(TmuxServer& station) {
  for (int i = 0; i < 3; ++i) {
    station.keys("Escape");
    for (int wait = 0; wait < 50; ++wait) {
      if (station.screen().find("*** TRANSMIT ***") == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

}  // namespace skedola::test
