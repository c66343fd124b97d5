// The replies of network keying as loggers expect them: the same datagrams
// to the station (the simulated machine, its port on the loopback) and, where
// it is installed, to cwdaemon from Debian on its null devices; every reply
// of both is the one the table gives. cwdaemon runs in real time, one daemon
// for each case, all at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/StationState.h"
#include "support/Screen.h"
#include "support/Shell.h"
#include "transmitter/NetRun.h"

namespace skedola {
namespace {

using test::NetRun;

const std::string esc = "\x1b";

struct Step {
  int waitMs;  // after the step before
  std::string datagram;
};
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> replies;
};

// Every case starts at 30 wpm, the sender's text keyed once before.
const Case cases[] = {
    {"ESC h replaced by the text's own", {{0, esc + "hfoo"}, {0, "ee^"}}, {"ee\r\n"}},
    {"ESC h after the next text", {{0, esc + "hfoo"}, {0, "ee"}}, {"hfoo\r\n"}},
    {"text after the caret dropped", {{0, "ee^ee"}}, {"ee\r\n"}},
    {"a lone caret with nothing keyed after it", {{0, "^"}}, {}},
    {"a lone caret answered by the next text", {{0, "^"}, {300, "e"}}, {"\r\n"}},
    {"the later caret replaces the earlier", {{0, "e^"}, {0, "t^"}}, {"t\r\n"}},
    {"caret after what cannot be sent", {{0, "#^"}, {300, "e"}}, {"#\r\n"}},
    {"ESC 4 breaks the text", {{0, "eeeeeeee^"}, {100, esc + "4"}}, {"break\r\n"}},
    {"ESC 4 with nothing queued: break after the next",
     {{0, esc + "hfoo"}, {100, esc + "4"}, {300, "e"}},
     {"break\r\n"}},
    {"ESC 4 with no reply asked", {{0, "eeeeeeee"}, {100, esc + "4"}}, {}},
    {"line end after the caret", {{0, "ee^\r\n"}}, {"ee\r\n"}},
    {"line end before the caret", {{0, "ee\r\n^"}}, {"ee\r\n\r\n"}},
    {"ESC h without its line end", {{0, esc + "hfoo\r\n"}, {0, "e"}}, {"hfoo\r\n"}},
    {"the later ESC h", {{0, esc + "hfoo"}, {0, esc + "hbar"}, {0, "e"}}, {"hbar\r\n"}},
    {"ESC h replaces a caret", {{0, "e^"}, {0, esc + "hfoo"}}, {"hfoo\r\n"}},
    {"ESC 0 forgets the reply", {{0, esc + "hfoo"}, {0, esc + "0"}, {0, "t"}}, {}},
    {"ESC c0 keeps it", {{0, esc + "hfoo"}, {0, esc + "c0"}, {0, "t"}}, {"hfoo\r\n"}},
    {"two carets", {{0, "e^^"}}, {"e\r\n"}},
    {"a caret first", {{0, "^e^"}, {300, "t"}}, {"\r\n"}},
    {"a caret in ESC h is text", {{0, esc + "hfo^o"}, {0, "t"}}, {"hfo^o\r\n"}},
    {"an empty ESC h", {{0, esc + "h"}, {0, "t"}}, {"h\r\n"}},
    {"a caret while text is keyed", {{0, "eeee^"}, {0, "^"}}, {"\r\n"}},
    {"a tune answers a caret", {{0, "^"}, {0, esc + "c1"}}, {"\r\n"}},
    {"a long datagram keys its start", {{0, esc + "hfoo"}, {0, "e" + std::string(300, '#')}}, {"hfoo\r\n"}},
    {"a long datagram's end is not read", {{0, esc + "hfoo"}, {0, std::string(256, '#') + "e"}}, {}},
};

constexpr double tickMs = test::tickMilliseconds;

// The station: the sender's text keyed once, then 30 wpm.
std::vector<std::string> stationReplies(const Case& c) {
  NetRun run;
  run.send(15, "e^");
  run.send(150, esc + "230");
  std::uint64_t tick = 160;
  for (const Step& s : c.steps) {
    tick += static_cast<std::uint64_t>(s.waitMs / tickMs);
    run.send(tick, s.datagram);
  }
  run.run(tick + static_cast<std::uint64_t>(2500 / tickMs));
  std::vector<std::string> replies = run.replies(0);
  EXPECT_FALSE(replies.empty());
  if (!replies.empty()) replies.erase(replies.begin());  // the first text's
  return replies;
}

TEST(NetReplies, AsTheTableGives) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stationReplies(c), c.replies);
  }
}

// Replies go only to a sender whose text went on air: a datagram with a
// forged sender cannot make the port answer someone else.
TEST(NetReplies, OnlyToASenderWhoseTextWasKeyed) {
  struct Fresh {
    std::vector<std::string> datagrams;
    std::vector<std::string> replies;
  };
  const Fresh fresh[] = {
      {{"^"}, {}},
      {{esc + "hfoo", esc + "c1"}, {}},
      {{"#^"}, {}},
      {{"^", "e"}, {"\r\n"}},
  };
  for (const Fresh& f : fresh) {
    SCOPED_TRACE(f.datagrams.front());
    NetRun run;
    for (const std::string& d : f.datagrams) run.send(15, d);
    run.run(600);
    EXPECT_EQ(run.replies(50), f.replies);
  }
}

