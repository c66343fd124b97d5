// Network keying on the real serial path: the real binary with --cw-server
// on the loopback and four ptys (the modem shim logs every DTR change, see
// support/PtyModem.h), in tmux, datagrams from a socket of the test. What
// waits behind the exit dialog, the transmitter's time-out, the senders the
// port takes and the replies it gives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "support/Loopback.h"
#include "support/PtyModem.h"
#include "support/Shell.h"

namespace {

using skedola::test::eventually;
using skedola::test::freeUdpPort;
using skedola::test::haveTmux;
using skedola::test::PtyModem;
using skedola::test::shellQuote;
using skedola::test::slurp;

double monotonicNow() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

class NetStation : public skedola::test::TmuxServer {
 public:
  explicit NetStation(const std::string& options) : TmuxServer("net") {
    port_ = freeUdpPort();
    std::string command = skedola::test::modemEnvironment(dir()) + " " + SKEDOLA_BINARY +
                          " --cw-server 127.0.0.1:" + std::to_string(port_) + " " + options;
    for (int n = 1; n <= 4; ++n) {
      com[n] = std::make_unique<PtyModem>(dir());
      command += " --com" + std::to_string(n) + " " + com[n]->device();
    }
    std::ofstream(dir() / "run.sh") << "cd " << shellQuote(dir().string()) << "\n"
                                    << command << " 2> err.txt\n"
                                    << "echo \"EXIT=$?\"\nsleep 600\n";
    start(80, 25, "LC_ALL=C.UTF-8 sh " + (dir() / "run.sh").string());
    client_ = socket(AF_INET, SOCK_DGRAM, 0);
    server_.sin_family = AF_INET;
    server_.sin_port = htons(static_cast<std::uint16_t>(port_));
    inet_pton(AF_INET, "127.0.0.1", &server_.sin_addr);
  }
  ~NetStation() {
    close(client_);
    EXPECT_EQ(skedola::test::refusedOpens(dir()), "") << "a /dev/ttyS* device was opened";
  }

