// Every example of the README and the manual page is run, so that none can
// drift from what the program does. An example is a block (a fenced block
// in README.md, a .nf/.fi block in doc/skedola.1) with a marker on the line
// just before it:
//
//   <!-- example: KIND ARGS -->        in README.md
//   .\" example: KIND ARGS             in doc/skedola.1
//
// Every block must have one, so a new example is run as soon as it is
// written. The kinds:
//
//   shell          "$ COMMAND" lines, each followed by the lines it prints
//                  (standard output and error; blanks at line ends are not
//                  compared, a document cannot show them); `skedola` is the
//                  program built here, run in an empty directory
//   timeline       a keying timeline whose first line is "# TEXT":
//                  `skedola --decode` prints TEXT
//   usage          the command-line summary: names every option --help
//                  names, and no other
//   config         a SKEDOLA.CFG: the station reads it and, asked to save,
//                  writes the same lines
//   buffer-file N="TEXT" ...   a buffer file that gives buffer N the TEXT
//   macro-file K="TEXT" ...    a macro file that gives macro K (3..E) the TEXT
//   not-run (REASON)           a block that is no example, and why
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/BufferMacroFiles.h"
#include "files/ConfigFile.h"
#include "station/Station.h"
#include "support/Shell.h"
#include "support/StationRun.h"

namespace skedola {
namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = fs::path(SKEDOLA_TEST_DATA).parent_path().parent_path();

struct Example {
  std::string where;  // file:line of the marker
  std::string kind, args;
  std::vector<std::string> lines;
};

std::vector<std::string> linesOf(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The few escapes the manual's examples use, as the reader sees them.
std::string unroff(std::string s) {
  static const std::pair<const char*, const char*> escapes[] = {
      {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""}, {"\\e", "\\"}};
  for (const auto& [from, to] : escapes)
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += std::strlen(to))
      s.replace(p, std::strlen(from), to);
  return s;
}

// The blocks of a document and their markers; a block without a marker is
// an example of kind "" (and fails).
std::vector<Example> examplesOf(const fs::path& file) {
  const bool manual = file.extension() == ".1";
  const std::regex marker(manual ? R"(^\.\\" example: ([a-z-]+) ?(.*)$)"
                                 : R"(^<!-- example: ([a-z-]+) ?(.*) -->$)");
  const std::vector<std::string> lines = linesOf(file);
  std::vector<Example> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool opens = manual ? lines[i] == ".nf" : lines[i].rfind("```", 0) == 0;
    if (!opens) continue;
    Example e;
    std::smatch m;
    const std::size_t at = i > 0 ? i - 1 : 0;
    e.where = file.filename().string() + ":" + std::to_string(at + 1);
    if (i > 0 && std::regex_match(lines[at], m, marker)) {
      e.kind = m[1];
      e.args = m[2];
    }
    for (++i; i < lines.size() && lines[i] != (manual ? ".fi" : "```"); ++i)
      e.lines.push_back(manual ? unroff(lines[i]) : lines[i]);
    out.push_back(e);
  }
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Each line with its trailing blanks taken off.
std::string withoutTrailingBlanks(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) out += rtrim(line) + "\n";
  return out;
}

// NAME="TEXT" pairs of a marker.
std::vector<std::pair<std::string, std::string>> namedTexts(const std::string& args) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::regex pair(R"(([0-9A-Z]+)="([^"]*)\")");
  for (std::sregex_iterator it(args.begin(), args.end(), pair), end; it != end; ++it)
    out.push_back({(*it)[1], (*it)[2]});
  return out;
}

std::set<std::string> optionsIn(const std::string& text) {
  std::set<std::string> out;
  const std::regex option(R"(--[a-z][a-z0-9-]*)");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) out.insert(it->str());
  return out;
}

std::string helpText() {
  std::string out;
  EXPECT_EQ(test::run(std::string(SKEDOLA_BINARY) + " --help", &out), 0);
  return out;
}

