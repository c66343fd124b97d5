/*
 * Turns one datagram into a KeyingMessage, and message text into units for the transmit queue,
 * without touching any station state. A first byte of ESC selects a command by the byte after it,
 * and anything else is text. A message starts out Malformed and gets its command only once its
 * argument has passed, so a bad argument ends up the same as an unknown code. Text stays a view
 * into the caller's datagram, which must outlive the message.
 */
#include "transmitter/KeyingProtocol.h"

namespace skedola {

namespace {

constexpr char esc = 27;

std::string_view withoutLineEnds(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A decimal number in [min, max]: blanks and a sign may lead it, nothing may
// follow it (a logger's "ESC 2 30" is 30 wpm).
bool number(std::string_view s, int min, int max, int& value) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Later digits are still checked but no longer added, so n stops at 999999 at most and cannot
    // overflow however long the number is.
    if (n < 100000) n = n * 10 + (c - '0');  // far out of every range already
  }
  if (negative) n = -n;
  if (n < min || n > max) return false;
  value = static_cast<int>(n);
  return true;
}

KeyingMessage valued(KeyingCommand command, std::string_view argument, int min, int max) {
  KeyingMessage m;
  // On failure number leaves m.value alone, so a rejected argument gives Malformed with value 0.
  if (number(argument, min, max, m.value)) m.command = command;
  return m;
}

KeyingMessage bare(KeyingCommand command, std::string_view argument) {
  KeyingMessage m;
  if (argument.empty()) m.command = command;
  return m;
}

KeyingMessage parseWhole(std::string_view datagram) {
  KeyingMessage m;
  if (datagram.empty()) return m;
  if (datagram.front() != esc) {
    m.command = KeyingCommand::Text;
    const std::size_t caret = datagram.find('^');
    if (caret != std::string_view::npos) {
      m.echo = true;
      // Not trimmed: line ends after the caret are cut off with the rest, and a leading caret
      // gives empty text that still asks for its echo.
      m.text = datagram.substr(0, caret);
    } else {
      m.text = withoutLineEnds(datagram);
    }
    return m;
  }
  if (datagram.size() < 2) return m;
  const char code = datagram[1];
  const std::string_view argument = withoutLineEnds(datagram.substr(2));
  // The text of ESC h is the logger's own; it goes back as it came.
  if (code == 'h') {
    m.command = KeyingCommand::ReplyNext;
    m.text = argument;
    return m;
  }
  switch (code) {
    case '0': return bare(KeyingCommand::Reset, argument);
    case '2': return valued(KeyingCommand::Speed, argument, 4, 60);
    case '3': {
      // The station's own side tone range, or 0 for none.
      KeyingMessage tone = valued(KeyingCommand::Tone, argument, 0, 2000);
      // The range check alone lets 1..199 through: 150 passes it and is turned back into Malformed
      // here, while 0 stays valid.
      if (tone.command == KeyingCommand::Tone && tone.value != 0 && tone.value < 200) tone = {};
      return tone;
    }
    case '4': return bare(KeyingCommand::Abort, argument);
    case '5': return bare(KeyingCommand::Exit, argument);
    case '6': return bare(KeyingCommand::WordMode, argument);
    case '7': return valued(KeyingCommand::Weighting, argument, -50, 50);
    case 'a': return valued(KeyingCommand::Ptt, argument, 0, 1);
    case 'c': return valued(KeyingCommand::Tune, argument, 0, 10);
    case 'd': return valued(KeyingCommand::PttLead, argument, 0, 50);
    case '8':
    case 'b':
    case 'e':
    case 'f':
    case 'g': m.command = KeyingCommand::Ignored; return m;
    default: return m;
  }
}

}  // namespace

KeyingMessage parseKeyingMessage(std::string_view datagram) {
  KeyingMessage m = parseWhole(datagram.substr(0, maxKeyingDatagram));
  // Measured on the whole datagram, since the parser saw only the cut one: 256 bytes is not
  // truncated, 257 is.
  m.truncated = datagram.size() > maxKeyingDatagram;
  return m;
}

QueueText queueTextOf(std::string_view text) {
  QueueText q;
  // Held until the next keyed character: "~A" gives A, then the half space. "~~A" still gives one,
  // "~+A" gives the speed sign, A, then the half space, and a "~" with no keyed character after it
  // adds nothing.
  bool halfSpacePending = false;
  auto put = [&](char first, char second, char shown) {
    if (q.count >= q.units.size()) return;
    QueueUnit& u = q.units[q.count++];
    u.bytes = {first, second};
    // A zero second byte marks a one-byte unit.
    u.size = second ? 2 : 1;
    u.shown = shown;
  };
  // A character keyed: a half space asked for before it comes after it.
  auto keyed = [&](char first, char second, char shown) {
    put(first, second, shown);
    if (!halfSpacePending) return;
    halfSpacePending = false;
    put(queueEscape, halfSpace, 0);
  };
  for (char raw : text) {
    const char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ',' || c == '?' || c == '/' ||
        c == '=' || c == ' ') {
      keyed(c, 0, c);
      continue;
    }
    switch (c) {
      case '*': keyed('\x01', 0, '\x01'); break;  // AR
      case '<': keyed('\x13', 0, '\x13'); break;  // SK
      case '!': keyed('\x09', 0, '\x09'); break;  // SN, the "understood" sign
      case '(': keyed(queueEscape, signKN, c); break;
      case '&': keyed(queueEscape, signAS, c); break;
      case '>': keyed(queueEscape, signBK, c); break;
      case '+': put(queueEscape, speedUp, 0); break;
      case '-': put(queueEscape, speedDown, 0); break;
      case '~': halfSpacePending = true; break;
      default: break;  // nothing the station can send
    }
  }
  return q;
}

}  // namespace skedola
