// A simulated machine set up as start-up leaves it before the files are
// read: port tables filled, the default ports and line chosen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Console.h"
#include "platform/Pc.h"
#include "platform/sim/SimMachine.h"
#include "station/Station.h"
#include "support/Screen.h"

namespace skedola::test {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { startMachine(4); }

  void startMachine(int comPorts) {
    zeroStationState();
    console().reset();
    sim = std::make_unique<SimMachine>(comPorts);
    sim->install();
    setStartUpState();
  }

  // Keys arrive one tick apart; the screen is kept as it was just before
  // each of them is read, so a popup waiting for a key can be looked at.
  void press(std::initializer_list<int> codes) {
    for (int code : codes) {
      tick_ = std::max(tick_, sim->now()) + 1;
      if (code >= 256)
        sim->input.scriptExtended(tick_, static_cast<std::uint8_t>(code >> 8));
      else
        sim->input.scriptKey(tick_, static_cast<std::uint8_t>(code));
    }
    sim->timer.afterTick = [this](std::uint64_t) { screens.push_back(screenText()); };
  }
  bool seen(const std::string& text) const {
    for (const std::string& screen : screens)
      if (screen.find(text) != std::string::npos) return true;
    return false;
  }

  static constexpr int Enter = 13, Esc = 27, Up = 72 << 8, Down = 80 << 8;

  std::unique_ptr<SimMachine> sim;
  std::vector<std::string> screens;

 private:
  std::uint64_t tick_ = 0;
};

}  // namespace skedola::test
