// A real logger keys through the station: tlf, set up for a network keyer
// at the station's port, sends its CQ message from F1; the demo station
// keys it on the simulated machine, and its --record-keying timeline decodes
// to the message. Both run in tmux, each in a session of one server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/Loopback.h"
#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;
using skedola::test::eventually;
using skedola::test::freeUdpPort;
using skedola::test::haveTmux;
using skedola::test::run;
using skedola::test::shellQuote;

bool haveTlf() { return run("command -v tlf >/dev/null 2>&1") == 0; }

class Loggers : public skedola::test::TmuxServer {
 public:
  Loggers() : TmuxServer("logger") {}
  std::string pane(const std::string& session) {
    std::string out;
    tmux("capture-pane -p -t " + session, &out);
    return out;
  }
  bool shows(const std::string& session, const std::string& text) {
    return eventually([&] { return pane(session).find(text) != std::string::npos; });
  }
  void keysTo(const std::string& session, const std::string& k) { tmux("send-keys -t " + session + " " + k); }
};

TEST(LoggerKeying, TlfSendsItsCqMessageThroughTheStation) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  if (!haveTlf()) GTEST_SKIP() << "tlf is not installed (scripts/setup.sh installs it)";
  const int port = freeUdpPort();
  ASSERT_GT(port, 0);
  const std::string message = "CQ TEST QZ9QZ";

  Loggers t;
  const fs::path logger = t.dir() / "tlf";
  fs::create_directories(logger / "rules");
  std::ofstream(logger / "logcfg.dat") << "CALL=QZ9QZ\nCONTEST=sktest\nLOGFILE=test.log\nNETKEYER\n"
                                       << "NETKEYERHOST=127.0.0.1\nNETKEYERPORT=" << port << "\nCWSPEED=24\n";
  // The contest's rules give the messages of the function keys.
  std::ofstream(logger / "rules" / "sktest") << "F1=" << message << "\n";

  t.start(80, 25,
          "cd " + shellQuote(t.dir().string()) +
              " && LC_ALL=C.UTF-8 " SKEDOLA_BINARY " --demo --cw-server 127.0.0.1:" + std::to_string(port) +
              " --record-keying keying.txt; echo EXIT=$?; sleep 600");
  ASSERT_TRUE(t.shows("station", "*** HELP ***")) << t.pane("station");
  t.keysTo("station", "Escape");
  ASSERT_TRUE(t.shows("station", "SYNCHRO")) << t.pane("station");

  t.tmux("new-session -d -s tlf -x 80 -y 25 " +
         shellQuote("cd " + shellQuote(logger.string()) + " && TERM=xterm tlf; sleep 600"));
  // Its start-up notes wait for a key (ESC, harmless on its main screen).
  ASSERT_TRUE(t.shows("tlf", "Press any key")) << t.pane("tlf");
  t.keysTo("tlf", "Escape");
  ASSERT_TRUE(t.shows("tlf", "== sktest ==")) << t.pane("tlf");
  t.keysTo("tlf", "F1");

  // The station opens its TRANSMIT window for the text, keys it and goes
  // back to receive mode by itself.
  ASSERT_TRUE(t.shows("station", message)) << t.pane("station");
  ASSERT_TRUE(eventually([&] { return t.pane("station").find("*** TRANSMIT ***") == std::string::npos; }))
      << t.pane("station");
  t.keysTo("station", "Escape");
  ASSERT_TRUE(t.shows("station", "really want to quit")) << t.pane("station");
  t.keysTo("station", "y");
  // The speed and pitch tlf set are settings of the station now: the exit
  // dialog offers to save them.
  ASSERT_TRUE(t.shows("station", "Save changes")) << t.pane("station");
  t.keysTo("station", "n");
  ASSERT_TRUE(t.shows("station", "EXIT=0")) << t.pane("station");

  std::string decoded;
  ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --decode " + shellQuote((t.dir() / "keying.txt").string()),
                &decoded),
            0);
  EXPECT_NE(decoded.find(message), std::string::npos) << decoded;
}

}  // namespace

namespace {

TEST(LoggerKeying, ABadServerOrPttOptionIsAnErrorBeforeAnythingRuns) {
  // A port another program holds.
  const int held = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  getsockname(held, reinterpret_cast<sockaddr*>(&a), &size);
  const std::string heldPort = std::to_string(ntohs(a.sin_port));

  struct Case {
    std::string arguments, message;
  };
  const Case cases[] = {
      {"--demo --cw-server 0", "--cw-server needs [ADDRESS:]PORT with a port from 1 to 65535, not '0'"},
      {"--demo --cw-server 127.0.0.1:", "--cw-server needs [ADDRESS:]PORT"},
      {"--demo --cw-server example.org:6789", "'example.org' is not an IPv4 address"},
      {"--demo --cw-server " + heldPort, "--cw-server 127.0.0.1:" + heldPort + ": Address already in use"},
      {"--demo --cw-server-allow-exit", "--cw-server-allow-exit goes with --cw-server only"},
      {"--decode x --cw-server 6789", "--cw-server goes with the station"},
      {"--demo --ptt dtr", "--ptt must be rts or off, not 'dtr'"},
      {"--demo --ptt-lead 20", "--ptt-lead and --ptt-tail go with --ptt rts"},
      {"--demo --ptt rts --ptt-tail 10001", "--ptt-tail must be a number of milliseconds from 0 to 10000"},
      {"--demo --ptt rts --ptt-lead -1", "--ptt-lead must be a number of milliseconds from 0 to 1000"},
      {"--encode E --ptt rts", "--ptt goes with the station"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " " + c.arguments + " < /dev/null", &out), 2) << c.arguments;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.arguments << ": " << out;
  }
  close(held);
}

}  // namespace
