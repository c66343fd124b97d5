// The send dispatcher: what each character keys, macro expansion at the
// front of the queue, and the greeting by time of day.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transmitter/Dispatcher.h"
#include "transmitter/Keyer.h"
#include "transmitter/Keying.h"

namespace skedola {
namespace {

using test::KeyerMachine;

// The keying of a text with the start-up counts (dot 14, dash 42, up 12
// within a character, 45 between characters). It sets up a machine of its
// own: call it before the keyer under test is made, never beside it.
std::vector<int> keyingOf(std::string_view text) {
  KeyerMachine keyer;
  return keyer.send(text);
}

// The marks of one sent character as dots and dashes.
std::string marksOf(std::string_view text) {
  std::string out;
  const std::vector<int> k = keyingOf(text);
  for (std::size_t i = 0; i < k.size(); i += 2) out += k[i] == 14 ? '.' : (k[i] == 42 ? '-' : '?');
  return out;
}

TEST(Dispatcher, EverySendableCharacterKeysItsPatternWithElementGapsInside) {
  for (const auto& row : characterPatterns) {
    if (row.code == ' ' || row.code == '\x14') continue;
    SCOPED_TRACE(static_cast<int>(row.code));
    const std::vector<int> k = keyingOf(std::string(1, row.code));
    std::string marks;
    for (std::size_t i = 0; i < k.size(); ++i) {
      if (i % 2 == 0) {
        marks += k[i] == 14 ? '.' : '-';
      } else {
        EXPECT_EQ(k[i], 12) << "only element gaps inside one sign";
      }
    }
    EXPECT_EQ(marks, row.pattern);
  }
}

TEST(Dispatcher, SignsOfTheMorseCode) {
  // Spot checks of the table against the code itself.
  EXPECT_EQ(marksOf("Q"), "--.-");
  EXPECT_EQ(marksOf("0"), "-----");
  EXPECT_EQ(marksOf("?"), "..--..");
  EXPECT_EQ(marksOf("/"), "-..-.");
  EXPECT_EQ(marksOf("="), "-...-");
  EXPECT_EQ(marksOf(","), "--..--");
  EXPECT_EQ(marksOf("\x01"), ".-.-.");
  EXPECT_EQ(marksOf("\x09"), "...-.");
  EXPECT_EQ(marksOf("\x13"), "...-.-");
}

TEST(Dispatcher, CtrlTSendsTwoLettersWithALetterGapAndNoDrop) {
  // T, key up for the letter gap count + 2, then U.
  EXPECT_EQ(keyingOf("\x14"), (std::vector<int>{42, 44, 14, 12, 14, 12, 42}));
}

TEST(Dispatcher, GapsBetweenCharactersAndSpaces) {
  EXPECT_EQ(keyingOf("EE"), (std::vector<int>{14, 45, 14}));
  EXPECT_EQ(keyingOf("E E"), (std::vector<int>{14, 89, 14}));
  EXPECT_EQ(keyingOf("E  E"), (std::vector<int>{14, 133, 14}))
      << "two spaces add two letter gaps and two drops";
  EXPECT_EQ(keyingOf("E-E"), (std::vector<int>{14, 46, 14})) << "an unsendable character costs one tick";
}

TEST(Dispatcher, LowerCaseIsSentAsCapitalsAndOtherCharactersAreDropped) {
  EXPECT_EQ(keyingOf("paris"), keyingOf("PARIS"));
  KeyerMachine keyer;
  EXPECT_TRUE(keyer.send(":'()\"@!+\r\n\x02\x7f\x80\xff-").empty());
  EXPECT_TRUE(keyer.port().writes.empty());
}

TEST(Dispatcher, MacroKeysInsertTheirSlots) {
  EXPECT_EQ(keyingOf("%1"), keyingOf("599")) << "the RST slot holds 599 from start-up";
  EXPECT_EQ(keyingOf("%%0"), keyingOf("0")) << "the first % takes the second as its key";

  for (const char* text : {"%a", "%G", "%f", "%-"}) {
    KeyerMachine keyer;
    station().macros[11] = "EEE";
    EXPECT_TRUE(keyer.send(text).empty()) << text;
    EXPECT_TRUE(station().txText.empty());
  }

  // Each expansion takes a tick of its own, so a word space with a macro
  // behind it is one tick longer.
  std::vector<int> expected = keyingOf("DL1AB DE HANS E");
  KeyerMachine keyer;
  auto& s = station();
  s.macros[1] = "DL1AB";
  s.macros[3] = "HANS";
  s.macros[4] = "%0 DE %2";  // references expand when they reach the front
  s.macros[15] = "E";
  const std::vector<int> viaMacros = keyer.send("%3 %E");
  int widened = 0;
  for (std::size_t i = 1; i < expected.size(); i += 2) {
    if (expected[i] == 89 && i + 1 < viaMacros.size() && viaMacros[i] == 90) {
      ++expected[i];
      ++widened;
    }
  }
  EXPECT_EQ(widened, 2) << "before HANS and before E";
  EXPECT_EQ(viaMacros, expected);
}

TEST(Dispatcher, MacroExpansionIsCutAtTheQueueCapacity) {
  KeyerMachine keyer;
  auto& s = station();
  const std::string macro(45, 'M');
  s.macros[4] = macro;
  std::string rest;
  for (int i = 0; i < 248; ++i) rest += static_cast<char>('A' + i % 26);
  s.txText = "%3" + rest;
  ASSERT_EQ(s.txText.size(), 250u);
  sendTick();
  EXPECT_EQ(s.txText.size(), 255u);
  EXPECT_EQ(s.txText.view(), macro + rest.substr(0, 210)) << "the last 38 of the old queue are lost";
  EXPECT_EQ(s.elementStep, 0);
}

TEST(Dispatcher, ASelfReferencingMacroRepeatsUntilStopped) {
  KeyerMachine keyer;
  auto& s = station();
  s.macros[4] = "EE %3";
  s.txText = "%3";
  keyer.sim.advance(3000);
  EXPECT_FALSE(s.txText.empty());
  const std::vector<int> k = test::keyingTicks(keyer.port().writes);
  // EE, a word space, EE, ...: the pattern repeats.
  ASSERT_GE(k.size(), 11u);
  EXPECT_EQ(std::vector<int>(k.begin(), k.begin() + 8), (std::vector<int>{14, 45, 14, 90, 14, 45, 14, 90}));

  s.macros[4] = "%3";  // nothing but itself: the queue stands still, nothing keyed
  stopSending();
  keyer.port().writes.clear();
  s.txText = "%3";
  keyer.sim.advance(50);
  EXPECT_EQ(s.txText.view(), "%3");
  EXPECT_TRUE(keyer.port().writes.empty());
}

TEST(Dispatcher, APercentAtTheEndOfTheQueueWaitsForItsKey) {
  const std::vector<int> expected = keyingOf("599");
  KeyerMachine keyer;
  auto& s = station();
  s.txText = "%";
  keyer.sim.advance(20);
  EXPECT_EQ(s.txText.view(), "%");
  EXPECT_TRUE(keyer.port().writes.empty());
  EXPECT_EQ(keyer.send("%1"), expected);
}

TEST(Dispatcher, GreetingByTheMinuteOfTheDay) {
  struct Row {
    int hour, minute;
    const char* greeting;
  };
  constexpr Row rows[] = {{0, 0, "GE"},   {0, 1, "GM"},  {11, 59, "GM"}, {12, 0, "GA"},
                          {18, 59, "GA"}, {19, 0, "GE"}, {23, 59, "GE"}};
  for (const Row& row : rows) {
    KeyerMachine keyer;
    keyer.sim.clock.startSeconds = row.hour * 3600.0 + row.minute * 60.0 + 30.0;
    EXPECT_EQ(timeGreeting().view(), row.greeting) << row.hour << ":" << row.minute;
  }
  const std::vector<int> expected = keyingOf("GM");
  KeyerMachine keyer;
  keyer.sim.clock.startSeconds = 8 * 3600.0;
  EXPECT_EQ(keyer.send("%F"), expected);
}

}  // namespace
}  // namespace skedola
