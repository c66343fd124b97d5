// Reading the messages of the network keying protocol, and network text as
// it goes into the transmit queue.
#include <gtest/gtest.h>

#include <string>

#include "transmitter/KeyingProtocol.h"

namespace skedola {
namespace {

using C = KeyingCommand;

TEST(KeyingProtocol, EachMessageIsReadWithItsValue) {
  struct Case {
    std::string datagram;
    C command;
    int value;
    std::string text;
    bool echo;
  };
  const Case cases[] = {
      {"cq test", C::Text, 0, "cq test", false},
      {"cq test\r\n", C::Text, 0, "cq test", false},  // loggers end lines
      {"tu^", C::Text, 0, "tu", true},
      {"tu^\r\n", C::Text, 0, "tu", true},
      {"a^b", C::Text, 0, "a", true},  // the first caret asks; what follows it goes
      {"a\r\n^", C::Text, 0, "a\r\n", true},
      {"^", C::Text, 0, "", true},
      {"\r\n", C::Text, 0, "", false},
      {"\x1b"
       "0",
       C::Reset, 0, "", false},
      {"\x1b"
       "225",
       C::Speed, 25, "", false},
      {"\x1b"
       "24",
       C::Speed, 4, "", false},
      {"\x1b"
       "260\r\n",
       C::Speed, 60, "", false},
      {"\x1b"
       "2 30",
       C::Speed, 30, "", false},  // blanks and a sign may lead a number
      {"\x1b"
       "2+030",
       C::Speed, 30, "", false},
      {"\x1b"
       "30",
       C::Tone, 0, "", false},
      {"\x1b"
       "3800",
       C::Tone, 800, "", false},
      {"\x1b"
       "4",
       C::Abort, 0, "", false},
      {"\x1b"
       "5",
       C::Exit, 0, "", false},
      {"\x1b"
       "6",
       C::WordMode, 0, "", false},
      {"\x1b"
       "7-50",
       C::Weighting, -50, "", false},
      {"\x1b"
       "750",
       C::Weighting, 50, "", false},
      {"\x1b"
       "a1",
       C::Ptt, 1, "", false},
      {"\x1b"
       "a0",
       C::Ptt, 0, "", false},
      {"\x1b"
       "c10",
       C::Tune, 10, "", false},
      {"\x1b"
       "c0",
       C::Tune, 0, "", false},
      {"\x1b"
       "d50",
       C::PttLead, 50, "", false},
      {"\x1b"
       "hQSO 1",
       C::ReplyNext, 0, "QSO 1", false},
      {"\x1b"
       "h",
       C::ReplyNext, 0, "", false},
      {"\x1b"
       "8/dev/ttyUSB0",
       C::Ignored, 0, "", false},
      {"\x1b"
       "b1",
       C::Ignored, 0, "", false},
      {"\x1b"
       "e14",
       C::Ignored, 0, "", false},
      {"\x1b"
       "fa",
       C::Ignored, 0, "", false},
      {"\x1b"
       "g50",
       C::Ignored, 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram);
    const KeyingMessage m = parseKeyingMessage(c.datagram);
    EXPECT_EQ(m.command, c.command);
    EXPECT_EQ(m.value, c.value);
    EXPECT_EQ(std::string(m.text), c.text);
    EXPECT_EQ(m.echo, c.echo);
  }
}

TEST(KeyingProtocol, MalformedAndOutOfRangeMessagesAreRefused) {
  const std::string cases[] = {
      "",
      "\x1b",
      "\x1b"
      "2",
      "\x1b"
      "23",  // below 4 wpm
      "\x1b"
      "261",  // above 60
      "\x1b"
      "225 ",  // nothing after a number
      "\x1b"
      "225x",
      "\x1b"
      "2-25",  // a sign only where the range has one
      "\x1b"
      "2999999999",  // no overflow into range
      "\x1b"
      "32001",
      "\x1b"
      "3199",  // the side tone's own range, or none
      "\x1b"
      "04",  // codes without a value take none
      "\x1b"
      "4x",
      "\x1b"
      "7-51",
      "\x1b"
      "751",
      "\x1b"
      "7--1",
      "\x1b"
      "a2",
      "\x1b"
      "c11",
      "\x1b"
      "c-1",
      "\x1b"
      "d51",
      "\x1b"
      "1",
      "\x1b"
      "z",
      "\x1b\x1b",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(parseKeyingMessage(c).command, C::Malformed);
  }
}

TEST(KeyingProtocol, OfALongerDatagramOnlyTheStartIsRead) {
  const KeyingMessage whole = parseKeyingMessage(std::string(256, 'e'));
  EXPECT_EQ(whole.text.size(), 256u);
  EXPECT_FALSE(whole.truncated);
  const std::string longer = std::string(256, 'e') + "t^";
  const KeyingMessage cut = parseKeyingMessage(longer);
  EXPECT_EQ(cut.command, C::Text);
  EXPECT_EQ(cut.text, std::string(256, 'e'));
  EXPECT_FALSE(cut.echo) << "the caret was beyond the end";
  EXPECT_TRUE(cut.truncated);
  const std::string longEscape =
      "\x1b"
      "h" +
      std::string(300, 'x');
  const KeyingMessage escape = parseKeyingMessage(longEscape);
  EXPECT_EQ(escape.command, C::ReplyNext);
  EXPECT_EQ(escape.text.size(), 254u);
  EXPECT_TRUE(escape.truncated);
}

std::string queued(std::string_view text) {
  std::string bytes;
  const QueueText q = queueTextOf(text);
  for (std::size_t i = 0; i < q.count; ++i) bytes += q.units[i].view();
  return bytes;
}

std::string shown(std::string_view text) {
  std::string out;
  const QueueText q = queueTextOf(text);
  for (std::size_t i = 0; i < q.count; ++i)
    if (q.units[i].shown) out += q.units[i].shown;
  return out;
}

TEST(KeyingProtocol, NetworkTextGoesIntoTheQueueAsTheStationSendsIt) {
  struct Case {
    std::string text, queue, echo;
  };
  const Case cases[] = {
      {"cq de qz9qz", "CQ DE QZ9QZ", "CQ DE QZ9QZ"},
      {".,?/=", ".,?/=", ".,?/="},
      // AR, SK and SN have signs of the station's own; BT is "=".
      {"*<!", "\x01\x13\x09", "\x01\x13\x09"},
      // KN, AS and BK are escaped, echoed as written.
      {"(&>", "\nK\nA\nB", "(&>"},
      {"+e-e", "\n+E\n-E", "EE"},
      // The half space follows the character after the tilde.
      {"~ee", "E\n~E", "EE"},
      {"e~", "E", "E"},
      // What the station cannot send is left out, the station's own
      // control signs and the macro sign included.
      {"a%1\x01\t\x13@:'\"\x7f\xc3\xa9"
       "b",
       "A1B", "A1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(queued(c.text), c.queue);
    EXPECT_EQ(shown(c.text), c.echo);
  }
}

TEST(KeyingProtocol, TheLongestTextFitsItsUnits) {
  // Every character a half space and a sign: more units than characters.
  std::string text;
  while (text.size() < maxKeyingDatagram) text += "~(";
  const QueueText q = queueTextOf(text);
  EXPECT_EQ(q.count, maxKeyingDatagram);
  EXPECT_EQ(queued(text).size(), 2 * maxKeyingDatagram);
}

}  // namespace
}  // namespace skedola