void runShell(const Example& e) {
  const fs::path dir = fs::temp_directory_path() / ("skedola-example-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = fs::path(SKEDOLA_BINARY).parent_path().string() + ":" + std::getenv("PATH");
  for (std::size_t i = 0; i < e.lines.size();) {
    ASSERT_EQ(e.lines[i].rfind("$ ", 0), 0u) << "a shell example starts each command with \"$ \"";
    const std::string command = e.lines[i].substr(2);
    std::string want;
    for (++i; i < e.lines.size() && e.lines[i].rfind("$ ", 0) != 0; ++i) want += rtrim(e.lines[i]) + "\n";
    std::string got;
    test::run("cd " + test::shellQuote(dir.string()) + " && PATH=" + test::shellQuote(path) +
                  " LC_ALL=C.UTF-8 " + "sh -c " + test::shellQuote(command),
              &got);
    EXPECT_EQ(withoutTrailingBlanks(got), want) << "$ " << command;
  }
  fs::remove_all(dir);
}

void runTimeline(const Example& e) {
  ASSERT_FALSE(e.lines.empty());
  ASSERT_EQ(e.lines[0].rfind("# ", 0), 0u) << "a timeline example names its text in its first line";
  test::PipedRun decode(std::string(SKEDOLA_BINARY) + " --decode - 2>&1");
  decode.write(joined(e.lines));
  EXPECT_EQ(decode.wait(), 0);
  EXPECT_EQ(decode.output(), e.lines[0].substr(2) + "\n");
}

void runUsage(const Example& e) { EXPECT_EQ(optionsIn(joined(e.lines)), optionsIn(helpText())); }

void runConfig(const Example& e) {
  test::StationRun station;
  station.sim.input.scriptKey(0, ' ');  // dismisses the start-up help
  startUp();
  applyConfigText(joined(e.lines));
  std::string written = configText();
  for (std::size_t p; (p = written.find("\r\n")) != std::string::npos;) written.replace(p, 2, "\n");
  EXPECT_EQ(written, joined(e.lines));
}

void runBufferFile(const Example& e) {
  const BufferFileContents file = parseBufferFile(joined(e.lines));
  const auto wanted = namedTexts(e.args);
  ASSERT_FALSE(wanted.empty()) << "name what the file gives: N=\"TEXT\"";
  for (const auto& [n, text] : wanted)
    EXPECT_EQ(file.buffers.at(std::stoul(n)).view(), text) << "buffer " << n;
}

void runMacroFile(const Example& e) {
  const MacroFileContents file = parseMacroFile(joined(e.lines));
  const auto wanted = namedTexts(e.args);
  ASSERT_FALSE(wanted.empty()) << "name what the file gives: K=\"TEXT\"";
  for (const auto& [key, text] : wanted) {
    ASSERT_EQ(key.size(), 1u);
    // The bar labels slots 4..15 as 3..E.
    const std::size_t slot = static_cast<std::size_t>(std::stoul(key, nullptr, 16)) + 1;
    EXPECT_EQ(file.macros.at(slot).view(), text) << "macro " << key;
  }
}

void runExample(const Example& e) {
  if (e.kind == "shell") return runShell(e);
  if (e.kind == "timeline") return runTimeline(e);
  if (e.kind == "usage") return runUsage(e);
  if (e.kind == "config") return runConfig(e);
  if (e.kind == "buffer-file") return runBufferFile(e);
  if (e.kind == "macro-file") return runMacroFile(e);
  if (e.kind == "not-run") {
    EXPECT_TRUE(std::regex_match(e.args, std::regex(R"(\(.+\))")))
        << "say why it is not run: not-run (REASON)";
    return;
  }
  ADD_FAILURE() << "a block without a known example marker (see the top of " << __FILE__ << "): [" << e.kind
                << "]";
}

TEST(DocExamplesTest, EveryExampleOfTheReadmeAndTheManualDoesWhatItShows) {
  for (const char* doc : {"README.md", "doc/skedola.1"}) {
    const std::vector<Example> examples = examplesOf(sourceDir / doc);
    std::set<std::string> kinds;
    for (const Example& e : examples) {
      SCOPED_TRACE(e.where + " (" + e.kind + ")");
      kinds.insert(e.kind);
      runExample(e);
    }
    // The reader of the documents must find their examples at all.
    EXPECT_TRUE(kinds.count("timeline") && kinds.count("shell")) << doc;
  }
}

TEST(DocExamplesTest, TheManualDescribesEveryOptionOfTheHelp) {
  std::ifstream in(sourceDir / "doc/skedola.1");
  std::stringstream manual;
  manual << in.rdbuf();
  const std::set<std::string> described = optionsIn(unroff(manual.str()));
  for (const std::string& option : optionsIn(helpText())) EXPECT_TRUE(described.count(option)) << option;
}

}  // namespace
}  // namespace skedola
