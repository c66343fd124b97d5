// Keying from the network over real UDP on the loopback: the whole station
// on the simulated machine, datagrams sent at given ticks (each handed over
// before the next tick runs), the keying recorded on the transmit port and
// the replies read back by the sending socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/Decode.h"
#include "core/StationState.h"
#include "platform/linux/UdpKeyingPort.h"
#include "support/Screen.h"
#include "support/StationRun.h"
#include "transmitter/Keying.h"
#include "transmitter/NetKeyer.h"

namespace skedola {
namespace {

namespace key = test::key;
constexpr double tickMs = 4369.0 * 1000.0 / 1193182.0;

class NetRun : public test::StationRun {
 public:
  explicit NetRun(NetKeyingSettings settings = {}) {
    std::string error;
    EXPECT_TRUE(port_.open("127.0.0.1", 0, error)) << error;
    configureNetKeying(&port_, settings);
    client_ = socket(AF_INET, SOCK_DGRAM, 0);
    server_.sin_family = AF_INET;
    server_.sin_port = htons(static_cast<std::uint16_t>(port_.boundPort()));
    inet_pton(AF_INET, "127.0.0.1", &server_.sin_addr);
    press(0, {key::Esc});  // the start-up help
    sim.timer.afterTick = [this](std::uint64_t t) {
      auto it = actions_.find(t);
      if (it != actions_.end())
        for (auto& f : it->second) f();
    };
  }
  ~NetRun() {
    configureNetKeying(nullptr, {});
    close(client_);
  }

