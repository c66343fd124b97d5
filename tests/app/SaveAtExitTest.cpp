// Saving SKEDOLA.CFG at exit, on the real binary in tmux: a save that fails
// is told on screen and on standard error and ends with the file-error
// status; a configuration file that is a symbolic link is written through
// it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;
using skedola::test::eventually;
using skedola::test::haveTmux;
using skedola::test::run;
using skedola::test::shellQuote;
using skedola::test::slurp;

// The station started by `command` (a shell command line, in the directory
// `work` below the server's own; "STATION" stands for the binary), made to
// want a save and left through the exit dialog answering yes to both
// questions. Its standard error goes to the server's directory.
class SavingStation : public skedola::test::TmuxServer {
 public:
  explicit SavingStation(const std::string& prepare, const std::string& command = "STATION")
      : TmuxServer("save") {
    fs::create_directory(work());
    // Another user than root must be able to reach `work`.
    fs::permissions(dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    std::string station = command;
    station.replace(station.find("STATION"), 7, std::string(SKEDOLA_BINARY) + " --demo");
    std::ofstream(dir() / "run.sh") << "cd " << shellQuote(work().string()) << "\n"
                                    << prepare << "\n"
                                    << station << " 2>" << shellQuote((dir() / "stderr").string()) << "\n"
                                    << "echo \"EXIT=$?\"\n"
                                    << "sleep 600\n";
    start(80, 25, "LC_ALL=C.UTF-8 sh " + (dir() / "run.sh").string());
  }

  fs::path work() const { return dir() / "work"; }

  bool waitFor(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }

  // Alt-B with no buffer file only says so, but marks the choices changed.
  // Returns what the screen showed after the save was answered.
  std::string exitSaving() {
    if (!waitFor("*** HELP ***")) return "no help screen: " + screen();
    keys("Space");
    if (!waitFor("SYNCHRO")) return "no main screen: " + screen();
    keys("M-b");
    if (!waitFor("No buffer file available")) return "no message: " + screen();
    keys("Space");
    keys("Escape");
    if (!waitFor("Do you really want to quit ?")) return "no exit question: " + screen();
    keys("Y");
    if (!waitFor("Save changes to .CFG file")) return "no save question: " + screen();
    keys("Y");
    // A failed save waits for a key under its message; a good one is gone.
    eventually([&] {
      const std::string s = screen();
      return s.find("Cannot write") != std::string::npos || s.find("EXIT=") != std::string::npos;
    });
    const std::string shown = screen();
    if (shown.find("EXIT=") == std::string::npos) keys("Space");
    waitFor("EXIT=");
    return shown;
  }
  std::string after() { return screen(); }
  std::string stderrText() { return slurp(dir() / "stderr"); }
};

struct FailedSave {
  const char* what;
  std::string prepare;  // shell commands in the station's directory
  std::string command;  // how the station is started
  std::string reason;
  std::string skipUnless;  // a command that must succeed for the case to run
};

TEST(SaveAtExit, AFailedSaveIsToldAndEndsWithTheFileErrorStatus) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const bool root = geteuid() == 0;
  const std::vector<FailedSave> cases = {
      {"the name is a directory", "mkdir SKEDOLA.CFG", "STATION", "Is a directory", ""},
      // Root may write anywhere: the station runs as nobody then.
      {"the directory is not writable", root ? "" : "chmod a-w .",
       root ? "setpriv --reuid=65534 --regid=65534 --clear-groups STATION" : "STATION", "Permission denied",
       root ? "command -v setpriv" : ""},
      // A file system of one page, filled; in a namespace of its own so that
      // no privilege is needed and nothing stays mounted.
      {"the disk is full", "",
       "unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs . && cd \"$PWD\" && "
       "head -c 65536 /dev/zero > fill 2>/dev/null; exec STATION'",
       "No space left on device", "unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs /mnt'"},
  };
  for (const FailedSave& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.skipUnless.empty() && run(c.skipUnless) != 0) {
      std::printf("skipped: %s (not possible here)\n", c.what);
      continue;
    }
    SavingStation t(c.prepare, c.command);
    const std::string message = "Cannot write SKEDOLA.CFG: " + c.reason;
    const std::string shown = t.exitSaving();
    EXPECT_NE(shown.find(message), std::string::npos) << shown;
    const std::string after = t.after();
    EXPECT_NE(after.find("EXIT=2"), std::string::npos) << after;
    EXPECT_NE(after.find("73 de Vek - QZ9QZ!"), std::string::npos) << "the farewell still comes: " << after;
    EXPECT_NE(t.stderrText().find("skedola: " + message), std::string::npos) << t.stderrText();
    fs::permissions(t.work(), fs::perms::owner_all);  // so that it can be removed
  }
}

TEST(SaveAtExit, ALinkIsWrittenThroughToItsTarget) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  SavingStation t(
      "mkdir -p ../kept && printf 'RXPORT1\\r\\n' > ../kept/station.cfg && "
      "ln -s ../kept/station.cfg SKEDOLA.CFG");
  t.exitSaving();
  const std::string after = t.after();
  EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
  EXPECT_TRUE(fs::is_symlink(t.work() / "SKEDOLA.CFG"));
  EXPECT_EQ(fs::read_symlink(t.work() / "SKEDOLA.CFG"), "../kept/station.cfg");
  EXPECT_EQ(slurp(t.dir() / "kept" / "station.cfg"), "RXPORT1\r\nTXPORT2\r\nCTS\r\n");
  // No temporary file is left beside the link or the target.
  for (const fs::path& d : {t.work(), t.dir() / "kept"})
    for (const auto& e : fs::directory_iterator(d))
      EXPECT_TRUE(e.path().filename() == "SKEDOLA.CFG" || e.path().filename() == "station.cfg") << e.path();
  EXPECT_EQ(t.stderrText(), "");
}

}  // namespace
