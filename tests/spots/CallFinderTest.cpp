// The call finder on words and on whole transmissions, and the spot rules on
// runs of them: tables of what must and must not come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spots/CallFinder.h"
#include "spots/SpotFinder.h"
#include "spots/SpotLine.h"

namespace skedola {
namespace {

TEST(CallFinder, CallsOfTheItuFormAndWordsThatAreNone) {
  // A call may begin with a digit (3DA0RU) and carry a part before it, after it or both
  // (EA8/DL1ABC/P). QD5NNA is here because 5NN inside a longer word must not rule it out.
  const char* calls[] = {"DL1ABC",   "K1A",          "W1AW",      "OK1RR",     "9A1A",
                         "3DA0RU",   "4X4FR",        "2E0ABC",    "E73A",      "VK2XYZ",
                         "DL1ABC/P", "DL1ABC/M",     "G4XYZ/MM",  "OH2BH/QRP", "OK/DL1ABC",
                         "W1ABC/4",  "EA8/DL1ABC/P", "W1ABC/KH6", "QD5NNA"};
  for (const char* c : calls) EXPECT_TRUE(isCallSign(c)) << c;
  // The near misses mark the edges of the form: DL1 and DL12 have no letter after the digit,
  // DL1ABCDE has five, and a slash may not leave an empty part or be followed by four characters.
  // TU5NN and UR5NN are shaped like calls but are a word run into a report.
  const char* none[] = {"5NN",     "599",       "73",          "TEST",    "CQ",  "DE",       "TU",
                        "RST",     "UR",        "QTH",         "QRZ",     "QRP", "12345",    "1ABC",
                        "0A1B",    "TU5NN",     "UR5NN",       "DL1",     "ABC", "DL1ABCDE", "DL1ABC/",
                        "/DL1ABC", "DL1ABC//P", "DL1ABC/XYZQ", "A/B/C/D", "DL12"};
  for (const char* w : none) EXPECT_FALSE(isCallSign(w)) << w;
}

TEST(CallFinder, TheSendersCallAndWhetherItCalledCq) {
  struct Case {
    const char* text;
    std::vector<HeardCall> senders;
  };
  auto cq = [](const char* c) { return HeardCall{c, true}; };
  auto other = [](const char* c) { return HeardCall{c, false}; };
  // A call comes back once for each time it was sent, and in capitals even when the text is not
  // (ok1rr gives OK1RR). TEST marks a CQ whether it stands before the call or after it.
  const Case cases[] = {
      {"CQ CQ DE DL1ABC DL1ABC K", {cq("DL1ABC"), cq("DL1ABC")}},
      {"cq test ok1rr ok1rr", {cq("OK1RR"), cq("OK1RR")}},
      {"TEST DE 9A1A", {cq("9A1A")}},
      {"TU OK1RR TEST", {cq("OK1RR")}},
      {"CQ DX DE OK/DL1ABC/P K", {cq("OK/DL1ABC/P")}},
      {"DL1ABC DE OK1XYZ 5NN 14", {other("OK1XYZ")}},
      {"DL1XYZ DL1XYZ", {other("DL1XYZ"), other("DL1XYZ")}},
      {"DL1XYZ 5NN 14", {}},  // the other station's call in an exchange
      {"5NN 14 TU", {}},
      {"R TU 73", {}},
      {"CQ CQ DE", {}},
      {"CQ DL1ABC 5NN OK1XYZ", {cq("DL1ABC")}},  // the exchange ends the call for anyone
      {"CQ DX D QR7YWY K", {cq("QR7YWY")}},      // DE misread: a letter alone ends nothing
      {"DL1ABC OK1XYZ", {}},                     // two calls, neither after DE: unknown who sends
      {"", {}},
  };
  for (const Case& c : cases) {
    const std::vector<HeardCall> got = findSenders(c.text);
    // Ends the test on a wrong count, since the loop below indexes both lists by the size of
    // `got`.
    ASSERT_EQ(got.size(), c.senders.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].call, c.senders[i].call) << c.text;
      EXPECT_EQ(got[i].cq, c.senders[i].cq) << c.text;
    }
  }
}