  // `datagram` arrives after tick `tick`, and is taken before the next.
  void send(std::uint64_t tick, std::string datagram) {
    at(tick, [this, datagram] { sendNow(datagram); });
  }
  void sendNow(const std::string& datagram) {
    const std::uint64_t before = port_.delivered();
    sendto(client_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&server_),
           sizeof server_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (port_.delivered() == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    ASSERT_GT(port_.delivered(), before) << "the datagram was not taken";
  }
  void at(std::uint64_t tick, std::function<void()> f) { actions_[tick].push_back(std::move(f)); }

  // The replies that came back, waiting up to `waitMs` for the first.
  std::vector<std::string> replies(int waitMs = 200) {
    std::vector<std::string> out;
    pollfd p{client_, POLLIN, 0};
    while (poll(&p, 1, out.empty() ? waitMs : 0) > 0) {
      char buffer[512];
      const ssize_t n = recv(client_, buffer, sizeof buffer, 0);
      if (n < 0) break;
      out.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  std::vector<int> keying() { return test::keyingTicks(sim.serial.port(2).writes); }
  // The keying as the station's own receiver reads it.
  std::string decoded() {
    std::vector<KeyingInterval> intervals;
    bool mark = true;
    for (int ticks : keying()) {
      intervals.push_back({mark, ticks * tickMs});
      mark = !mark;
    }
    intervals.push_back({false, 2000});
    std::string text = decodeTimeline(intervals);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  UdpKeyingPort& port() { return port_; }

 private:
  UdpKeyingPort port_;
  int client_ = -1;
  sockaddr_in server_{};
  std::map<std::uint64_t, std::vector<std::function<void()>>> actions_;
};

bool transmitWindowOpen() { return test::rowText(2, 5, 75).find(" *** TRANSMIT *** ") != std::string::npos; }

TEST(NetKeying, TextInReceiveModeIsSentInTransmitModeWhichEndsWhenItIsKeyed) {
  NetRun run;
  run.send(20, "cq^\r\n");
  bool windowWhileSending = false;
  std::string echo;
  std::vector<std::string> early;
  run.at(60, [&] {
    windowWhileSending = transmitWindowOpen();
    echo = test::rowText(3, 6, 7);
    early = run.replies(0);
  });
  bool back = false;
  run.at(700, [&] { back = !transmitWindowOpen() && station().mode == OperatingMode::Receive; });
  run.run(710);
  // Keyed from the tick after it came: no wait for the foreground.
  EXPECT_EQ(test::firstKeyDown(run.sim.serial.port(2).writes), 21u);
  EXPECT_TRUE(windowWhileSending);
  EXPECT_EQ(echo, "CQ");
  EXPECT_TRUE(early.empty()) << "the reply waits until the text is keyed";
  EXPECT_TRUE(back) << "the station went back to receive mode by itself";
  EXPECT_EQ(run.replies(), (std::vector<std::string>{"cq\r\n"}));
  EXPECT_EQ(run.decoded(), "CQ");
}

TEST(NetKeying, SignsSpacesAndSpeedChangesOfNetworkText) {
  // Start-up counts: dot 14, dash 42, 12 up inside a character, 45 between
  // characters.
  struct Case {
    std::string text;
    std::vector<int> keying;
  };
  const Case cases[] = {
      {"e", {14}},
      {"ee", {14, 45, 14}},
      {"e@e\r\n", {14, 45, 14}},                    // what cannot be sent takes no time
      {"(", {42, 12, 14, 12, 42, 12, 42, 12, 14}},  // KN as one sign
      {"&", {14, 12, 42, 12, 14, 12, 14, 12, 14}},  // AS
      {"*", {14, 12, 42, 12, 14, 12, 42, 12, 14}},  // AR
      {"~ee", {14, 45 + 2 * 14, 14}},               // two dots more after the first
      {"e+e", {14, 46, 13}},                        // 23 wpm to 25: dot 13
      {"e-e", {14, 46, 16}},                        // to 21 wpm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NetRun run;
    run.send(20, c.text);
    run.run(900);
    EXPECT_EQ(run.keying(), c.keying);
  }
}

TEST(NetKeying, AbortReleasesTheKeyAtOnceUnlessWordModeHoldsTheText) {
  struct Case {
    std::vector<std::string> before;
    std::vector<int> keying;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      // Ten ticks into the dash of T: up in the same tick, the queue gone.
      {{}, {10}, {"break\r\n"}},
      // Word mode: the text goes out whole.
      {{"\x1b"
        "6"},
       {42, 45, 42},
       {"tt\r\n"}},
      // ESC 0 ends word mode.
      {{"\x1b"
        "6",
        "\x1b"
        "0"},
       {10},
       {"break\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.size());
    NetRun run;
    for (const std::string& d : c.before) run.send(15, d);
    run.send(20, "tt^");
    run.send(31,
             "\x1b"
             "4");
    bool idle = false;
    run.at(32, [&] { idle = station().txText.empty(); });
    run.run(600);
    EXPECT_EQ(run.keying(), c.keying);
    EXPECT_EQ(idle, c.keying.size() == 1);
    EXPECT_EQ(run.replies(), c.replies);
  }
}

TEST(NetKeying, RepliesAskedForWithEscH) {
  NetRun run;
  run.send(15,
           "\x1b"
           "hQSO 12");
  run.send(20, "e");
  run.send(200, "i");
  run.run(500);
  // Once, after the next text.
  EXPECT_EQ(run.replies(), (std::vector<std::string>{"hQSO 12\r\n"}));
}

TEST(NetKeying, TuneKeysForItsSecondsUntilAStopEndsIt) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::string>> datagrams;
    std::vector<int> keying;
  };
  const Case cases[] = {
      {{{20,
         "\x1b"
         "c1"}},
       {273}},
      // Keyed from tick 21: 99 ticks down when ended after tick 120.
      {{{20,
         "\x1b"
         "c1"},
        {120,
         "\x1b"
         "4"}},
       {99}},
      {{{20,
         "\x1b"
         "c1"},
        {120,
         "\x1b"
         "c0"}},
       {99}},
      // Queued text goes first; the tune follows it.
      {{{20, "e"},
        {21,
         "\x1b"
         "c1"}},
       {14, 45, 273}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keying.size());
    NetRun run;
    for (const auto& [tick, d] : c.datagrams) run.send(tick, d);
    run.run(900);
    EXPECT_EQ(run.keying(), c.keying);
  }
}

TEST(NetKeying, SpeedInWordsPerMinuteIsTheNearestStationSpeed) {
  struct Case {
    std::string wpm, field;
  };
  // 25 wpm: a 48 ms dot is 13 ticks, which 54 and 56 share; 56's dash is
  // nearer three dots. 4 wpm is slower than the slowest speed; at 60 wpm a
  // dot is 5 ticks, and of those speeds 132's dash of 16 is nearest.
  const Case cases[] = {{"25", "TX:  56/COM"}, {"4", "TX:  20/COM"}, {"60", "TX: 132/COM"}};
  for (const Case& c : cases) {
    NetRun run;
    run.send(20,
             "\x1b"
             "2" +
                 c.wpm);
    std::string field;
    run.at(40, [&] { field = test::rowText(24, 63, 73); });
    run.run(50);
    EXPECT_EQ(field, c.field) << c.wpm;
  }

  NetRun run;
  run.send(20,
           "\x1b"
           "225");
  run.send(50, "e");
  run.send(300,
           "\x1b"
           "0");  // back to the start-up counts
  run.send(310, "e");
  run.run(600);
  // 13 from tick 51; the next E from tick 311.
  EXPECT_EQ(run.keying(), (std::vector<int>{13, 311 - (51 + 13), 14}));
}

TEST(NetKeying, MalformedDatagramsChangeNothingAndAreCounted) {
  const std::string bad[] = {"\x1b",
                             "\x1b"
                             "261",
                             "\x1b"
                             "2x",
                             "\x1b"
                             "c11",
                             "\x1b"
                             "z",
                             "\x1b"
                             "751",
                             std::string(300, 'e')};
  NetRun run;
  const NetKeyingCounts before = netKeyingCounts();
  for (const std::string& d : bad) run.send(20, d);
  run.send(20, "");
  bool unchanged = false;
  run.at(100, [&] {
    unchanged =
        station().mode == OperatingMode::Receive && station().txSpeed == 70 && station().dotTicks == 14;
  });
  run.run(120);
  const NetKeyingCounts after = netKeyingCounts();
  EXPECT_EQ(after.taken - before.taken, std::size(bad) + 1);
  EXPECT_EQ(after.malformed - before.malformed, std::size(bad) + 1);
  EXPECT_TRUE(unchanged);
  EXPECT_TRUE(run.keying().empty());
  EXPECT_TRUE(run.replies(50).empty());
}

TEST(NetKeying, AKeyOfTheOperatorKeepsTransmitModeOpen) {
  NetRun run;
  run.send(20, "e");
  run.type(25, "i");
  bool open = false;
  run.at(400, [&] { open = transmitWindowOpen(); });
  run.run(410);
  EXPECT_TRUE(open);
  EXPECT_EQ(run.keying(), (std::vector<int>{14, 45, 14, 12, 14}));
}

TEST(NetKeying, ExitOnlyWhenAllowed) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    NetRun run(NetKeyingSettings{allowed});
    run.send(20,
             "\x1b"
             "5");
    EXPECT_EQ(run.run(200), allowed);
  }
}

TEST(NetKeying, ServerAddresses) {
  struct Case {
    std::string text, address;
    int port;
  };
  const Case good[] = {{"6789", "127.0.0.1", 6789},
                       {"localhost:1", "127.0.0.1", 1},
                       {"192.168.1.5:65535", "192.168.1.5", 65535}};
  for (const Case& c : good) {
    std::string address, error;
    int port = 0;
    EXPECT_TRUE(parseServerAddress(c.text, address, port, error)) << c.text << ": " << error;
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(port, c.port);
  }
  for (std::string bad : {"", "x", "0", "65536", "127.0.0.1:", ":80", "1.2.3:80", "host.example:80", "-1"}) {
    std::string address, error;
    int port = 0;
    EXPECT_FALSE(parseServerAddress(bad, address, port, error)) << bad;
    EXPECT_NE(error.find("--cw-server"), std::string::npos);
  }
}

}  // namespace
}  // namespace skedola
