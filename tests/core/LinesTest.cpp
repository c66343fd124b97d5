// The station's lines: the keyer writes the key output only when the key
// changes, and a receive source or key output plugged in takes the place of
// the serial line, with the observers following the key either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Lines.h"
#include "receiver/Sampler.h"
#include "transmitter/Keying.h"

namespace skedola {
namespace {

using test::KeyerMachine;

class Keys final : public KeyOutput {
 public:
  void setKey(bool down) override {
    calls.push_back(down);
    held = down && present;
  }
  bool keyHeld() override { return held; }
  std::vector<bool> calls;
  bool held = false, present = true;
};

class Watch final : public KeyObserver {
 public:
  void keyChanged(bool down, bool onLine) override {
    seen += (down ? "D" : "u") + std::string(onLine ? "+" : "-");
  }
  std::string seen;
};

TEST(Lines, SendingWritesTheKeyOutputOnlyWhenTheKeyChanges) {
  KeyerMachine keyer;
  const std::vector<int> keying = keyer.send("TE");
  ASSERT_EQ(keying, (std::vector<int>{42, 45, 14}));
  // Down and up for each element, nothing on the ticks between.
  EXPECT_EQ(keyer.port().writes.size(), 4u);
  for (std::size_t i = 0; i < keyer.port().writes.size(); ++i)
    EXPECT_EQ(keyer.port().writes[i].value, i % 2 == 0 ? 1 : 0) << i;
}

TEST(Lines, APluggedKeyOutputTakesTheKeyAndTheObserversFollowIt) {
  KeyerMachine keyer;
  Keys keys;
  Watch watch;
  ScopedKeyObserver observing(&watch);
  useKeyOutput(&keys);
  EXPECT_EQ(keyer.send("E"), std::vector<int>{}) << "the serial port is left alone";
  EXPECT_EQ(keys.calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(watch.seen, "D+u-");

  keys.present = false;  // an output gone: the key is sent but not carried
  station().txText = "E";
  keyer.sim.advance(3);
  EXPECT_EQ(watch.seen, "D+u-D-");
  releaseLines();
  EXPECT_EQ(watch.seen, "D+u-D-u-");
  useKeyOutput(nullptr);
}

TEST(Lines, APluggedReceiveSourceIsWhatTheSamplerReads) {
  KeyerMachine keyer;  // the simulated machine with the lines connected
  struct Always final : ReceiveSource {
    bool mark() override {
      ++reads;
      return true;
    }
    std::string_view label() const override { return "ON"; }
    int reads = 0;
  } always;
  station().patternIndex = 1;
  useReceiveSource(&always);
  EXPECT_TRUE(receiveMark());
  takeSample();
  EXPECT_EQ(station().markRun, 1);
  EXPECT_EQ(receiveSourceLabel(), "ON");

  // The serial line chosen again: the source stays plugged in and is still
  // read, so that it keeps up with its input, but its answer is not used.
  EXPECT_TRUE(receiveFromSerialLine());
  EXPECT_FALSE(receiveFromSerialLine());
  const int reads = always.reads;
  EXPECT_FALSE(receiveMark()) << "CTS of COM3, at space";
  EXPECT_EQ(always.reads, reads + 1);
  EXPECT_EQ(receiveSourceLabel(), "");
  EXPECT_EQ(receiveSourceName(), "ON");
  EXPECT_TRUE(receiveFromSource());
  EXPECT_FALSE(receiveFromSource());
  EXPECT_TRUE(receiveMark());

  useReceiveSource(nullptr);
  EXPECT_FALSE(receiveMark()) << "back to CTS of COM3, at space";
  EXPECT_FALSE(receiveFromSource()) << "nothing plugged in to go back to";
}

}  // namespace
}  // namespace skedola
