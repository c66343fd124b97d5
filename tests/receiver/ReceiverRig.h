// The receiver on its own: the station record as start-up leaves it for
// receiving on COM3/CTS, a simulated machine, and samples fed one by one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Console.h"
#include "platform/sim/SimMachine.h"
#include "receiver/Sampler.h"
#include "station/Station.h"

namespace skedola::test {

// Every text the sampler hands to the TEXT window, with the sample it came on.
struct ReceivedText {
  int sample;
  std::string text;
};

class ReceiverRig : public ::testing::Test {
 protected:
  void SetUp() override {
    zeroStationState();
    console().reset();
    sim.install();
    setStartUpState();  // receiving on COM3/CTS
    received().clear();
    samplesTaken() = 0;
    setReceivedTextHook(&record);
  }
  void TearDown() override { setReceivedTextHook(nullptr); }

  // One sample with CTS of COM3 at the level given.
  void sample(bool mark) {
    sim.serial.port(3).status = mark ? 0x10 : 0;
    ++samplesTaken();
    takeSample();
  }
  // "1" for a mark sample, anything else a space.
  void samples(std::string_view levels) {
    for (char c : levels) sample(c == '1');
  }

  static std::vector<ReceivedText>& received() {
    static std::vector<ReceivedText> texts;
    return texts;
  }
  static std::string receivedText() {
    std::string out;
    for (const ReceivedText& r : received()) out += r.text;
    return out;
  }
  static int& samplesTaken() {
    static int count = 0;
    return count;
  }

  SimMachine sim;

 private:
  static void record(std::string_view text) { received().push_back({samplesTaken(), std::string(text)}); }
};

}  // namespace skedola::test
