// The network keying protocol of loggers (port 6789 by custom): one UDP
// datagram is one message, plain text to send or ESC and a command code.
// Reading a message is pure; what the station does with it is NetKeyer's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace skedola {

// Longest datagram read; of a longer one only the first this many bytes
// count, as the loggers' reference daemon does.
constexpr std::size_t maxKeyingDatagram = 256;

enum class KeyingCommand : std::uint8_t {
  Text,       // text to send; `echo` asks for it back once keyed
  Reset,      // ESC 0: the settings the server started with
  Speed,      // ESC 2: value wpm, 4..60
  Tone,       // ESC 3: value Hz, 200..2000 as the side tone setting, or 0 (none)
  Abort,      // ESC 4
  Exit,       // ESC 5
  WordMode,   // ESC 6
  Weighting,  // ESC 7: value -50..50
  Ptt,        // ESC a: value 0 or 1
  Tune,       // ESC c: value seconds, 0..10 (0 ends a tune)
  PttLead,    // ESC d: value ms, 0..50
  ReplyNext,  // ESC h: `text` is sent back after the next text is keyed
  Ignored,    // ESC 8, b, e, f, g: understood, nothing to do here
  Malformed,  // anything else: changes nothing, counted
};

struct KeyingMessage {
  KeyingCommand command = KeyingCommand::Malformed;
  int value = 0;
  std::string_view text;  // a view into the datagram
  bool echo = false;
  bool truncated = false;  // longer than maxKeyingDatagram: read cut there
};

// The message a datagram holds. Line ends at the end of a message (loggers
// add them) are not part of it. Text up to its first `^` is sent and comes
// back; what follows the `^` is neither. A number may have blanks and a
// sign before it, nothing after it.
KeyingMessage parseKeyingMessage(std::string_view datagram);

// Inline signs of network text in the transmit queue. Line ends never come
// into the queue from the keyboard, the buffer and macro files or the
// correspondent, so a line feed and one byte after it is free for what the
// station's own character table has no row for.
constexpr char queueEscape = '\n';
constexpr char signKN = 'K', signAS = 'A', signBK = 'B';  // prosigns as one sign each
constexpr char speedUp = '+', speedDown = '-';            // 2 wpm faster, slower
constexpr char halfSpace = '~';                           // two dot lengths of space

// Network text as it goes into the transmit queue: capitals, the station's
// own signs for AR (Ctrl-A), BT (=), SK (Ctrl-S) and SN (TAB), the escapes
// above for the rest, characters that cannot be sent left out. Each unit is
// one or two queue bytes that go in whole or not at all, and what the
// TRANSMIT window echoes for it (the escaped signs as the logger wrote them;
// 0 for nothing).
struct QueueUnit {
  std::array<char, 2> bytes{};
  std::uint8_t size = 0;
  char shown = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};
struct QueueText {
  // A half space after the last character makes one more unit than the text
  // has characters.
  std::array<QueueUnit, maxKeyingDatagram + 1> units{};
  std::size_t count = 0;
};
QueueText queueTextOf(std::string_view text);

// Sign steps of the escaped prosigns: '.' dot, '-' dash; empty when `sign`
// is none of them.
constexpr std::string_view escapedSignPattern(char sign) {
  switch (sign) {
    case signKN: return "-.--.";
    case signAS: return ".-...";
    case signBK: return "-...-.-";
    default: return {};
  }
}

}  // namespace skedola
