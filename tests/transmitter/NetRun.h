// The whole station on the simulated machine with its network keying port
// on real UDP (the loopback): datagrams sent at given ticks, each taken
// before the next tick runs; the keying recorded on the transmit port and
// the replies read back by the sending socket.
#pragma once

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
#include "platform/linux/UdpKeyingPort.h"
#include "support/StationRun.h"
#include "transmitter/Keying.h"
#include "transmitter/NetKeyer.h"

namespace skedola::test {

constexpr double tickMilliseconds = 4369.0 * 1000.0 / 1193182.0;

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

  std::vector<int> keying() { return keyingTicks(sim.serial.port(2).writes); }
  // The keying as the station's own receiver reads it.
  std::string decoded() {
    std::vector<KeyingInterval> intervals;
    bool mark = true;
    for (int ticks : keying()) {
      intervals.push_back({mark, ticks * tickMilliseconds});
      mark = !mark;
    }
    intervals.push_back({false, 2000});
    std::string text = decodeTimeline(intervals);
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  UdpKeyingPort& port() { return port_; }
  // Sends from the client socket without waiting for the station.
  void sendAway(std::string_view datagram) {
    sendto(client_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&server_),
           sizeof server_);
  }

 private:
  UdpKeyingPort port_;
  int client_ = -1;
  sockaddr_in server_{};
  std::map<std::uint64_t, std::vector<std::function<void()>>> actions_;
};

}  // namespace skedola::test
