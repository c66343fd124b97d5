// The dial frequency from hamlib's rigctld: its answers read, and the link
// against the dummy rig on the loopback, set by the test, taken away and
// brought back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/RigLink.h"
#include "platform/linux/RigctldLink.h"
#include "support/DummyRig.h"

namespace skedola {
namespace {

TEST(RigReplies, FrequenciesAndModesAsRigctldAnswersThem) {
  double hz = 0;
  EXPECT_TRUE(parseRigFrequency("14025000\n", hz));
  EXPECT_DOUBLE_EQ(hz, 14025000);
  EXPECT_TRUE(parseRigFrequency("7012345.5", hz));
  EXPECT_DOUBLE_EQ(hz, 7012345.5);
  // The whole text must be a positive number in range, with a newline allowed after it. 14e400
  // overflows a double; 1e13 fits one but is still refused, and so is the unit after a good
  // number.
  for (const char* bad : {"", "RPRT -11", "-5", "0", "14e400", "1e13", "abc", "14025000 Hz"}) {
    EXPECT_FALSE(parseRigFrequency(bad, hz)) << bad;
  }
  // A mode that is read but has no value of its own (AM) is Other; an error report, an empty
  // answer or an unprintable one is Unknown.
  const std::pair<const char*, RigMode> modes[] = {
      {"CW\n", RigMode::Cw},         {"CWR", RigMode::CwReverse}, {"USB", RigMode::Usb},
      {"PKTUSB", RigMode::Usb},      {"LSB", RigMode::Lsb},       {"AM", RigMode::Other},
      {"RPRT -1", RigMode::Unknown}, {"", RigMode::Unknown},      {"\x01", RigMode::Unknown}};
  for (const auto& [text, mode] : modes) EXPECT_EQ(parseRigMode(text), mode) << text;
}

TEST(RigctldLink, FollowsTheDummyRigAndKeepsTheLastFrequencyWhileItIsGone) {
  if (!test::DummyRig::available()) GTEST_SKIP() << "rigctld (libhamlib-utils) is not installed";
  // Held by pointer so that a second rig can take its place later in the test.
  auto rig = std::make_unique<test::DummyRig>();
  ASSERT_TRUE(rig->set("F 7012345"));
  ASSERT_TRUE(rig->set("M CW 500"));
  RigctldLink link;
  link.pollSeconds = 0.1;
  std::string error;
  ASSERT_TRUE(link.configure(rig->address(), error)) << error;
  // A true result means that a reading is already in, so dial() is checked next without polling.
  ASSERT_TRUE(link.start(10));
  DialReading d = link.dial();
  EXPECT_DOUBLE_EQ(d.hz, 7012345);
  EXPECT_EQ(d.mode, RigMode::Cw);
  EXPECT_TRUE(d.current);
  std::string message;
  ASSERT_TRUE(test::eventually([&] { return link.takeMessage(message); }));
  EXPECT_EQ(message, "rig " + rig->address() + ": 7012.345 kHz CW");

  ASSERT_TRUE(rig->set("F 14025000"));
  ASSERT_TRUE(rig->set("M LSB 2400"));
  // Frequency and mode are set by two commands, and a poll may fall between them, so both are
  // awaited together.
  EXPECT_TRUE(
      test::eventually([&] { return link.dial().hz == 14025000 && link.dial().mode == RigMode::Lsb; }));

  const int port = rig->port();
  rig->stop();
  ASSERT_TRUE(test::eventually([&] { return !link.dial().current; }));
  d = link.dial();
  // known stays true once a frequency has been read; current tells whether the rig still answers.
  EXPECT_TRUE(d.known);
  EXPECT_DOUBLE_EQ(d.hz, 14025000) << "the last frequency is kept";
  ASSERT_TRUE(test::eventually([&] { return link.takeMessage(message); }));
  EXPECT_EQ(message.rfind("rig " + rig->address() + " lost (", 0), 0u) << message;
  EXPECT_NE(message.find(": kept 14025.000 kHz as old; retrying"), std::string::npos) << message;
  EXPECT_LE(message.size(), 74u) << "it fits the station's message box";

  // The same port again, because the link goes on trying the address it was configured with.
  rig = std::make_unique<test::DummyRig>(port);
  ASSERT_TRUE(rig->set("F 3525000"));
  EXPECT_TRUE(test::eventually([&] { return link.dial().current && link.dial().hz == 3525000; }));
  ASSERT_TRUE(test::eventually([&] { return link.takeMessage(message); }));
  EXPECT_EQ(message.rfind("rig " + rig->address() + ": 3525.000 kHz", 0), 0u) << message;
  link.stop();
}

TEST(RigctldLink, ARigThatIsNotThereIsToldOnceAndTheAddressIsChecked) {
  RigctldLink link;
  std::string error;
  EXPECT_FALSE(link.configure("4532", error));
  EXPECT_NE(error.find("--rig needs HOST:PORT"), std::string::npos) << error;
  // The form is right here, yet configure() refuses it, before any start().
  EXPECT_FALSE(link.configure("rig.example:4532", error));
  ASSERT_TRUE(link.configure("127.0.0.1:1", error)) << error;  // nothing listens on port 1
  // A false result does not end the link: the message is still awaited after it, and stop() is
  // still called.
  EXPECT_FALSE(link.start(0.3));
  std::string message;
  ASSERT_TRUE(test::eventually([&] { return link.takeMessage(message); }));
  // "not there" is for a rig that has not answered yet, "lost" for one that had; so no frequency
  // is known here.
  EXPECT_EQ(message.rfind("rig 127.0.0.1:1 not there (", 0), 0u) << message;
  EXPECT_FALSE(link.dial().known);
  link.stop();
}

}  // namespace
}  // namespace skedola
