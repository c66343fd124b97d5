// A real logger shows the spots: hamlib's dummy rig set to a frequency by
// the test, the station skimming a generated band file at its own pace with
// the dial read from the rig and its spot server on the loopback, and tlf,
// its cluster client pointed at the station's port, in tmux: the calls
// keyed appear in tlf's bandmap at their radio frequencies, and nothing else.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/sim/BandAudio.h"
#include "platform/sim/SkimBand.h"
#include "support/DummyRig.h"
#include "support/Loopback.h"
#include "support/Shell.h"

namespace skedola {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::shellQuote;

class Panes : public test::TmuxServer {
 public:
  Panes() : TmuxServer("spots") {}
  std::string pane(const std::string& session) {
    std::string out;
    tmux("capture-pane -p -t " + session, &out);
    return out;
  }
  // The calls of tlf's bandmap, each with its frequency as shown.
  std::map<std::string, std::string> bandmap() {
    std::map<std::string, std::string> calls;
    const std::string p = pane("tlf");
    const std::regex entry("(^|\\s)(1[0-9]{4}\\.[0-9])\\s+([A-Z0-9/]+)");
    for (std::sregex_iterator it(p.begin(), p.end(), entry), end; it != end; ++it) calls[(*it)[3]] = (*it)[2];
    return calls;
  }
};

TEST(SpotsLogger, TlfsBandmapShowsTheCallsKeyedAtTheirFrequencies) {
  if (!test::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (test::run("command -v tlf >/dev/null 2>&1") != 0) GTEST_SKIP() << "tlf is not installed";
  if (!test::DummyRig::available()) GTEST_SKIP() << "rigctld (libhamlib-utils) is not installed";
  Panes t;
  // Three stations calling, and one whose exchange names a call that is not
  // on the band. The file is fed through a pipe, its samples only once tlf
  // has logged in to the station, which reads them at their own pace.
  auto station = [](const char* call, double hz, double wpm, std::vector<std::string> overs) {
    BandStation s;
    s.call = call;
    s.frequencyHz = hz;
    s.wpm = wpm;
    s.snrDb = 12;
    s.startSeconds = 0.5;
    s.overs = std::move(overs);
    return s;
  };
  const std::vector<BandStation> band = {
      station("QA1BC", 600, 26, {"CQ DE QA1BC QA1BC K"}),
      station("QD2EF", 1100, 30, {"CQ TEST QD2EF QD2EF"}),
      station("QG3HI", 1600, 22, {"TEST QG3HI TEST QG3HI"}),
      station("QK4LM", 2100, 28, {"QX9YZ 5NN 14 QX9YZ 5NN 14"}),
  };
  BandSetup setup;
  setup.seconds = 12;
  const std::string bytes = wav16Bytes(renderBandAudio(band, setup), setup.sampleRate);
  const fs::path fifo = t.dir() / "band.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int feed = open(fifo.c_str(), O_RDWR);  // a writer already: the station's open does not wait
  ASSERT_GE(feed, 0);
  constexpr std::size_t header = 44;
  ASSERT_EQ(write(feed, bytes.data(), header), static_cast<ssize_t>(header));

  test::DummyRig rig;
  ASSERT_TRUE(rig.set("F 14020000"));
  ASSERT_TRUE(rig.set("M CW 500"));
  const int port = test::freeTcpPort();
  ASSERT_GT(port, 0);
  const fs::path logger = t.dir() / "tlf";
  fs::create_directories(logger / "rules");
  std::ofstream(logger / "logcfg.dat")
      << "CALL=QZ9QZ\nCONTEST=sktest\nLOGFILE=test.log\n"
      << "TELNETHOST=127.0.0.1\nTELNETPORT=" << port << "\nCLUSTERLOGIN=QZ9QZ\nBANDMAP\n";
  std::ofstream(logger / "rules" / "sktest") << "F1=CQ\n";

  t.start(80, 25,
          "cd " + shellQuote(t.dir().string()) +
              " && " SKEDOLA_BINARY " --skim band.wav --realtime --mycall DL1ABC --rig " + rig.address() +
              " --spots-telnet " + std::to_string(port) + " --spots-file spots.txt; echo EXIT=$?; sleep 600");
  ASSERT_TRUE(eventually([&] {
    return t.pane("station").find("spots for cluster clients") != std::string::npos;
  })) << t.pane("station");
  t.tmux("new-session -d -s tlf -x 80 -y 25 " +
         shellQuote("cd " + shellQuote(logger.string()) + " && TERM=xterm tlf; sleep 600"));
  ASSERT_TRUE(eventually([&] { return t.pane("tlf").find("Press any key") != std::string::npos; }))
      << t.pane("tlf");
  t.tmux("send-keys -t tlf Escape");
  ASSERT_TRUE(eventually([&] { return t.pane("tlf").find("== sktest ==") != std::string::npos; }))
      << t.pane("tlf");
  ASSERT_TRUE(eventually([&] {
    return t.pane("station").find("spot client QZ9QZ logged in from 127.0.0.1") != std::string::npos;
  })) << t.pane("station");
  std::thread feeding([&] {
    // Not waiting for ever on a station that has gone: a minute without
    // room in the pipe ends the feed.
    fcntl(feed, F_SETFL, O_NONBLOCK);
    std::size_t at = header;
    for (int idle = 0; at < bytes.size() && idle < 60;) {
      pollfd p{feed, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) {
        ++idle;
        continue;
      }
      const ssize_t n = write(feed, bytes.data() + at, bytes.size() - at);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
        idle = 0;
      }
    }
    close(feed);
  });

  const std::map<std::string, std::string> expected = {
      {"QA1BC", "14020.6"}, {"QD2EF", "14021.1"}, {"QG3HI", "14021.6"}};
  // The file lasts 12 s; a loaded machine gets more.
  bool all = false;
  for (int i = 0; i < 4 && !all; ++i) all = eventually([&] { return t.bandmap().size() >= expected.size(); });
  EXPECT_EQ(t.bandmap(), expected) << t.pane("tlf") << test::slurp(t.dir() / "spots.txt");
  feeding.join();
  ASSERT_TRUE(eventually([&] { return t.pane("station").find("EXIT=0") != std::string::npos; }))
      << t.pane("station");
  // Nothing else was spotted by the end of the file (tlf clears its bandmap
  // once the node has gone).
  std::set<std::string> spotted;
  const std::string lines = test::slurp(t.dir() / "spots.txt");
  const std::regex line("DX de DL1ABC-#: +[0-9.]+  ([A-Z0-9/]+) ");
  for (std::sregex_iterator it(lines.begin(), lines.end(), line), end; it != end; ++it)
    spotted.insert((*it)[1]);
  EXPECT_EQ(spotted, (std::set<std::string>{"QA1BC", "QD2EF", "QG3HI"})) << lines;
}

}  // namespace
}  // namespace skedola