TEST(CallFinder, OneCharacterApart) {
  // One character replaced, dropped, added at the end or put in the middle counts; no difference
  // does not, nor do two.
  EXPECT_TRUE(oneCharacterApart("DL1ABC", "DL1ABD"));
  EXPECT_TRUE(oneCharacterApart("DL1ABC", "DL1AB"));
  EXPECT_TRUE(oneCharacterApart("DL1ABC", "DL1ABCE"));
  EXPECT_TRUE(oneCharacterApart("DL1ABC", "DL1AXBC"));
  EXPECT_FALSE(oneCharacterApart("DL1ABC", "DL1ABC"));
  EXPECT_FALSE(oneCharacterApart("DL1ABC", "DL1AXY"));
  EXPECT_FALSE(oneCharacterApart("DL1ABC", "DL1A"));
}

// Transmissions in order, each with the spots it must give.
struct Step {
  std::uint32_t channel;
  double seconds, hz;
  const char* text;
  std::vector<std::string> spotted;
};

void runSteps(const char* name, const std::vector<Step>& steps) {
  // A fresh finder for each run, so that no run sees the calls of another, while the steps within
  // one build on each other.
  SpotFinder finder;
  for (const Step& s : steps) {
    std::vector<std::string> got;
    for (const Spot& spot : finder.take({s.channel, s.seconds, s.hz, 10, 25, s.text}))
      got.push_back(spot.call);
    EXPECT_EQ(got, s.spotted) << name << ": '" << s.text << "' at " << s.seconds << " s";
  }
}

TEST(SpotFinder, TheRulesOfSpotting) {
  runSteps("once needs a second",
           {{1, 0, 14025000, "CQ DL1ABC", {}}, {1, 30, 14025000, "CQ DL1ABC", {"DL1ABC"}}});
  runSteps("twice in one CQ", {{1, 0, 14025000, "CQ DE DL1ABC DL1ABC K", {"DL1ABC"}}});
  runSteps("not on two channels", {{1, 0, 14025000, "CQ DL1ABC", {}}, {2, 5, 14026000, "CQ DL1ABC", {}}});
  // The reading at 601 s comes too late to confirm the one at 0 s but counts as a first itself: at
  // 700 s it is only 99 s old, and the call is spotted.
  runSteps("not ten minutes apart", {{1, 0, 14025000, "CQ DL1ABC", {}},
                                     {1, 601, 14025000, "CQ DL1ABC", {}},
                                     {1, 700, 14025000, "CQ DL1ABC", {"DL1ABC"}}});
  runSteps("a misread of a call spotted",
           {{1, 0, 14025000, "CQ DL1ABC DL1ABC", {"DL1ABC"}},
            {1, 20, 14025000, "CQ DL1ABD DL1ABD", {}},
            {2, 20, 14027000, "CQ DL1ABD DL1ABD", {"DL1ABD"}}});  // on another channel it is a call
  // A misread read twice before the call is spotted (that spot cannot be
  // called back): the call itself is spotted once read more often.
  runSteps("a misread first, the call then read more",
           {{1, 0, 14025000, "CQ DL1ABC", {}},
            {1, 20, 14025000, "CQ DL1ABD DL1ABD", {"DL1ABD"}},
            {1, 40, 14025000, "CQ DL1ABC", {}},  // as often as the one spotted: a misread
            {1, 60, 14025000, "CQ DL1ABC", {"DL1ABC"}},
            {1, 80, 14025000, "CQ DL1ABD", {}}});
  // The silent readings do not prolong the ten minutes: 605 s is only 545 s after the one at 60 s,
  // yet the call is spotted again. The spot at 130 s does not hold it back, being 1 kHz away.
  runSteps("the same call again", {{1, 0, 14025000, "CQ DL1ABC DL1ABC", {"DL1ABC"}},
                                   {1, 60, 14025000, "CQ DL1ABC DL1ABC", {}},
                                   {3, 120, 14025400, "CQ DL1ABC DL1ABC", {}},            // within 0.5 kHz
                                   {4, 130, 14026000, "CQ DL1ABC DL1ABC", {"DL1ABC"}},    // moved on
                                   {1, 605, 14025000, "CQ DL1ABC DL1ABC", {"DL1ABC"}}});  // ten minutes on
  runSteps("an exchange is not the sender's call",
           {{1, 0, 14025000, "DL1XYZ 5NN 14", {}}, {1, 10, 14025000, "DL1XYZ 5NN 15", {}}});
}

