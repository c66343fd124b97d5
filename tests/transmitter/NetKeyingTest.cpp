// Keying from the network over real UDP on the loopback: the whole station
// on the simulated machine, datagrams sent at given ticks (each handed over
// before the next tick runs), the keying recorded on the transmit port and
// the replies read back by the sending socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "support/Screen.h"
#include "transmitter/NetKeyer.h"
#include "transmitter/NetRun.h"
#include "transmitter/Ptt.h"

namespace skedola {
namespace {

namespace key = test::key;
using test::NetRun;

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

TEST(NetKeying, PitchWeightingAndTheMessagesTakenButIgnored) {
  struct Case {
    std::string datagram;
    unsigned tone;  // of the E sent after it
    bool malformed;
  };
  const Case cases[] = {
      {"\x1b"
       "3800",
       800, false},
      {"\x1b"
       "30",
       0, false},  // silent; the key is keyed all the same
      // Weighting is taken, and the keyer's timing stays as it is.
      {"\x1b"
       "7-30",
       500, false},
      {"\x1b"
       "8/dev/ttyUSB0",
       500, false},
      {"\x1b"
       "b1",
       500, false},
      {"\x1b"
       "e14",
       500, false},
      {"\x1b"
       "fpulse",
       500, false},
      {"\x1b"
       "g50",
       500, false},
      {"\x1b"
       "3100",
       500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram);
    NetRun run;
    const NetKeyingCounts before = netKeyingCounts();
    run.send(15, c.datagram);
    run.send(20, "e");
    run.run(200);
    EXPECT_EQ(run.keying(), (std::vector<int>{14}));
    unsigned tone = 0;
    for (const auto& e : run.sim.speaker.events)
      if (e.hz != 0) tone = e.hz;
    EXPECT_EQ(tone, c.tone);
    EXPECT_EQ(netKeyingCounts().malformed - before.malformed, c.malformed ? 1u : 0u);
  }

  // ESC 0 gives back the pitch the station started with, not silence.
  NetRun run;
  run.send(10,
           "\x1b"
           "3800");
  run.send(15,
           "\x1b"
           "0");
  run.send(20, "e");
  run.run(200);
  unsigned tone = 0;
  for (const auto& e : run.sim.speaker.events)
    if (e.hz != 0) tone = e.hz;
  EXPECT_EQ(tone, 500u);
  EXPECT_EQ(settingsState().sideToneHz, 500u);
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
                             "\x1b"
                             "c" +
                                 std::string(254, '1')};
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
  struct Case {
    test::Key key;
    std::vector<int> keying;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      // Typed meanwhile: sent after the network's text.
      {test::key::plain('i'), {14, 45, 14, 12, 14}, {"e\r\n"}},
      // ESC stops the sending at once, as for typed text.
      {test::key::Esc, {4}, {"break\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keying.size());
    NetRun run;
    run.send(20, "e^");
    run.press(25, {c.key});
    bool open = false;
    run.at(400, [&] { open = transmitWindowOpen(); });
    run.run(410);
    EXPECT_TRUE(open) << "a second ESC leaves, as usual";
    EXPECT_EQ(run.keying(), c.keying);
    EXPECT_EQ(run.replies(), c.replies);
  }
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

bool onScreen(const std::string& text) { return test::screenText().find(text) != std::string::npos; }

constexpr std::uint64_t second = 273;  // ticks, near enough

// What the network asks for while the exit dialog is up waits for it: a
// tune no longer than half a second (then it is answered as ESC 4 is), text
// no longer than three; what waited longer is dropped and the operator told.
TEST(NetKeying, WhatWaitsBehindADialogIsKeyedOnlyWhileItIsFresh) {
  struct Case {
    std::string datagram;
    std::uint64_t answeredAfter;  // ticks the dialog stays up
    std::vector<int> keying;
    std::string notice;
    std::vector<std::string> replies;
  };
  const Case cases[] = {
      {"\x1b"
       "c1",
       100,
       {273},
       "",
       {"hx\r\n"}},
      {"\x1b"
       "c1",
       10 * second,
       {},
       "Network tune dropped: it could not start within 0.5 s",
       {"break\r\n"}},
      {"e", 2 * second, {14}, "", {"hx\r\n"}},
      {"e", 5 * second, {}, "Network text dropped: it could not be keyed within 3 s", {"break\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram + " " + std::to_string(c.answeredAfter));
    NetRun run;
    run.send(10, "t");  // the sender's text went on air once
    run.press(200, {key::Esc});
    run.send(210,
             "\x1b"
             "hx");
    run.send(211, c.datagram);
    const std::uint64_t answered = 211 + c.answeredAfter;
    run.press(answered, {test::key::plain('n')});
    bool told = false;
    run.at(answered + 300, [&] { told = !c.notice.empty() && onScreen(c.notice); });
    run.run(answered + 400);
    std::vector<int> keying = run.keying();
    keying.erase(keying.begin(), keying.begin() + std::min<std::ptrdiff_t>(2, std::ssize(keying)));  // the T
    EXPECT_EQ(keying, c.keying);
    EXPECT_EQ(told, !c.notice.empty()) << test::screenText();
    std::vector<std::string> replies = run.replies();
    EXPECT_EQ(replies, c.replies);
  }
}

// The same under the notice of a terminal too small, which hides the screen
// in receive mode: the tick cannot send while it is up.
TEST(NetKeying, WhatWaitsUnderTheTooSmallNoticeIsKeyedOnlyWhileItIsFresh) {
  struct Case {
    std::string datagram;
    std::uint64_t hiddenFor;
    std::vector<int> keying;
  };
  const Case cases[] = {
      {"\x1b"
       "c1",
       100,
       {273}},
      {"\x1b"
       "c1",
       2 * second,
       {}},
      {"e", 2 * second, {14}},
      {"e", 4 * second, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram + " " + std::to_string(c.hiddenFor));
    NetRun run;
    run.sim.input.scriptNotice(200, 200 + c.hiddenFor);
    run.send(210, c.datagram);
    run.run(200 + c.hiddenFor + 2 * second);
    EXPECT_EQ(run.keying(), c.keying);
  }
}

// The key is never held down longer than the time-out, tunes one after
// another counted together; PTT held with nothing keyed neither.
TEST(NetKeying, TheTransmitterTimesOut) {
  {
    NetRun run;
    run.send(20,
             "\x1b"
             "c10");
    run.send(20 + 9 * second,
             "\x1b"
             "c10");
    bool told = false;
    run.at(20 + 11 * second, [&] { told = onScreen("Key let go: down 10 s, the time-out (--tx-timeout)"); });
    run.run(20 + 22 * second);
    int down = 0;
    const std::vector<int> keying = run.keying();
    for (std::size_t i = 0; i < keying.size(); i += 2) down += keying[i];
    EXPECT_LE(down, 2731) << "10 s";
    EXPECT_GE(down, 2729);
    EXPECT_TRUE(told);
  }
  {
    // One tune of the longest: keyed whole, nothing told.
    NetRun run;
    run.send(20,
             "\x1b"
             "c10");
    run.run(20 + 12 * second);
    EXPECT_EQ(run.keying(), (std::vector<int>{2731}));
    EXPECT_FALSE(onScreen("Message"));
  }
  configureTxTimeout(2, 3);
  struct Defaults {
    ~Defaults() {
      configureTxTimeout(defaultKeyTimeout, defaultPttTimeout);
      configurePtt(false, 0, 0);
      usePttOnRts(false);
    }
  } defaults;
  {
    NetRun run;
    configurePtt(true, 0, 0);
    usePttOnRts(true);
    run.send(20,
             "\x1b"
             "c5");
    run.send(20 + 4 * second,
             "\x1b"
             "a1");
    std::string first, later;
    run.at(20 + 3 * second, [&] { first = test::screenText(); });
    run.press(20 + 3 * second + 1, {key::Esc});  // closes the message
    bool pttOn = false;
    run.at(20 + 6 * second, [&] { pttOn = pttIsOn(); });
    run.at(20 + 9 * second, [&] { later = test::screenText(); });
    run.run(20 + 10 * second);
    const std::vector<int> keying = run.keying();
    ASSERT_FALSE(keying.empty());
    EXPECT_EQ(keying[0], 546) << "2 s";
    EXPECT_NE(first.find("Key let go: down 2 s"), std::string::npos) << first;
    EXPECT_TRUE(pttOn) << "held, within its 3 s";
    EXPECT_NE(later.find("PTT let go: held 3 s with nothing keyed (--tx-timeout)"), std::string::npos)
        << later;
    EXPECT_FALSE(pttIsOn());
  }
}

// A datagram longer than a message keys what fits, and the operator hears
// of it once; so of a refused ESC 5.
TEST(NetKeying, ALongDatagramOrARefusedExitIsToldOnce) {
  const std::string longText = "e" + std::string(300, '#');
  NetRun run;
  const NetKeyingCounts before = netKeyingCounts();
  run.send(20, longText);
  run.send(25, longText);
  run.send(30,
           "\x1b"
           "5");
  run.send(31,
           "\x1b"
           "5");
  std::string first, second, third;
  run.at(200, [&] { first = test::screenText(); });
  run.press(210, {key::Esc});
  run.at(300, [&] { second = test::screenText(); });
  run.press(310, {key::Esc});
  run.at(400, [&] { third = test::screenText(); });
  EXPECT_FALSE(run.run(500)) << "the station goes on";
  EXPECT_EQ(netKeyingCounts().truncated - before.truncated, 2u);
  EXPECT_EQ(run.keying(), (std::vector<int>{14, 45, 14}));
  EXPECT_NE(first.find("Network message over 256 bytes: only its start was read"), std::string::npos)
      << first;
  EXPECT_NE(second.find("The network asked to end the station: refused (--cw-server-allow-exit)"),
            std::string::npos)
      << second;
  EXPECT_EQ(third.find("Message"), std::string::npos) << "each told once\n" << third;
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
