// --encode: a text through transmit mode in simulated time, its keying out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/Decode.h"
#include "app/Encode.h"

namespace skedola {
namespace {

std::vector<int> ticksOf(const std::vector<KeyingInterval>& keying) {
  std::vector<int> out;
  for (const auto& k : keying)
    out.push_back(static_cast<int>(std::lround(k.milliseconds / tickMilliseconds)));
  return out;
}

std::vector<KeyingInterval> encode(std::string_view text, int speed = 0) {
  EncodeSetup setup;
  setup.txSpeed = speed;
  std::vector<KeyingInterval> keying;
  std::string error;
  EXPECT_TRUE(encodeText(text, setup, keying, error)) << error;
  return keying;
}

TEST(Encode, TextIsKeyedAsTypedFromTheFirstKeyDownToTheLastKeyUp) {
  const std::vector<KeyingInterval> k = encode("ae");
  ASSERT_FALSE(k.empty());
  EXPECT_TRUE(k.front().mark);
  EXPECT_TRUE(k.back().mark);
  EXPECT_EQ(ticksOf(k), (std::vector<int>{14, 12, 42, 45, 14}));
  EXPECT_EQ(ticksOf(encode("ae", 140)), (std::vector<int>{5, 5, 15, 18, 5})) << "--tx-speed sets the counts";
  EXPECT_EQ(ticksOf(encode("E\bT")), (std::vector<int>{42})) << "Backspace takes back what was typed";
  EXPECT_TRUE(encode("").empty());
  EXPECT_TRUE(encode("  -:").empty());
  EXPECT_EQ(ticksOf(encode("E%")), (std::vector<int>{14})) << "a % with nothing after it ends the text";
  EXPECT_EQ(ticksOf(encode("EEE\x1bT")), (std::vector<int>{42})) << "ESC stops what was typed before it";
  EXPECT_TRUE(encode("\x1bT").empty()) << "ESC with nothing queued leaves";
}

TEST(Encode, ATextLongerThanTheQueueIsSentWhole) {
  const std::string text(600, 'E');
  EXPECT_EQ(encode(text).size(), 2 * 600u - 1);
}

TEST(Encode, RoundTripThroughTheReceiver) {
  // The start-up counts match the receiver's start-up speed.
  const std::string text = "CQ CQ DE DL1AB PSE K";
  EXPECT_EQ(decodeTimeline(encode(text)), text);
}

std::string runBinary(const std::string& args, int& status) {
  const std::string command = std::string(SKEDOLA_BINARY) + " " + args + " 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = ::pclose(p);
  return out;
}

TEST(Encode, TheCommandLinePrintsTheTimelineAndWritesItsFiles) {
  const std::string record = ::testing::TempDir() + "encode-record.txt";
  const std::string wav = ::testing::TempDir() + "encode-sidetone.wav";
  int status = 0;
  const std::string out =
      runBinary("--encode 'E E' --record-keying " + record + " --sidetone-wav " + wav, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, formatInterval({true, 14 * tickMilliseconds}) +
                     formatInterval({false, 89 * tickMilliseconds}) +
                     formatInterval({true, 14 * tickMilliseconds}));

  std::vector<KeyingInterval> recorded;
  std::string error;
  ASSERT_TRUE(readTimelineFile(record, recorded, error)) << error;
  ASSERT_EQ(recorded.size(), 5u) << "the space before the first key-down and after the last key-up too";
  EXPECT_FALSE(recorded.back().mark) << "the key was left up";
  EXPECT_EQ(ticksOf({recorded.begin() + 1, recorded.end() - 1}), (std::vector<int>{14, 89, 14}));

  std::ifstream in(wav, std::ios::binary);
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "RIFF");

  const std::string bad = runBinary("--encode E --sidetone-wav /nonexistent-dir/x.wav", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(bad.find("/nonexistent-dir/x.wav"), std::string::npos) << bad;
}

}  // namespace
}  // namespace skedola
