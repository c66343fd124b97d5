/*
 * Runs LinuxFileSystem against real files in a temporary directory that the fixture makes for each
 * test and removes afterwards. The tests set up files, links and permissions directly, call the
 * class with bare names, then look at the disk again to see what changed. They cover finding by
 * extension, reading up to a limit with exact error texts, and writing that either replaces a file
 * completely or leaves the old one whole, through symbolic links too. A last test compares
 * LinuxClock with the C library's local time.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/LinuxFiles.h"

namespace skedola {
namespace {

namespace fs = std::filesystem;

class LinuxFilesTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place with a unique suffix, so it needs the writable buffer of a
  // std::string and not a literal.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "skedola-files-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  void TearDown() override {
    // Entries cannot be removed from a directory without write permission, which one of the tests
    // takes away for a while.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
  // the file closed before the test goes on.
  void put(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  // Opening follows symbolic links, so for a link this gives the target's text. A file that cannot
  // be opened reads as an empty string.
  std::string contents(const std::string& name) {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Lists directories and links as well as files, which is how a leftover temporary file would be
  // noticed. Sorted because directory order is unspecified.
  std::vector<std::string> entries() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir;
};

TEST_F(LinuxFilesTest, FindsOrdinaryFilesByExtensionWhateverTheCase) {
  put("CONTEST.BUF", "x");
  put("daily.buf", "x");
  put("Mixed.Buf", "x");
  put("notes.txt", "x");
  put("BUF", "x");                        // no extension at all
  put("averyverylongname.BUF", "x");      // longer than the station can keep
  fs::create_directory(dir / "OLD.BUF");  // a directory is not a file
  LinuxFileSystem files(dir.string());
  std::vector<std::string> found = files.findFiles("BUF");
  // findFiles is held to no particular order. The sort goes by byte value, so capitals come first
  // and "Mixed.Buf" stands before "daily.buf".
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"CONTEST.BUF", "Mixed.Buf", "daily.buf"}));
  EXPECT_TRUE(files.findFiles("MAC").empty());
  EXPECT_TRUE(files.fileExists("notes.txt"));
  EXPECT_FALSE(files.fileExists("OLD.BUF"));
  EXPECT_FALSE(files.fileExists("absent.cfg"));
}

TEST_F(LinuxFilesTest, ReadsAndRefusesWithReasons) {
  put("SKEDOLA.CFG", "RXPORT3\r\nTXPORT2\r\n");
  fs::create_directory(dir / "SUB");
  LinuxFileSystem files(dir.string());
  std::string text, error;
  ASSERT_TRUE(files.readFile("SKEDOLA.CFG", 1000, text, error)) << error;
  EXPECT_EQ(text, "RXPORT3\r\nTXPORT2\r\n");

  struct Case {
    const char* name;
    const char* error;
  };
  // Two kinds of refusal: the first two reasons are the system's own error texts, while an empty
  // name or one with a slash gets a message that quotes the name. SUB exists, so "SUB/x.cfg" is
  // turned down for its form and not as a missing file.
  for (auto [name, reason] : {Case{"absent.cfg", "No such file or directory"}, Case{"SUB", "Is a directory"},
                              Case{"SUB/x.cfg", "'SUB/x.cfg' is not a file name of the current directory"},
                              Case{"../x.cfg", "'../x.cfg' is not a file name of the current directory"},
                              Case{"", "'' is not a file name of the current directory"}}) {
    // Reset for each case to show that a failed read leaves the caller's text as it was.
    text = "unchanged";
    EXPECT_FALSE(files.readFile(name, 1000, text, error)) << name;
    EXPECT_EQ(error, reason) << name;
    EXPECT_EQ(text, "unchanged") << name;
  }
}

TEST_F(LinuxFilesTest, WritingReplacesTheWholeFileOrNothing) {
  put("SKEDOLA.CFG", "old contents\n");
  // Mode 0640, unlikely to be what a newly created file would get by default, so the later check
  // shows that the old file's mode is carried over to its replacement.
  fs::permissions(dir / "SKEDOLA.CFG",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  LinuxFileSystem files(dir.string());
  std::string error;
  ASSERT_TRUE(files.writeFile("SKEDOLA.CFG", "new\n", error)) << error;
  EXPECT_EQ(contents("SKEDOLA.CFG"), "new\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"SKEDOLA.CFG"}));  // no temporary file left
  EXPECT_EQ(fs::status(dir / "SKEDOLA.CFG").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  ASSERT_TRUE(files.writeFile("NEW.BUF", "text", error)) << error;
  EXPECT_EQ(contents("NEW.BUF"), "text");

  fs::create_directory(dir / "DIR.CFG");
  EXPECT_FALSE(files.writeFile("DIR.CFG", "x", error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_FALSE(files.writeFile("a/b", "x", error));
  EXPECT_TRUE(fs::is_directory(dir / "DIR.CFG"));

  {
    // A write that fails half-way (the file-size limit stands in for a full
    // disk, and holds for root too) leaves the old file whole.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again without privileges.
    rlimit small = old;
    small.rlim_cur = 4;
    // Going over the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
    // the write fail with an error that writeFile can report.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    bool written = files.writeFile("SKEDOLA.CFG", "far more than four bytes\n", error);
    // Limit and signal apply to the whole process, so both are put back before the checks, whose
    // output may itself be going to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "File too large");
    EXPECT_EQ(contents("SKEDOLA.CFG"), "new\n");
  }
  // Neither the successful writes nor the refused ones may leave a temporary file behind.
  EXPECT_EQ(entries(), (std::vector<std::string>{"DIR.CFG", "NEW.BUF", "SKEDOLA.CFG"}));

  if (geteuid() != 0) {  // root writes anywhere
    // The directory loses its write permission while SKEDOLA.CFG itself stays writable by its
    // owner. The refusal thus comes from replacing the file through its directory and not from
    // writing into it.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(files.writeFile("SKEDOLA.CFG", "lost?\n", error));
    EXPECT_EQ(error, "Permission denied");
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(contents("SKEDOLA.CFG"), "new\n");  // the old file is whole
  }
}

TEST_F(LinuxFilesTest, ReadingStopsAtTheLimit) {
  put("BIG.BUF", std::string(100000, 'x'));
  LinuxFileSystem files(dir.string());
  std::string text, error;
  // Reaching the limit is not an error: the call succeeds with the first 8193 bytes, one more than
  // 8192, so a second block has to be read and cut short.
  ASSERT_TRUE(files.readFile("BIG.BUF", 8193, text, error)) << error;
  EXPECT_EQ(text.size(), 8193u);  // across the 8 KB blocks it reads in
  // A limit above the file's size gives the whole file and no padding.
  ASSERT_TRUE(files.readFile("BIG.BUF", 1u << 20, text, error)) << error;
  EXPECT_EQ(text.size(), 100000u);
}

// A configuration file kept elsewhere (in a directory of its own, under
// version control) and linked here stays linked: the write replaces the
// target, atomically beside it, and leaves the link.
TEST_F(LinuxFilesTest, ALinkIsWrittenThroughToItsTarget) {
  fs::create_directories(dir / "kept" / "deeper");
  put("kept/deeper/station.cfg", "old\n");
  fs::permissions(dir / "kept/deeper/station.cfg", fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    const char* what;
    std::string link;    // SKEDOLA.CFG -> link
    std::string target;  // where the text must land, from dir
  };
  const std::vector<Case> cases = {
      {"relative", "kept/deeper/station.cfg", "kept/deeper/station.cfg"},
      {"absolute", (dir / "kept/deeper/station.cfg").string(), "kept/deeper/station.cfg"},
      {"a link to a link, relative to where each is", "kept/hop", "kept/deeper/station.cfg"},
      {"a link to a file not there yet creates it", "kept/new.cfg", "kept/new.cfg"},
  };
  // The link text is relative to kept/, where the link lies. Resolved from the test directory,
  // "deeper/station.cfg" would not exist, so each hop must start from its own link's directory.
  fs::create_symlink("deeper/station.cfg", dir / "kept/hop");
  LinuxFileSystem files(dir.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the link and not its target. In the first round there is nothing to remove, which
    // fs::remove reports by returning false, without throwing.
    fs::remove(dir / "SKEDOLA.CFG");
    fs::create_symlink(c.link, dir / "SKEDOLA.CFG");
    // The text differs for each case, so what an earlier case left in the shared target cannot
    // pass for this write.
    const std::string text = std::string("through ") + c.what + "\r\n";
    std::string error;
    ASSERT_TRUE(files.writeFile("SKEDOLA.CFG", text, error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "SKEDOLA.CFG"));
    // The link must keep its exact text; one rebuilt with a resolved path would still work but
    // fail here.
    EXPECT_EQ(fs::read_symlink(dir / "SKEDOLA.CFG"), c.link);
    EXPECT_EQ(contents(c.target), text);
    EXPECT_EQ(contents("SKEDOLA.CFG"), text);
  }
  // Three of the cases replaced this target, and its mode 0600 must have survived each time.
  EXPECT_EQ(fs::status(dir / "kept/deeper/station.cfg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Nothing left beside the link or any target.
  EXPECT_EQ(entries(), (std::vector<std::string>{"SKEDOLA.CFG", "kept"}));
  std::vector<std::string> kept;
  // The walk goes down into deeper/ but does not follow links to directories, which is its
  // default.
  for (auto& e : fs::recursive_directory_iterator(dir / "kept")) kept.push_back(e.path().filename().string());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"deeper", "hop", "new.cfg", "station.cfg"}));

  // A loop of links, and a link to a directory, are refused and left alone.
  fs::remove(dir / "SKEDOLA.CFG");
  // A link to itself never resolves, so the write must end with the system's error for such loops
  // and not keep following it.
  fs::create_symlink("SKEDOLA.CFG", dir / "SKEDOLA.CFG");
  std::string error;
  EXPECT_FALSE(files.writeFile("SKEDOLA.CFG", "x", error));
  EXPECT_EQ(error, "Too many levels of symbolic links");
  fs::remove(dir / "SKEDOLA.CFG");
  // The link resolves, but to a directory, which is refused just as a directory named directly is.
  fs::create_symlink("kept", dir / "SKEDOLA.CFG");
  EXPECT_FALSE(files.writeFile("SKEDOLA.CFG", "x", error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_TRUE(fs::is_symlink(dir / "SKEDOLA.CFG"));
}

TEST(LinuxClockTest, TimeOfDayIsTheLocalClock) {
  LinuxClock clock;
  TimeOfDay t = clock.getTimeOfDay();
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  EXPECT_GE(t.hour, 0);
  EXPECT_LT(t.hour, 24);
  EXPECT_LT(t.minute, 60);
  // The C library allows a second of 60 for a leap second, so the bound is 61.
  EXPECT_LT(t.second, 61);
  EXPECT_LT(t.hundredths, 100);
  // Within the same hour, barring a test run across an hour's end.
  if (local.tm_min != 59 && local.tm_min != 0) {
    EXPECT_EQ(t.hour, local.tm_hour);
  }
}

}  // namespace
}  // namespace skedola
