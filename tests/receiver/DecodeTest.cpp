// --decode: a timeline through the real station in simulated time, the
// decoded text on standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/Decode.h"
#include "platform/Pc.h"
#include "platform/sim/PracticeSignal.h"
#include "support/Shell.h"

namespace skedola {
namespace {

// exitCode is -1 when the tool did not exit by itself, for example when a signal ended it.
struct ToolRun {
  int exitCode;
  std::string out, err;
};

// A file that cannot be opened gives an empty string, not an error, so an expected empty output
// does not prove that the file was there.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shell sends the two output streams to separate temporary files, read back before they are
// removed. The process id in their names keeps test processes running at once apart; calls within
// one process reuse the names. The file name stands between single quotes, so it must not contain
// one.
ToolRun decodeFile(const std::string& file) {
  const std::string base = ::testing::TempDir() + "decode_" + std::to_string(::getpid());
  const std::string command =
      std::string(SKEDOLA_BINARY) + " --decode '" + file + "' >" + base + ".out 2>" + base + ".err";
  const int status = std::system(command.c_str());
  ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(base + ".out"), slurp(base + ".err")};
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return run;
}

TEST(DecodeTimelineTest, EverySignComesOutAsTheTextWindowShowsIt) {
  // Near the start-up speed, so that nothing is lost while it is found.
  for (double jitter : {0.0, 0.05}) {
    SCOPED_TRACE(jitter);
    KeyingStyle style;
    style.wpm = 25;
    style.jitter = jitter;
    style.seed = 3;
    // Some signs carry blanks of their own besides the word gap's: "=" and "-" one on both sides,
    // <AR> one in front. So two blanks follow "/", the gap's and the sign's own, and three stand
    // between "=" and "-".
    EXPECT_EQ(
        decodeTimeline(keyText("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 . , ? / = - "
                               "<AR> <SK> <KN> <BK> <AS> <SN>",
                               style)),
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 . , ? /  =   -   AR  SK  KN  BK  AS  \xFB");
  }
}

TEST(DecodeTimelineTest, TheLastCharacterIsClosedEvenWhenTheTimelineEndsOnAMark) {
  // At 25 wpm a dot is 48 ms and a dash 144, so 150 ms reads as a dash. No space follows it, so
  // the T has to come from ending the timeline.
  std::vector<KeyingInterval> dash{{true, 150}};
  EXPECT_EQ(decodeTimeline(dash), "T");
  EXPECT_EQ(decodeTimeline({}), "");
  // Silence alone: the empty start-up character, then one word blank.
  EXPECT_EQ(decodeTimeline({{false, 1000}}), " ");
  // Intervals of any length, even absurd ones: a long mark is a dash.
  EXPECT_EQ(decodeTimeline({{true, 150}, {false, 1e300}, {true, 1e300}, {false, 50}}), "T T");
}

// At 40 wpm the receiver must move away from its start-up speed. A speed left over from the first
// call could change how the second reads the first letters, so the two results are compared with
// each other, not with the keyed text.
TEST(DecodeTimelineTest, StartsFromTheStartUpStateEveryTimeAndPutsTheMachineBack) {
  SimMachine mine;
  mine.install();
  KeyingStyle style;
  style.wpm = 40;
  const auto fast = keyText("PARIS PARIS PARIS PARIS", style);
  const std::string first = decodeTimeline(fast);
  EXPECT_EQ(decodeTimeline(fast), first);
  EXPECT_EQ(machine().serial, &mine.serial);
}

// Bytes a few at a time, as a pipe may give them.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
  long read(char* buffer, std::size_t size, std::string&) override {
    // At the end of the text this is 0, which tells the reader that the input is over. pos_ does
    // not pass the text's size, so the subtraction cannot wrap.
    const std::size_t n = std::min({size, step_, text_.size() - pos_});
    text_.copy(buffer, n, pos_);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string text_;
  std::size_t step_, pos_ = 0;
};

TEST(IntervalReaderTest, ReadsLineByLineWhateverPiecesTheInputComesIn) {
  struct Case {
    std::string text;
    std::vector<KeyingInterval> intervals;
    const char* error;  // empty: none
  };
  // Far longer than the 4096 characters a line may have, yet skipped without an error because it
  // is a comment; the 5000 digits below are refused.
  const std::string longComment = "# " + std::string(100000, 'x') + "\n";
  const Case cases[] = {
      {"1 60\n0 60\r\n\n  # note\n\t1\t180.5  \n0 0",
       {{true, 60}, {false, 60}, {true, 180.5}, {false, 0}},
       ""},
      {longComment + "1 60\n", {{true, 60}}, ""},
      {"1 60\n" + std::string(5000, '1') + "\n", {{true, 60}}, "t:2: line longer than 4096 characters"},
      {"1 60\n0 60\n2 60\n1 60\n", {{true, 60}, {false, 60}}, "t:3: expected a level 0 or 1 first"},
      {"1 60\n1 6e1\n", {{true, 60}}, "t:2: expected a decimal number of milliseconds"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, c.text.size() + 1}) {
      SCOPED_TRACE(c.text.substr(0, 40) + " in pieces of " + std::to_string(step));
      TrickleSource source(c.text, step);
      IntervalReader reader(source, "t");
      std::vector<KeyingInterval> got;
      KeyingInterval interval;
      while (reader.next(interval)) got.push_back(interval);
      ASSERT_EQ(got.size(), c.intervals.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].mark, c.intervals[i].mark);
        EXPECT_EQ(got[i].milliseconds, c.intervals[i].milliseconds);
      }
      // The message may go on after the expected beginning. An empty expectation matches any
      // message here, so the next line checks that there is none.
      EXPECT_EQ(reader.error().substr(0, std::string(c.error).size()), c.error);
      EXPECT_EQ(reader.error().empty(), std::string(c.error).empty());
      EXPECT_FALSE(reader.next(interval)) << "nothing after the end or an error";
    }
  }
}

