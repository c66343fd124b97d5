// The spot server: one client's session on its own (login, bye, what a
// client sends, the queue of a slow one), then the Linux server on the
// loopback with real sockets: several clients, a stalled one, a flood,
// bytes that are not text, disconnects.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ClusterSession.h"
#include "platform/linux/TelnetSpotServer.h"

namespace skedola {
namespace {

// All the session has to send, taken at once.
std::string drain(ClusterSession& s) {
  std::string out;
  while (s.hasOutput()) {
    out += s.output();
    s.sent(s.output().size());
  }
  return out;
}

TEST(ClusterSession, AsksForTheCallThenSendsSpotsUntilBye) {
  struct Case {
    const char* name;
    std::string login;  // what the client sends for its call
    std::string call;   // "" when it is asked again
  };
  const Case cases[] = {
      {"plain", "ok1xyz\r\n", "OK1XYZ"},
      {"a newline alone", "OK1XYZ\n", "OK1XYZ"},
      {"telnet options first", std::string("\xff\xfd\x01\xff\xfa\x18\x01\xff\xf0OK1XYZ\r\n", 16), "OK1XYZ"},
      {"bytes not text in it", std::string("OK1\x01\x80XYZ\r\n"), "OK1XYZ"},
      {"a blank line", "\r\n", ""},
      {"no call at all", "!!!\r\n", ""},
      {"cut at 16", "ABCDEFGHIJKLMNOPQRSTUV\r\n", "ABCDEFGHIJKLMNOP"},
  };
  for (const Case& c : cases) {
    ClusterSession s("DL1ABC");
    s.publish("before the login");  // not for a client that has not logged in
    std::string out = drain(s);
    EXPECT_NE(out.find("Please enter your call:"), std::string::npos) << c.name;
    EXPECT_NE(out.find("login: "), std::string::npos) << c.name;
    s.receive(c.login, 0);
    out = drain(s);
    EXPECT_EQ(s.call(), c.call) << c.name;
    if (c.call.empty()) {
      EXPECT_NE(out.find("login: "), std::string::npos) << c.name << ": asked again";
      continue;
    }
    EXPECT_NE(out.find("Hello " + c.call), std::string::npos) << c.name;
    s.publish("DX de DL1ABC-#: 1");
    s.publish("DX de DL1ABC-#: 2");
    EXPECT_EQ(drain(s), "DX de DL1ABC-#: 1\r\nDX de DL1ABC-#: 2\r\n") << c.name;
    s.receive("sh/dx\r\nset/skimmer\r\n", 1);  // read, never run, never answered
    EXPECT_EQ(drain(s), "") << c.name;
    s.receive("QUIT\r\n", 1);
    EXPECT_TRUE(s.ending());
    EXPECT_EQ(drain(s), "73 de DL1ABC-#\r\n") << c.name;
    s.publish("after");
    EXPECT_FALSE(s.hasOutput());
  }
}

TEST(ClusterSession, ASlowClientLosesItsOldestSpotsAndIsToldHowMany) {
  ClusterSession::Limits limits;
  limits.queuedSpots = 10;
  ClusterSession s("DL1ABC", limits);
  s.receive("OK1XYZ\r\n", 0);
  drain(s);
  s.publish("first");
  s.sent(2);  // begun: it goes whole
  for (int i = 0; i < 30; ++i) s.publish("spot " + std::to_string(i));
  EXPECT_EQ(s.droppedSpots(), 21u);
  std::string out = drain(s);
  EXPECT_EQ(out.substr(0, 5), "rst\r\n");
  EXPECT_EQ(out.find("spot 21\r\n"), 5u) << out;  // the newest nine after the one begun
  s.publish("a");
  s.publish("b");
  s.close("the station closes");
  // The station closing sends what is queued first.
  EXPECT_EQ(drain(s),
            "a\r\nb\r\n73 de DL1ABC-#: the station closes; 21 spots dropped, the link too slow for them\r\n");
}

TEST(ClusterSession, LongLinesAndFloodsAreDroppedThenTheClientIsCut) {
  {
    ClusterSession s("DL1ABC");
    s.receive("OK1XYZ\r\n", 0);
    drain(s);
    s.receive(std::string(513, 'x') + "\r\n", 0);
    EXPECT_EQ(drain(s), "A line of more than 512 bytes is dropped.\r\n");
    s.receive(std::string(600, 'x') + "\r\nbye\r\n", 0);
    EXPECT_EQ(s.droppedLines(), 2u);
    EXPECT_TRUE(s.ending()) << "bye after long lines is still read";
  }
  {
    // 10,000 lines at once: a burst is read, the rest dropped, then cut.
    ClusterSession s("DL1ABC");
    s.receive("OK1XYZ\r\n", 0);
    drain(s);
    std::string flood;
    for (int i = 0; i < 10000; ++i) flood += "sh/dx " + std::to_string(i) + "\r\n";
    s.receive(flood, 0.5);
    EXPECT_TRUE(s.ending());
    EXPECT_NE(drain(s).find("73 de DL1ABC-#: cut: 200 lines dropped"), std::string::npos);
  }
  {
    // Lines at a steady rate under the limit are all read.
    ClusterSession s("DL1ABC");
    s.receive("OK1XYZ\r\n", 0);
    for (int i = 0; i < 2000; ++i) s.receive("sh/dx\r\n", i * 0.1);
    EXPECT_FALSE(s.ending());
    EXPECT_EQ(s.droppedLines(), 0u);
  }
  {
    // A megabyte with no line end is one long line, dropped; the client stays.
    ClusterSession s("DL1ABC");
    s.receive("OK1XYZ\r\n", 0);
    s.receive(std::string(1 << 20, '\x07'), 0);
    s.receive(std::string(1 << 20, 'x'), 0);
    s.receive("\r\n", 0);
    EXPECT_FALSE(s.ending());
    EXPECT_EQ(s.droppedLines(), 1u);
  }
}

// A telnet client on the loopback.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~Client() { closeNow(); }
  void closeNow() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads until `text` has come (true) or the server closed or 10 s passed.
  bool waitFor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until || !readSome(100)) return false;
    }
    return true;
  }
  // Reads until the server closes; false after 10 s.
  bool waitForClose() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (!readSome(100)) return closed;
    }
    return false;
  }
  std::string received;
  bool closed = false;

 private:
  bool readSome(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed = true;
      return false;
    }
    received.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
};