TEST(SpotFinder, KeepsLittleWhateverItHears) {
  SpotFinder finder;
  std::string text = "CQ";
  for (int i = 0; i < 2000; ++i) text += " DL" + std::to_string(i % 10) + "A" + std::string(1, 'A' + i % 26);
  for (std::uint32_t ch = 0; ch < 50; ++ch) finder.take({ch, ch * 20.0, 14e6, 0, 20, text});
  // A limit and not an exact count: the transmissions span 0 to 980 s, so the earliest channels
  // may be dropped on the way.
  EXPECT_LE(finder.channelsHeld(), 50u);
  // Ten minutes later the old channels are forgotten.
  finder.take({999, 50 * 20.0 + 601, 14e6, 0, 20, "CQ DL1ABC"});
  // The newest of the 50 was heard at 980 s and this one comes at 1601 s, so only channel 999 is
  // left.
  EXPECT_EQ(finder.channelsHeld(), 1u);
}

TEST(SpotLine, TheColumnsOfAClusterSpot) {
  Spot spot{"OK1XYZ", 14025340, 12.4, 25.2, 0, true};
  // 1798848000 is a midnight UTC (20820 whole days), so what is added is the time of day; the line
  // drops the seconds.
  const std::int64_t t = 1798848000 + 12 * 3600 + 34 * 60 + 56;  // 12:34:56 UTC
  const std::string line = spotLine("DL1ABC", spot, t);
  EXPECT_EQ(line, "DX de DL1ABC-#:  14025.3  OK1XYZ       CW    12 dB  25 WPM  CQ        1234Z");
  // Positions count from 0; the frequency is set flush right, its last digit at 23.
  EXPECT_EQ(line.find("14025.3") + 7, 24u);
  EXPECT_EQ(line.find("OK1XYZ"), 26u);
  EXPECT_EQ(line.find("CW"), 39u);
  EXPECT_EQ(line.find("1234Z"), 70u);
  // Without a CQ its column stays blank. The call of 14 characters pushes CW from 39 to 41, and
  // the blanks before the time take up the shift.
  spot.cq = false;
  spot.snrDb = -3;
  spot.frequencyHz = 3525000;
  spot.call = "EA8/DL1ABC/QRP";  // longer than its column: a blank still follows
  EXPECT_EQ(spotLine("W1AW", spot, 59),
            "DX de W1AW-#:     3525.0  EA8/DL1ABC/QRP CW    -3 dB  25 WPM          0000Z");
}

TEST(SpotLine, TheSignalsRadioFrequencyFromTheDial) {
  DialReading dial{14025000, RigMode::Cw, true, true};
  EXPECT_DOUBLE_EQ(signalFrequencyHz(dial, 700, false), 14025700);
  dial.mode = RigMode::Usb;
  EXPECT_DOUBLE_EQ(signalFrequencyHz(dial, 700, false), 14025700);
  dial.mode = RigMode::CwReverse;
  EXPECT_DOUBLE_EQ(signalFrequencyHz(dial, 700, false), 14024300);
  dial.mode = RigMode::Lsb;
  EXPECT_DOUBLE_EQ(signalFrequencyHz(dial, 700, false), 14024300);
  // With the last argument true the offset is added with its own sign, even in Lsb: 14025000 -
  // 30000 = 13995000.
  EXPECT_DOUBLE_EQ(signalFrequencyHz(dial, -30000, true), 13995000);
  EXPECT_DOUBLE_EQ(signalFrequencyHz(DialReading{}, 700, false), 700);
}

}  // namespace
}  // namespace skedola
