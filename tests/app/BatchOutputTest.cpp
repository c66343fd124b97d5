// What the tools without a screen print, and how a failed write to standard
// output ends them.
#include <gtest/gtest.h>

#include <string>

#include "support/PtyModem.h"
#include "support/Shell.h"

namespace skedola {
namespace {

using test::run;

TEST(BatchOutputTest, AFailedWriteToStandardOutputIsAnErrorWithTheReason) {
  struct Case {
    std::string arguments;
    int status;
  };
  const std::string timeline = SKEDOLA_TEST_DATA "/receiver/cq-de-qz9qz.timeline";
  const Case cases[] = {
      {"--help", 2},
      {"--version", 2},
      {"--list-ports", 2},
      {"--encode 'CQ DE QZ9QZ'", 2},
      {"--decode " + timeline, 1},  // the status the manual gives a decode that could not write
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // --list-ports looks for the machine's ports: never let it open a console.
    test::PipedRun tool(test::consoleGuard() + " " + SKEDOLA_BINARY + " " + c.arguments + " 2>&1 >/dev/full");
    EXPECT_EQ(tool.wait(), c.status);
    EXPECT_EQ(tool.output(), "skedola: standard output: No space left on device\n");
  }
}

TEST(BatchOutputTest, ToolsWithoutASoundDeviceLoadNoSoundLibrary) {
  // The loader says which libraries it starts; a sound library started
  // reads its configuration and may open devices.
  const std::string timeline = SKEDOLA_TEST_DATA "/receiver/cq-de-qz9qz.timeline";
  const std::string runs[] = {"--decode " + timeline,
                              "--decode " + timeline + " --decoder adaptive",
                              "--encode 'CQ DE QZ9QZ'",
                              "--list-ports",
                              "--help",
                              "--version"};
  for (const std::string& arguments : runs) {
    SCOPED_TRACE(arguments);
    std::string out;
    run("(" + test::consoleGuard() + " env LD_DEBUG=libs " + SKEDOLA_BINARY + " " + arguments +
            " 2>&1 >/dev/null)",
        &out);
    EXPECT_NE(out.find("calling init"), std::string::npos) << "the loader said nothing:\n" << out;
    for (const char* library : {"libportaudio", "libasound", "libjack", "libpulse"})
      EXPECT_EQ(out.find(library), std::string::npos) << library << " was loaded:\n" << out;
  }
}

TEST(BatchOutputTest, VersionIsOneVersionAndSaysWhatTheScreensIs) {
  std::string out;
  ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --version", &out), 0);
  const std::string first = out.substr(0, out.find('\n'));
  EXPECT_EQ(first, "skedola " SKEDOLA_VERSION);
  EXPECT_NE(out.find("\"v 2.5\" of the start-up screen is the version of the station design"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace skedola