  bool shows(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  // Past the start-up help, in receive mode.
  bool ready() {
    if (!shows("*** HELP ***")) return false;
    keys("Escape");
    return shows("SYNCHRO: AUTO F");
  }
  bool exitDialog() {
    keys("Escape");
    return shows("Do you really want to quit ?");
  }
  void send(const std::string& datagram) {
    sendto(client_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&server_),
           sizeof server_);
  }
  // The reply that comes within `ms`, or empty.
  std::string reply(int ms) {
    pollfd p{client_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return {};
    char buffer[512];
    const ssize_t n = recv(client_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // Seconds of the key down after `since` (monotonic), in all.
  double keyedAfter(double since) {
    double total = 0, up = -1;
    for (const auto& c : com[2]->changes()) {
      if (c.seconds < since) continue;
      if (c.dtr && up < 0) up = c.seconds;
      if (!c.dtr && up >= 0) {
        total += c.seconds - up;
        up = -1;
      }
    }
    if (up >= 0) total += monotonicNow() - up;
    return total;
  }
  bool keyUp() { return !com[2]->dtr(); }
  std::string errors() { return slurp(dir() / "err.txt"); }
  void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  std::array<std::unique_ptr<PtyModem>, 5> com;

 private:
  int port_ = 0;
  int client_ = -1;
  sockaddr_in server_{};
};

// A tune or text that came while the exit dialog was up: keyed when it is
// answered only while it is fresh; dropped and told otherwise, so that no
// carrier goes out late.
TEST(NetKeyingLine, WhatWaitsBehindTheExitDialog) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  NetStation t("");
  ASSERT_TRUE(t.ready()) << t.screen();

  ASSERT_TRUE(t.exitDialog()) << t.screen();
  double since = monotonicNow();
  t.send(
      "\x1b"
      "c3");
  t.pause(1500);
  t.keys("n");
  ASSERT_TRUE(t.shows("Network tune dropped: it could not start within 0.5 s")) << t.screen();
  EXPECT_EQ(t.keyedAfter(since), 0) << "no carrier after the dialog";
  t.keys("Escape");

  ASSERT_TRUE(t.exitDialog()) << t.screen();
  since = monotonicNow();
  t.send("cq");
  t.pause(4000);
  t.keys("n");
  ASSERT_TRUE(t.shows("Network text dropped: it could not be keyed within 3 s")) << t.screen();
  EXPECT_EQ(t.keyedAfter(since), 0);
  t.keys("Escape");

  // Answered within a second: sent, and the station back in receive mode
  // by itself.
  ASSERT_TRUE(t.exitDialog()) << t.screen();
  since = monotonicNow();
  t.send("e");
  t.pause(1000);
  t.keys("n");
  ASSERT_TRUE(eventually([&] { return t.keyedAfter(since) > 0 && t.keyUp(); })) << t.screen();
  // The screen may show the window later than the line is keyed: past the
  // E's letter gap, it has closed again.
  t.pause(1000);
  ASSERT_TRUE(eventually([&] { return t.screen().find("*** TRANSMIT ***") == std::string::npos; }))
      << t.screen();
  EXPECT_EQ(t.screen().find("Message"), std::string::npos) << t.screen();

  ASSERT_TRUE(t.exitDialog()) << t.screen();
  t.keys("y");
  ASSERT_TRUE(t.shows("EXIT=0")) << t.screen();
  EXPECT_TRUE(t.keyUp());
}

// Two tunes of 3 s, the second 1.5 s into the first: under --tx-timeout 2
// the carrier ends 2 s after it began (4.5 s without), and the operator is
// told why.
TEST(NetKeyingLine, TheTransmitterTimesOut) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  NetStation t("--tx-timeout 2");
  ASSERT_TRUE(t.ready()) << t.screen();
  const double since = monotonicNow();
  t.send(
      "\x1b"
      "c3");
  ASSERT_TRUE(eventually([&] { return t.keyedAfter(since) > 0; }));
  t.pause(1500);
  t.send(
      "\x1b"
      "c3");
  ASSERT_TRUE(t.shows("Key let go: down 2 s, the time-out (--tx-timeout)")) << t.screen();
  EXPECT_TRUE(t.keyUp());
  t.pause(3500);
  const double keyed = t.keyedAfter(since);
  EXPECT_GT(keyed, 1.5);
  EXPECT_LT(keyed, 3.0) << "tunes one after another are counted together";
  t.keys("Escape");
  ASSERT_TRUE(t.exitDialog()) << t.screen();
  t.keys("y");
  ASSERT_TRUE(t.shows("EXIT=0")) << t.screen();
}

// Senders outside --cw-server-allow are dropped and counted; a reply goes
// only to a sender whose text was keyed.
TEST(NetKeyingLine, OnlyAllowedSendersAndRepliesOnlyAfterKeyedText) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  {
    NetStation t("--cw-server-allow 10.0.0.0/8");
    ASSERT_TRUE(t.ready()) << t.screen();
    const double since = monotonicNow();
    t.send("e^");
    EXPECT_EQ(t.reply(1000), "");
    EXPECT_EQ(t.keyedAfter(since), 0) << "the loopback is not in 10.0.0.0/8";
    ASSERT_TRUE(t.exitDialog()) << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.shows("EXIT=0")) << t.screen();
    EXPECT_NE(t.errors().find("skedola: --cw-server dropped 1 datagram(s) from senders not allowed"),
              std::string::npos)
        << t.errors();
  }
  {
    NetStation t("--cw-server-allow 127.0.0.0/8 --cw-server-allow 10.1.2.3");
    ASSERT_TRUE(t.ready()) << t.screen();
    t.send("^");
    EXPECT_EQ(t.reply(1000), "") << "no text of this sender was keyed";
    t.send("e^");
    EXPECT_EQ(t.reply(5000), "e\r\n");
    t.pause(500);  // the screen may follow late
    ASSERT_TRUE(eventually([&] { return t.screen().find("*** TRANSMIT ***") == std::string::npos; }));
    ASSERT_TRUE(t.exitDialog()) << t.screen();
    t.keys("y");
    ASSERT_TRUE(t.shows("EXIT=0")) << t.screen();
    EXPECT_EQ(t.errors(), "") << "nothing said on the loopback";
  }
}

// Beyond the loopback the station warns before it listens. (The address is
// one of the documentation's, on no interface here: the port is never open
// beyond the loopback in a test.)
TEST(NetKeyingLine, AnAddressBeyondTheLoopbackIsWarnedOf) {
  std::string out;
  EXPECT_EQ(skedola::test::run(std::string(SKEDOLA_BINARY) + " --demo --cw-server 192.0.2.1:6789 < /dev/null",
                               &out),
            2);
  EXPECT_NE(out.find("skedola: warning: --cw-server 192.0.2.1:6789 listens beyond this machine: whoever can "
                     "reach the port keys the transmitter (--cw-server-allow names who may)"),
            std::string::npos)
      << out;
  for (const std::string bad : {"10.0.0.0/33", "10.0.0.0/", "example.org", "10.0.0/8"}) {
    EXPECT_EQ(skedola::test::run(std::string(SKEDOLA_BINARY) + " --demo --cw-server 6789 --cw-server-allow " +
                                     shellQuote(bad) + " < /dev/null",
                                 &out),
              2)
        << bad;
    EXPECT_NE(out.find("--cw-server-allow"), std::string::npos) << out;
  }
  EXPECT_EQ(skedola::test::run(std::string(SKEDOLA_BINARY) + " --demo --cw-server-allow 10.0.0.1 < /dev/null",
                               &out),
            2);
  EXPECT_NE(out.find("--cw-server-allow goes with --cw-server only"), std::string::npos) << out;
  EXPECT_EQ(skedola::test::run(std::string(SKEDOLA_BINARY) + " --demo --tx-timeout 0 < /dev/null", &out), 2);
  EXPECT_NE(out.find("--tx-timeout must be a number of seconds from 1 to 600, not '0'"), std::string::npos)
      << out;
}

}  // namespace