struct Form {
  std::string argument;  // of ESC 2 for 10 wpm
  bool taken;
};
const Form forms[] = {{"10", true},    {" 10", true},   {"  10", true},        {"\t10", true},
                      {"+10", true},   {"010", true},   {"0010", true},        {"10\r\n", true},
                      {"10 ", false},  {"10x", false},  {"1 0", false},        {"-10", false},
                      {"x10", false},  {"", false},     {"3", false},          {"61", false},
                      {"+-10", false}, {"- 10", false}, {"99999999999", false}};

// A number may have blanks and a sign before it, nothing after it.
TEST(NetReplies, NumbersAsTheLoggersWriteThem) {
  for (const Form& f : forms) {
    SCOPED_TRACE("[" + f.argument + "]");
    NetRun run;
    run.send(15, esc + "260");
    run.send(16, esc + "2" + f.argument);
    int dot = 0;
    run.at(30, [&] { dot = station().dotTicks; });
    run.run(40);
    // 60 wpm is a dot of 5 ticks, 10 wpm one of about 33.
    EXPECT_EQ(dot > 20, f.taken) << dot;
  }
}

// cwdaemon on a port of its own, its devices null.
class Daemon {
 public:
  Daemon() {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    socklen_t size = sizeof a;
    bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &size);
    close(probe);
    server_ = a;
    // It takes ports above 1023 only; the ephemeral range is.
    daemon_ = std::make_unique<test::PipedRun>("exec cwdaemon -n -x n -d null -y n -p " +
                                               std::to_string(ntohs(a.sin_port)) + " > /dev/null 2>&1");
    client_ = socket(AF_INET, SOCK_DGRAM, 0);
  }
  ~Daemon() { close(client_); }

  void send(const std::string& d) {
    sendto(client_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  // The replies that come in the next `ms`.
  std::vector<std::string> collect(int ms) {
    std::vector<std::string> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) return out;
      pollfd p{client_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[512];
      const ssize_t n = recv(client_, buffer, sizeof buffer, 0);
      if (n >= 0) out.emplace_back(buffer, static_cast<std::size_t>(n));
    }
  }
  // True when a reply came within `ms`.
  bool collectOne(int ms) {
    pollfd p{client_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buffer[512];
    return recv(client_, buffer, sizeof buffer, 0) >= 0;
  }
  // Up once it answers; its first text keyed, as the station's is.
  bool ready() {
    for (int i = 0; i < 20; ++i) {
      send("e^");
      if (collect(300).empty()) continue;
      collect(500);  // an answer to an earlier try
      return true;
    }
    return false;
  }

 private:
  std::unique_ptr<test::PipedRun> daemon_;
  int client_ = -1;
  sockaddr_in server_{};
};

// A daemon that answers: a port found free may be taken again before the
// daemon binds it (so many start at once), so a few tries, each on a port
// of its own.
std::unique_ptr<Daemon> readyDaemon() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto d = std::make_unique<Daemon>();
    if (d->ready()) return d;
  }
  return nullptr;
}

std::vector<std::string> daemonReplies(const Case& c, bool& up) {
  const std::unique_ptr<Daemon> d = readyDaemon();
  up = d != nullptr;
  if (!up) return {};
  d->send(esc + "230");
  for (const Step& s : c.steps) {
    if (s.waitMs) std::this_thread::sleep_for(std::chrono::milliseconds(s.waitMs));
    d->send(s.datagram);
  }
  return d->collect(2500);
}

bool haveCwdaemon() { return test::run("command -v cwdaemon >/dev/null 2>&1") == 0; }

TEST(NetReplies, CwdaemonGivesTheSame) {
  if (!haveCwdaemon()) GTEST_SKIP() << "cwdaemon is not installed (scripts/setup.sh installs it)";
  constexpr std::size_t count = std::size(cases);
  std::vector<std::vector<std::string>> replies(count);
  std::vector<char> up(count, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      bool ok = false;
      replies[i] = daemonReplies(cases[i], ok);
      up[i] = ok;
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(up[i]) << "cwdaemon did not answer";
    EXPECT_EQ(replies[i], cases[i].replies);
  }
}

}  // namespace
}  // namespace skedola

namespace skedola {
namespace {

// cwdaemon reads the same numbers: at 10 wpm its reply to "eee^" takes
// about a second, at 60 wpm a fifth of one.
TEST(NetReplies, CwdaemonReadsTheSameNumbers) {
  if (!haveCwdaemon()) GTEST_SKIP() << "cwdaemon is not installed (scripts/setup.sh installs it)";
  constexpr std::size_t count = std::size(forms);
  std::vector<double> seconds(count, -1);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      const std::unique_ptr<Daemon> d = readyDaemon();
      if (!d) return;
      d->send(esc + "260");
      d->send(esc + "2" + forms[i].argument);
      const auto start = std::chrono::steady_clock::now();
      d->send("eee^");
      if (d->collectOne(3000))
        seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("[" + forms[i].argument + "]");
    ASSERT_GE(seconds[i], 0) << "cwdaemon did not answer";
    EXPECT_EQ(seconds[i] > 0.6, forms[i].taken) << seconds[i] << " s";
  }
}

}  // namespace
}  // namespace skedola
