// Spots from --skim on small generated band files: the lines printed, the
// dial given by hand, the file they are appended to, the options refused;
// and the whole road live: the dummy rig set by the test, the file fed at
// its own pace, a telnet client of the spot server reading the spots.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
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
using test::run;

class SpotsBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("spots_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Two stations calling CQ, one answering, one in an exchange whose call
  // is another's; 12 s of 8000 Hz audio.
  std::string bandFile() {
    auto station = [](const char* call, double hz, double wpm, std::vector<std::string> overs) {
      BandStation s;
      s.call = call;
      s.frequencyHz = hz;
      s.wpm = wpm;
      s.snrDb = 15;
      s.overs = std::move(overs);
      return s;
    };
    const std::vector<BandStation> band = {
        station("QA1BC", 700, 25, {"CQ DE QA1BC QA1BC K"}),
        station("QD2EF", 1200, 28, {"CQ TEST QD2EF QD2EF"}),
        station("QG3HI", 1700, 24, {"QX9YZ 5NN 14 QX9YZ 5NN 14"}),
    };
    BandSetup setup;
    setup.seconds = 12;
    const std::string bytes = wav16Bytes(renderBandAudio(band, setup), setup.sampleRate);
    const fs::path p = dir_ / "band.wav";
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  fs::path dir_;
};

const std::string spotPattern =
    "DX de DL1ABC-#: +([0-9.]+)  (Q[A-Z0-9]+) +CW +-?[0-9]+ dB +[0-9]+ WPM  CQ +[0-9]{4}Z";

TEST_F(SpotsBatchTest, SpotLinesOfTheCallsCalledAtTheRadiosFrequency) {
  const std::string wav = bandFile();
  const std::string spotsFile = (dir_ / "spots.txt").string();
  std::string out;
  ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --skim " + wav + " --spots --mycall dl1abc --dial-khz 14020" +
                    " --spots-file " + spotsFile,
                &out),
            0)
      << out;
  std::smatch m;
  std::string rest = out;
  std::map<std::string, double> spotted;
  while (std::regex_search(rest, m, std::regex(spotPattern + "\n"))) {
    EXPECT_EQ(m.position(0), 0) << "only spot lines: " << out;
    spotted[m[2]] = std::stod(m[1]);
    rest = m.suffix();
  }
  EXPECT_EQ(rest, "") << out;
  ASSERT_EQ(spotted.size(), 2u) << out;  // QG3HI sent no call of its own, QX9YZ is not on the band
  EXPECT_NEAR(spotted["QA1BC"], 14020.7, 0.051) << out;
  EXPECT_NEAR(spotted["QD2EF"], 14021.2, 0.051) << out;
  EXPECT_EQ(test::slurp(spotsFile), out);
  // Appended, not written over.
  ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --skim " + wav + " --mycall DL1ABC --spots-file " +
                    spotsFile + " >/dev/null",
                &out),
            0);
  const std::string twice = test::slurp(spotsFile);
  EXPECT_EQ(std::count(twice.begin(), twice.end(), '\n'), 4);
  // Without --spots the transmissions are printed, at the radio's frequency.
  ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --skim " + wav + " --dial-khz 7000", &out), 0);
  EXPECT_TRUE(std::regex_search(out, std::regex("\t70007[0-9]{2}\t[0-9]+\t2[3-7]\tCQ DE QA1BC QA1BC K\n")))
      << out;
}