bool eventually(const std::function<bool()>& what) {
  for (int i = 0; i < 1000; ++i) {
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(TelnetSpotServer, SeveralClientsEachGetEverySpotAndAStalledOneHoldsUpNone) {
  ClusterSession::Limits limits;
  limits.queuedSpots = 200;  // more than the bursts the clients that read are sent
  TelnetSpotServer server("DL1ABC", limits);
  std::string error;
  ASSERT_TRUE(server.open("127.0.0.1", 0, error)) << error;
  server.start();
  Client a(server.boundPort()), b(server.boundPort()), stalled(server.boundPort());
  for (Client* c : {&a, &b, &stalled}) ASSERT_TRUE(c->waitFor("login: "));
  a.send("OK1XYZ\r\n");
  b.send("w1aw\n");
  stalled.send("G4XYZ\r\n");
  ASSERT_TRUE(a.waitFor("Hello OK1XYZ"));
  ASSERT_TRUE(b.waitFor("Hello W1AW"));
  ASSERT_TRUE(stalled.waitFor("Hello G4XYZ"));
  ASSERT_TRUE(eventually([&] { return server.clients() == 3; }));
  // The stalled client reads nothing more; long lines fill its socket's
  // buffers fast.
  const std::string padding(400, '.');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3000; ++i) {
    server.publish("DX de DL1ABC-#: " + std::to_string(i) + " " + padding);
    if (i % 100 == 99) {
      ASSERT_TRUE(a.waitFor(": " + std::to_string(i) + " "));
      ASSERT_TRUE(b.waitFor(": " + std::to_string(i) + " "));
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  a.send("bye\r\n");
  ASSERT_TRUE(a.waitForClose());
  EXPECT_NE(a.received.find("73 de DL1ABC-#\r\n"), std::string::npos);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_NE(b.received.find("DX de DL1ABC-#: " + std::to_string(i) + " "), std::string::npos) << i;
  }
  // The stalled client reads again: it gets the newest, after a gap.
  ASSERT_TRUE(stalled.waitFor("DX de DL1ABC-#: 2999 "))
      << stalled.received.size() << " " << stalled.closed
      << stalled.received.substr(stalled.received.size() > 300 ? stalled.received.size() - 300 : 0);
  int missing = 0;
  for (int i = 0; i < 3000; ++i) {
    missing += stalled.received.find("DX de DL1ABC-#: " + std::to_string(i) + " ") == std::string::npos;
  }
  EXPECT_GT(missing, 100);
  // Stopping tells the rest, the stalled one with what it lost.
  server.stop();
  ASSERT_TRUE(b.waitForClose());
  EXPECT_NE(b.received.find("73 de DL1ABC-#: the station closes\r\n"), std::string::npos);
  ASSERT_TRUE(stalled.waitForClose());
  EXPECT_NE(stalled.received.find("73 de DL1ABC-#: the station closes; " + std::to_string(missing) +
                                  " spots dropped, the link too slow for them\r\n"),
            std::string::npos);
}

TEST(TelnetSpotServer, FloodsNonTextAndDisconnectsLeaveTheOthersServed) {
  TelnetSpotServer server("DL1ABC");
  std::string error;
  ASSERT_TRUE(server.open("127.0.0.1", 0, error)) << error;
  server.start();
  Client good(server.boundPort());
  ASSERT_TRUE(good.waitFor("login: "));
  good.send("OK1XYZ\r\n");
  ASSERT_TRUE(good.waitFor("Hello OK1XYZ"));
  {
    Client flood(server.boundPort());
    ASSERT_TRUE(flood.waitFor("login: "));
    std::string lines = "G4XYZ\r\n";
    for (int i = 0; i < 10000; ++i) lines += "dx 14025 DL" + std::to_string(i) + "AA\r\n";
    flood.send(lines);
    ASSERT_TRUE(flood.waitForClose());
    EXPECT_NE(flood.received.find("cut: 200 lines dropped, too many or too long"), std::string::npos);
  }
  {
    Client noise(server.boundPort());
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>((i * 131 + 7) & 0xff);
    noise.send(bytes);
    noise.send("\r\nbye\r\n");
    ASSERT_TRUE(noise.waitForClose());
  }
  {
    Client gone(server.boundPort());  // logs in, then goes without a word
    ASSERT_TRUE(gone.waitFor("login: "));
    gone.send("W1AW\r\n");
    ASSERT_TRUE(gone.waitFor("Hello W1AW"));
    gone.closeNow();
  }
  Client late(server.boundPort());  // before any spot: it logs in silently
  ASSERT_TRUE(late.waitFor("login: "));
  ASSERT_TRUE(eventually([&] { return server.closedClients() == 3 && server.clients() == 2; }));
  server.publish("DX de DL1ABC-#: after them");
  ASSERT_TRUE(good.waitFor("DX de DL1ABC-#: after them\r\n"));
  EXPECT_EQ(late.received.find("after them"), std::string::npos) << "not logged in";
  EXPECT_EQ(good.received.find("dx 14025"), std::string::npos) << "nothing is echoed to the others";
}

}  // namespace
}  // namespace skedola
