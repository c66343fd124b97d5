/*
 * Drives the station's dialogs by sending keys and reading the screen until the expected text
 * shows or a limit is reached.
 */
#include "support/TmuxStation.h"

#include <chrono>
#include <string>
#include <thread>

namespace skedola::test {

bool leaveTransmit(TmuxServer& station) {
  for (int i = 0; i < 3; ++i) {
    station.keys("Escape");
    // Each ESC gets 50 looks 20 ms apart, about a second, before the next is sent.
    for (int wait = 0; wait < 50; ++wait) {
      if (station.screen().find("*** TRANSMIT ***") == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

bool answerExit(TmuxServer& station, bool save, bool& offered) {
  offered = false;
  station.keys("Escape");
  if (!eventually([&] { return station.screen().find("Do you really want to quit ?") != std::string::npos; }))
    return false;
  station.keys("Y");
  // Waits for either outcome, since the run may end without an offer; `offered` keeps what the
  // last look found.
  if (!eventually([&] {
        const std::string now = station.screen();
        offered = now.find("Save changes to .CFG file") != std::string::npos;
        return offered || now.find("EXIT=") != std::string::npos;
      }))
    return false;
  if (offered) station.keys(save ? "Y" : "N");
  return true;
}

}  // namespace skedola::test