TEST_F(SpotsBatchTest, OptionsItRefuseAndWhy) {
  struct Case {
    std::string arguments;
    std::string says;
  };
  const Case cases[] = {
      {"--skim x.wav --spots",
       "spots need the spotter's call: give --mycall CALL (no spot server is started"},
      {"--skim x.wav --spots-telnet 7300", "spots need the spotter's call"},
      {"--skim x.wav --mycall DL1ABC --spots-telnet 70000", "--spots-telnet needs [ADDRESS:]PORT"},
      {"--skim x.wav --mycall DL1ABC --spots-telnet host.example:7300", "is not an IPv4 address"},
      {"--skim x.wav --dial-khz 14000 --rig 127.0.0.1:4532", "give the dial frequency once"},
      {"--skim x.wav --dial-khz -3", "--dial-khz must be the dial frequency in kHz"},
      {"--skim x.wav --rig 4532", "--rig needs HOST:PORT"},
      {"--decode x --spots", "go with --skim FILE only"},
      {"--demo --realtime", "go with --skim FILE only"},
      {"--demo --dial-khz 7000", "--dial-khz and --rig go with --skim (FILE, or live)"},
      {"--demo --skim --mycall DL1ABC --rig 4532", "--rig needs HOST:PORT"},
      // An address no interface has: warned before it is opened, then refused.
      {"--demo --skim --mycall DL1ABC --spots-telnet 192.0.2.1:7300",
       "skedola: warning: the spot server listens beyond this machine (192.0.2.1): anyone who reaches it can "
       "connect\nskedola: --spots-telnet 192.0.2.1:7300"},
      {"--skim x.wav --mycall DL1ABC --spots --json", "--spots prints spot lines, not --json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out;
    EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " " + c.arguments + " </dev/null 2>&1", &out), 2);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

TEST_F(SpotsBatchTest, ATelnetClientGetsTheSpotsAtTheRigsFrequencyAsTheFilePlays) {
  if (!test::DummyRig::available()) GTEST_SKIP() << "rigctld (libhamlib-utils) is not installed";
  const std::string wav = bandFile();
  test::DummyRig rig;
  ASSERT_TRUE(rig.set("F 7030000"));
  ASSERT_TRUE(rig.set("M CWR 500"));  // below the dial
  const int port = [] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return static_cast<int>(ntohs(a.sin_port));
  }();
  // The file comes on standard input: its header first, which starts the
  // server, the samples once the client has logged in.
  test::PipedRun station(std::string("exec ") + SKEDOLA_BINARY +
                         " --skim - --realtime --mycall DL1ABC --rig " + rig.address() + " --spots-telnet " +
                         std::to_string(port) + " >/dev/null 2>" + (dir_ / "stderr").string());
  const std::string bytes = test::slurp(wav);
  constexpr std::size_t header = 44;
  station.write(bytes.substr(0, header));
  int fd = -1;
  ASSERT_TRUE(test::eventually([&] { return (fd = test::connectLoopback(port)) >= 0; }));
  std::string received;
  auto readUntil = [&](const std::function<bool()>& done) {
    return test::eventually([&] {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) return true;  // closed
      }
      return done();
    });
  };
  ASSERT_TRUE(readUntil([&] { return received.find("login: ") != std::string::npos; })) << received;
  ASSERT_EQ(::send(fd, "OK1XYZ\r\n", 8, MSG_NOSIGNAL), 8);
  ASSERT_TRUE(readUntil([&] { return received.find("Hello OK1XYZ") != std::string::npos; })) << received;
  station.write(bytes.substr(header));  // at the samples' own pace
  station.closeInput();
  // The spots as they come, then the closing line when the input ends.
  ASSERT_TRUE(readUntil([&] { return received.find("73 de DL1ABC-#") != std::string::npos; })) << received;
  ::close(fd);
  EXPECT_EQ(station.wait(), 0);
  std::map<std::string, double> spotted;
  const std::regex line(spotPattern + "\r\n");
  for (std::sregex_iterator it(received.begin(), received.end(), line), end; it != end; ++it) {
    spotted[(*it)[2]] = std::stod((*it)[1]);
  }
  ASSERT_EQ(spotted.size(), 2u) << received;
  EXPECT_NEAR(spotted["QA1BC"], 7029.3, 0.051) << received;
  EXPECT_NEAR(spotted["QD2EF"], 7028.8, 0.051) << received;
  const std::string errors = test::slurp(dir_ / "stderr");
  EXPECT_NE(errors.find("rig " + rig.address() + ": 7030.000 kHz CW-R"), std::string::npos) << errors;
  EXPECT_NE(errors.find("spots for cluster clients on telnet 127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << errors;
}

}  // namespace
}  // namespace skedola
