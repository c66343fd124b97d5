// --decode: a timeline through the real station in simulated time, the
// decoded text on standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/Decode.h"
#include "platform/Pc.h"
#include "platform/sim/PracticeSignal.h"

namespace skedola {
namespace {

struct ToolRun {
  int exitCode;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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
    EXPECT_EQ(
        decodeTimeline(keyText("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 . , ? / = - "
                               "<AR> <SK> <KN> <BK> <AS> <SN>",
                               style)),
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 . , ? /  =   -   AR  SK  KN  BK  AS  \xFB");
  }
}

TEST(DecodeTimelineTest, TheLastCharacterIsClosedEvenWhenTheTimelineEndsOnAMark) {
  std::vector<KeyingInterval> dash{{true, 150}};
  EXPECT_EQ(decodeTimeline(dash), "T");
  EXPECT_EQ(decodeTimeline({}), "");
  // Silence alone: the empty start-up character, then one word blank.
  EXPECT_EQ(decodeTimeline({{false, 1000}}), " ");
  // Intervals of any length, even absurd ones: a long mark is a dash.
  EXPECT_EQ(decodeTimeline({{true, 150}, {false, 1e300}, {true, 1e300}, {false, 50}}), "T T");
}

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

TEST(DecodeToolTest, AMissingOrMalformedFileIsAnErrorNamingIt) {
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"no-such.timeline", "no-such.timeline: No such file or directory"},
      {"malformed.timeline", "malformed.timeline:3: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ToolRun run = decodeFile(std::string(SKEDOLA_TEST_DATA "/receiver/") + c.file);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace skedola
