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
#include "support/Shell.h"

namespace skedola {
namespace {

// Rounds to the nearest tick, because the division can land a hair below a whole number and a
// plain cast would then lose a tick. The mark flags are dropped, so a test that cares about levels
// must check them itself.
std::vector<int> ticksOf(const std::vector<KeyingInterval>& keying) {
  std::vector<int> out;
  for (const auto& k : keying)
    out.push_back(static_cast<int>(std::lround(k.milliseconds / tickMilliseconds)));
  return out;
}

// A speed of 0 keeps the start-up counts. A failed encoding is reported with its error but does
// not end the test, so the caller goes on with whatever intervals were filled in.
std::vector<KeyingInterval> encode(std::string_view text, int speed = 0) {
  EncodeSetup setup;
  setup.txSpeed = speed;
  std::vector<KeyingInterval> keying;
  std::string error;
  EXPECT_TRUE(encodeText(text, setup, keying, error)) << error;
  return keying;
}

// Every keyed text ends in a space interval. For "ae" that is dot 14, gap 12, dash 42, letter gap
// 45, dot 14, then the word space of 89. Each further blank at the end adds 44 ticks, so two give
// 133.
TEST(Encode, TextIsKeyedAsTypedFromTheFirstKeyDownToAWordSpaceAfterTheLastKeyUp) {
  struct Case {
    std::string text;
    int speed;
    std::vector<int> ticks;
    const char* why;
  };
  // The row with CR LF expects 89 after its T, not 133: the pair counts as one blank. The NUL row
  // passes its length, since a string made from the bare literal would end at the NUL.
  const Case cases[] = {
      {"ae", 0, {14, 12, 42, 45, 14, 89}, "the start-up counts, the word space last"},
      {"ae", 140, {5, 5, 15, 18, 5, 35}, "--tx-speed sets the counts"},
      {"E\bT", 0, {42, 89}, "Backspace takes back what was typed"},
      {"", 0, {}, "nothing keyed, no word space"},
      {"  -:", 0, {}, "nothing keyed, no word space"},
      {"E%", 0, {14, 89}, "a % with nothing after it ends the text"},
      {"EEE\x1bT", 0, {42, 89}, "ESC stops what was typed before it"},
      {"\x1bT", 0, {}, "ESC with nothing queued leaves"},
      {"E ", 0, {14, 89}, "a blank at the end is the word space"},
      {"E  ", 0, {14, 133}, "more blanks at the end are kept"},
      {"E\nT\r\nE\rT", 0, {14, 89, 42, 89, 14, 89, 42, 89}, "a line end is a blank"},
      {std::string("E\0T", 3), 0, {14, 45, 42, 89}, "a NUL is no key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<KeyingInterval> k = encode(c.text, c.speed);
    EXPECT_EQ(ticksOf(k), c.ticks);
    for (std::size_t i = 0; i < k.size(); ++i)
      EXPECT_EQ(k[i].mark, i % 2 == 0) << "mark first, then each level in turn";
  }
}

// The first timeline's closing word space is what separates Q from D. Without it two marks would
// meet at the join and the levels would no longer alternate.
TEST(Encode, TimelinesWrittenOneAfterTheOtherKeepTheirWordsApart) {
  for (int speed : {0, 20, 140}) {
    SCOPED_TRACE(speed);
    std::vector<KeyingInterval> joined = encode("CQ", speed);
    for (const KeyingInterval& k : encode("DE", speed)) joined.push_back(k);
    EXPECT_EQ(ticksOf(joined), ticksOf(encode("CQ DE", speed)));
  }
  EXPECT_EQ(decodeTimeline(encode("CQ")), "CQ ") << "the receiver closes the word";
}

// The queue holds 255 characters, so the text must be fed in as it drains. Each E gives a mark and
// a space, 599 letter gaps and one word space in all; a text cut at the capacity would give only
// 510 intervals.
TEST(Encode, ATextLongerThanTheQueueIsSentWhole) {
  const std::string text(600, 'E');
  EXPECT_EQ(encode(text).size(), 2 * 600u);
}

TEST(Encode, RoundTripThroughTheReceiver) {
  // The start-up counts match the receiver's start-up speed.
  const std::string text = "CQ CQ DE DL1AB PSE K";
  EXPECT_EQ(decodeTimeline(encode(text)), text + " ");
}

// The arguments pass through the shell, so the caller quotes blanks. Error output is merged in,
// which lets a test look for messages but also makes an exact comparison fail on a stray one.
// `status` is the wait status of pclose, of which only zero or nonzero is used here.
std::string runBinary(const std::string& args, int& status) {
  const std::string command = std::string(SKEDOLA_BINARY) + " " + args + " 2>&1";
  std::FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Closed only after reading to the end, so the child can't be left blocked on a full pipe.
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
                     formatInterval({true, 14 * tickMilliseconds}) +
                     formatInterval({false, 89 * tickMilliseconds}));

  std::vector<KeyingInterval> recorded;
  std::string error;
  ASSERT_TRUE(readTimelineFile(record, recorded, error)) << error;
  ASSERT_EQ(recorded.size(), 5u) << "the space before the first key-down and after the last key-up too";
  EXPECT_FALSE(recorded.back().mark) << "the key was left up";
  // Skips the leading space, whose length is not checked; the other four must match the printed
  // timeline.
  EXPECT_EQ(ticksOf({recorded.begin() + 1, recorded.end()}), (std::vector<int>{14, 89, 14, 89}));

  // The side tone ends with the same word space of silence.
  const std::string sound = test::slurp(wav);
  ASSERT_GT(sound.size(), 44u);
  EXPECT_EQ(sound.substr(0, 4), "RIFF");
  // Counts back from the end in steps of one 16-bit sample, both bytes zero, and stops at the
  // 44-byte header. At 8000 samples a second each one is 0.125 ms.
  std::size_t silent = 0;  // samples at the end
  for (std::size_t i = sound.size() - 2; i >= 44 && sound[i] == 0 && sound[i + 1] == 0; i -= 2) ++silent;
  const double silentMs = silent * 1000.0 / 8000;
  EXPECT_GT(silentMs, 89 * tickMilliseconds - 4) << "the tone's fall takes 3 ms";
  EXPECT_LT(silentMs, 89 * tickMilliseconds + 1);

  // The directory does not exist, so the file cannot be created; the run must fail and name the
  // path.
  const std::string bad = runBinary("--encode E --sidetone-wav /nonexistent-dir/x.wav", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(bad.find("/nonexistent-dir/x.wav"), std::string::npos) << bad;
}

// The run with the text as an argument is the reference. The piped run must first give a beginning
// of that output and finally exactly the same.
TEST(Encode, StandardInputIsTheTextKeyedAsItComes) {
  int status = 0;
  const std::string whole = runBinary("--encode 'CQ DE'", status);
  ASSERT_EQ(status, 0) << whole;
  test::PipedRun tool(std::string(SKEDOLA_BINARY) + " --encode - 2>&1");
  tool.write("CQ");
  // The first marks are out while the writer is still there.
  EXPECT_TRUE(test::eventually([&] { return tool.output().size() >= 4 * 9; })) << tool.output();
  EXPECT_EQ(whole.substr(0, tool.output().size()), tool.output());
  tool.write("\nDE\n");
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.output(), whole) << "a line end is a blank, the one at the end the word space";
}

}  // namespace
}  // namespace skedola