namespace skedola {
namespace {

TEST(SpotsLive, TheLiveSkimmerOfTheDemoServesAndFilesItsSpots) {
  if (!test::haveTmux()) GTEST_SKIP() << "tmux is not installed";
  test::TmuxServer t("spotslive");
  const int port = test::freeTcpPort();
  ASSERT_GT(port, 0);
  t.start(
      80, 25,
      "cd " + shellQuote(t.dir().string()) +
          " && " SKEDOLA_BINARY
          " --demo --skim --mycall DL1ABC --dial-khz 7000 --spots-file spots.txt --spots-telnet 127.0.0.1:" +
          std::to_string(port) + "; echo EXIT=$?; sleep 600");
  ASSERT_TRUE(eventually([&] { return t.screen().find("*** HELP ***") != std::string::npos; })) << t.screen();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::send(fd, "OK1XYZ\r\n", 8, MSG_NOSIGNAL), 8);
  t.keys("Escape");  // the help: the band plays from here
  std::string received;
  const std::regex spot("DX de DL1ABC-#: +70[0-9]{2}\\.[0-9]  Q[A-Z0-9]+ +CW .*[0-9]{4}Z\r\n");
  // Several stations call CQ twice within the first half minute.
  for (int i = 0; i < 4 && !std::regex_search(received, spot); ++i) {
    eventually([&] {
      pollfd p{fd, POLLIN, 0};
      char buffer[4096];
      if (poll(&p, 1, 50) > 0) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
      }
      return std::regex_search(received, spot);
    });
  }
  EXPECT_TRUE(std::regex_search(received, spot)) << received;
  close(fd);
  const std::string filed = test::slurp(t.dir() / "spots.txt");
  std::smatch first;
  ASSERT_TRUE(std::regex_search(received, first, spot));
  EXPECT_NE(filed.find(first.str().substr(0, first.length() - 2) + "\n"), std::string::npos) << filed;
  EXPECT_NE(t.screen().find("SYNCHRO"), std::string::npos) << "the screen is the station's: " << t.screen();
  // The SKIMMER view marks the call spotted, at its radio frequency.
  const std::string call =
      std::regex_replace(first.str(), std::regex("^DX de DL1ABC-#: +[0-9.]+  ([A-Z0-9]+) .*\r\n$"), "$1");
  t.keys("M-s");
  EXPECT_TRUE(eventually([&] {
    return std::regex_search(t.screen(),
                             std::regex(" 70[0-9]{2}\\.[0-9] +-?[0-9]+ +[0-9]+  " + call + " *\\* "));
  })) << call
      << "\n"
      << t.screen();
  // Down to the signal of the call spotted, and C makes its call HIS CALL.
  int down = -1;
  ASSERT_TRUE(eventually([&] {
    const std::string screen = t.screen();
    const std::size_t header = screen.find("FREQ  SNR WPM  CALL");
    if (header == std::string::npos) return false;
    std::istringstream rows(screen.substr(screen.find('\n', header) + 1));
    std::string row;
    for (int i = 0; std::getline(rows, row); ++i) {
      if (row.find("  " + call + " ") != std::string::npos) {
        down = i;
        return true;
      }
    }
    return false;
  })) << t.screen();
  for (int i = 0; i < down; ++i) t.keys("Down");
  t.keys("c");
  t.keys("Escape");
  // The CORRESPONDENT box (rows 16..18) holds it.
  auto box = [&] {
    std::istringstream lines(t.screen());
    std::string line, out;
    for (int row = 1; std::getline(lines, line); ++row) {
      if (row >= 16 && row <= 18) out += line + "\n";
    }
    return out;
  };
  EXPECT_TRUE(eventually([&] { return box().find(" " + call + " ") != std::string::npos; })) << call << "\n"
                                                                                             << t.screen();
}

}  // namespace
}  // namespace skedola