TEST(DecodeToolTest, PrintsTheDecodedTextAndALineEnd) {
  struct Case {
    const char* file;
    const char* out;
  };
  const Case cases[] = {
      {"cq-de-qz9qz.timeline", "CQ DE QZ9QZ  AR\n"},
      {"eight-dots.timeline", "\u2591\n"},  // the error sign, in UTF-8
      {"comments-only.timeline", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun run = decodeFile(std::string(SKEDOLA_TEST_DATA "/receiver/") + c.file);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
}

TEST(DecodeToolTest, AnInputThatIsNoTimelineIsAnErrorNamingIt) {
  struct Case {
    std::string file;
    const char* message;
  };
  const std::string data = SKEDOLA_TEST_DATA "/receiver/";
  const Case cases[] = {
      {data + "no-such.timeline", "no-such.timeline: No such file or directory"},
      {data + "malformed.timeline", "malformed.timeline:3: "},
      {data, "receiver/: Is a directory"},
      // A device without end, whose bytes never make a line.
      {"/dev/zero", "/dev/zero:1: line longer than 4096 characters"},
      // A file that opens but cannot be read.
      {"/proc/self/mem", "/proc/self/mem: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun run = decodeFile(c.file);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST(DecodeToolTest, StandardInputIsDecodedAsItComes) {
  // "E", then a space long enough to close it, while the writer is still there.
  test::PipedRun tool(std::string(SKEDOLA_BINARY) + " --decode - 2>&1");
  // 60 ms is the dot of 20 wpm and 420 ms is seven of them, a word gap, so the blank is due along
  // with the E.
  tool.write("1 60\n0 420\n");
  // Polled because the tool is a separate process; text it held back until the end would fail
  // here.
  EXPECT_TRUE(test::eventually([&] { return tool.output() == "E "; })) << "[" << tool.output() << "]";
  tool.write("1 180\n");
  EXPECT_EQ(tool.wait(), 0);
  EXPECT_EQ(tool.output(), "E T\n") << "the last character closed at the end of the input";
}

TEST(DecodeToolTest, ABadLineEndsTheRunAfterTheTextDecodedBeforeIt) {
  test::PipedRun tool(std::string(SKEDOLA_BINARY) + " --decode - 2>/dev/null");
  // If reading went on after the bad line, the good lines behind it would add another E to the
  // output.
  tool.write("1 60\n0 420\n1 180\n0 420\n1 x\n1 60\n0 420\n");
  EXPECT_EQ(tool.wait(), 2);
  EXPECT_EQ(tool.output(), "E T \n");
  // The order matters: standard error is joined to the pipe first, then standard output alone is
  // discarded. The other way round both would be lost.
  test::PipedRun errors(std::string(SKEDOLA_BINARY) + " --decode - 2>&1 >/dev/null");
  errors.write("1 60\n0 420\n1 x\n");
  EXPECT_EQ(errors.wait(), 2);
  EXPECT_EQ(errors.output(), "skedola: standard input:3: expected a decimal number of milliseconds\n");
}

}  // namespace
}  // namespace skedola
