#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/Pc.h"
#include "platform/linux/InputDecoder.h"
#include "platform/linux/LinuxInput.h"

namespace skedola {
namespace {

// What readKey would give, byte by byte, for everything decoded.
std::vector<int> keyBytes(const std::vector<InputEvent>& events) {
  std::vector<int> out;
  for (const InputEvent& e : events) {
    if (e.kind != InputEvent::Kind::Key) continue;
    out.push_back(e.code);
    if (e.code == 0) out.push_back(e.scan);
  }
  return out;
}

std::vector<int> decodeAll(std::string_view bytes) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed(bytes, out);
  d.timeout(out);
  return keyBytes(out);
}

struct KeyCase {
  const char* bytes;
  std::vector<int> codes;
};

TEST(InputDecoderTest, TerminalSequencesBecomePcKeys) {
  const std::vector<KeyCase> cases{
      {"a", {'a'}},
      {"\r", {13}},
      {"\t", {9}},
      {"\x7f", {8}},
      {"\x08", {8}},
      {"\x01", {1}},   // Ctrl-A
      {"\x13", {19}},  // Ctrl-S: no flow control
      {"\x14", {20}},  // Ctrl-T
      {"\x03", {3}},   // Ctrl-C: a key, not a signal
      {"\x1a", {26}},  // Ctrl-Z
      {"\x1bOP", {0, 59}},
      {"\x1bOS", {0, 62}},
      {"\x1b[15~", {0, 63}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[20~", {0, 67}},
      {"\x1b[20;5~", {0, 102}},  // Ctrl-F9
      {"\x1b[20;2~", {0, 92}},   // Shift-F9
      {"\x1b[20;3~", {0, 112}},  // Alt-F9
      {"\x1b[1;5P", {0, 94}},    // Ctrl-F1, xterm form
      {"\x1b[[A", {0, 59}},      // the linux console's F1..F5
      {"\x1b[[E", {0, 63}},
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1bOA", {0, 72}},  // application cursor keys
      {"\x1b[H", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1b[1~", {0, 71}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[1;5D", {0, 115}},  // Ctrl-Left
      {"\x1bt", {0, 20}},       // Alt-T
      {"\x1bh", {0, 35}},
      {"\x1bx", {0, 45}},
      {"\x1b"
       "b",
       {0, 48}},
      {"\x1bm", {0, 50}},
      {"\x1bH", {0, 35}},  // Alt-Shift-H is Alt-H
      {"\x1bq", {0, 16}},
      {"\x1b"
       "1",
       {0, 120}},
      {"\x1b"
       "8",
       {0, 127}},
      {"\x1b", {27}},          // ESC alone, once no more bytes come
      {"\x1b\x1b", {27, 27}},  // two ESC keys
      {"\x1b\r", {27, 13}},
      {"\x1b[", {0, 26}},  // Alt-[
      {"\x1b[I", {}},      // focus report: swallowed, never ESC + text
      {"\x1b[?1;2c", {}},  // a terminal's answer: swallowed
      {"\x1b[99~", {}},
      {"\xc3\xa9", {0x82}},  // é typed on a UTF-8 terminal
      {"\xe2\x82\xac", {}},  // € has no CP437 code
      {"x\x1b[Ay", {'x', 0, 72, 'y'}},
      {"\x1b[M@ \x1b[A", {0, 72}},  // an X10 mouse report cut short: the next key whole
  };
  for (const KeyCase& c : cases) EXPECT_EQ(decodeAll(c.bytes), c.codes) << "bytes: " << c.bytes;
  EXPECT_EQ(decodeAll(std::string_view("\0", 1)), (std::vector<int>{0, 3}));  // Ctrl-@ as the PC has it
}

TEST(InputDecoderTest, ASequenceSplitAcrossReadsIsOneKey) {
  for (std::string seq : {"\x1b[20;5~", "\x1bOP", "\x1b[[B", "\xc3\xa9", "\x1b[<0;5;3M"}) {
    InputDecoder whole, split;
    std::vector<InputEvent> a, b;
    whole.feed(seq, a);
    for (std::size_t i = 0; i < seq.size(); ++i) {
      split.feed(seq.substr(i, 1), b);
      if (i + 1 < seq.size()) {
        EXPECT_TRUE(split.pending()) << seq;
      }
    }
    EXPECT_FALSE(split.pending());
    EXPECT_EQ(a, b) << seq;
    EXPECT_EQ(a.size(), 1u) << seq;
  }
}

TEST(InputDecoderTest, AnUnfinishedSequenceWaitsThenIsDropped) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed("\x1b[20;", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.timeout(out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(d.pending());
  d.feed("z", out);  // nothing of the broken sequence leaks into the next key
  EXPECT_EQ(keyBytes(out), (std::vector<int>{'z'}));
}

// A slow link splits a key's sequence so late that its start has been
// taken for itself: the rest must not be typed as letters (F1 must not key
// "OP"), while what an operator may type after ESC still comes through.
TEST(InputDecoderTest, TheRestOfASequenceCutByTheTimeoutIsNeverTyped) {
  struct Case {
    const char* before;  // then the timeout
    const char* after;   // in one read, then the timeout again
    std::vector<int> codes;
  };
  const std::vector<Case> cases = {
      {"\x1b", "OP", {27}},                // F1 in xterm: ESC, not O P
      {"\x1b", "[15~", {27}},              // F5
      {"\x1b", "[A", {27}},                // Up
      {"\x1b[1", "5~", {}},                // cut inside the sequence
      {"\x1bO", "Pq", {0, 24, 'q'}},       // Alt-O was given; q is new
      {"\x1b", "[15~CQ", {27, 'C', 'Q'}},  // text typed after the key comes through
      {"\x1b", "x", {27, 'x'}},            // ESC then a letter: both
      {"\x1b", "OK", {27, 'O', 'K'}},      // no key's sequence: typed text
      {"\x1b", "O", {27, 'O'}},            // a lone O waits, then is a letter
      {"\x1b[20;", "z", {'z'}},            // no key's sequence either
      {"\x1b[M@ ", "\x1b[A", {0, 72}},     // a mouse report's rest never begins with ESC
  };
  for (const Case& c : cases) {
    InputDecoder d;
    std::vector<InputEvent> out;
    d.feed(c.before, out);
    d.timeout(out);
    EXPECT_TRUE(d.broken()) << c.before;
    d.feed(c.after, out);
    if (d.pending()) d.timeout(out);
    EXPECT_EQ(keyBytes(out), c.codes) << c.before << " | " << c.after;
  }

  // Cut twice, inside its parameters: none of it is typed either.
  for (const char* middle : {"[1", "5"}) {
    InputDecoder d;
    std::vector<InputEvent> out;
    d.feed(middle[0] == '[' ? "\x1b" : "\x1b[1", out);
    d.timeout(out);
    d.feed(middle, out);
    d.timeout(out);
    d.feed(middle[0] == '[' ? "5~" : "~", out);
    if (d.pending()) d.timeout(out);
    d.feed("K", out);
    const std::vector<int> typed = middle[0] == '[' ? std::vector<int>{27, 'K'} : std::vector<int>{'K'};
    EXPECT_EQ(keyBytes(out), typed) << middle;  // the ESC taken by the first cut, and K
  }

  // Long after the cut, the same bytes are what the operator typed.
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed("\x1b", out);
  d.timeout(out);
  d.endBreak();
  d.feed("OP", out);
  d.timeout(out);
  EXPECT_EQ(keyBytes(out), (std::vector<int>{27, 'O', 'P'}));
}

TEST(InputDecoderTest, AMouseReportCutByTheTimeoutStillMovesThePointer) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed("\x1b", out);
  d.timeout(out);
  d.feed("[<0;7;4M", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(keyBytes(out), (std::vector<int>{27}));
  EXPECT_EQ(out[1].kind, InputEvent::Kind::Mouse);
  EXPECT_EQ(out[1].col, 7);
  EXPECT_EQ(out[1].row, 4);
  EXPECT_EQ(out[1].buttons, 1);
  out.clear();
  d.feed("\x1b[<0;7;4m", out);  // and its release is seen as one
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].buttons, 0);
}

TEST(InputDecoderTest, AnOverlongOrBrokenSequenceIsDropped) {
  std::string flood = "\x1b[" + std::string(100, '1') + "~q";
  EXPECT_EQ(decodeAll(flood).back(), 'q');
  EXPECT_EQ(decodeAll("\x1b[12\x01"), (std::vector<int>{1}));
}

InputEvent mouseAt(int col, int row, int buttons, bool press = false) {
  InputEvent e;
  e.kind = InputEvent::Kind::Mouse;
  e.col = col;
  e.row = row;
  e.buttons = buttons;
  e.press = press;
  return e;
}

TEST(InputDecoderTest, MouseReportsGiveThePointerCellAndButtonsHeld) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.feed("\x1b[<0;10;20M", out);   // left down
  d.feed("\x1b[<2;11;20M", out);   // right down as well
  d.feed("\x1b[<34;12;21M", out);  // moving with right held
  d.feed("\x1b[<0;12;21m", out);   // left up
  d.feed("\x1b[<2;12;21m", out);   // right up
  d.feed("\x1b[<1;3;4M", out);     // middle down
  d.feed("\x1b[<64;3;4M", out);    // wheel: no button change
  d.feed("\x1b[<1;3;4m", out);
  // Only a button going down is a press; moving, the wheel and letting go
  // are not.
  const std::vector<InputEvent> expected{
      mouseAt(10, 20, 1, true), mouseAt(11, 20, 3, true), mouseAt(12, 21, 3), mouseAt(12, 21, 2),
      mouseAt(12, 21, 0),       mouseAt(3, 4, 4, true),   mouseAt(3, 4, 4),   mouseAt(3, 4, 0)};
  EXPECT_EQ(out, expected);
  EXPECT_TRUE(keyBytes(out).empty());

  // The older X10 form: ESC [ M and three bytes offset by 32.
  out.clear();
  d.feed("\x1b[M\x20\x2a\x35", out);  // left down at (10, 21)
  d.feed("\x1b[M\x23\x2a\x35", out);  // release
  EXPECT_EQ(out, (std::vector<InputEvent>{mouseAt(10, 21, 1, true), mouseAt(10, 21, 0)}));

  // A press whose release the terminal lost reads as the same buttons held,
  // and is still a press.
  out.clear();
  d.feed("\x1b[<0;5;5M", out);
  d.feed("\x1b[<0;5;5M", out);
  EXPECT_EQ(out, (std::vector<InputEvent>{mouseAt(5, 5, 1, true), mouseAt(5, 5, 1, true)}));
}

TEST(LinuxInputTest, MousePositionInDriverUnitsClampedToTheLimits) {
  LinuxInput input;
  input.setMouseAvailable(true);
  EXPECT_TRUE(input.mouseReset());
  input.mouseSetXRange(0, 376);
  input.mouseSetYRange(138, 168);
  struct Case {
    int col, row, x, y;
  };
  for (auto [col, row, x, y] : {Case{1, 18, 0, 138}, Case{10, 20, 72, 152}, Case{48, 22, 376, 168},
                                Case{70, 1, 376, 138}, Case{1, 25, 0, 168}}) {
    input.put(mouseAt(col, row, 2));
    MouseState s = input.mouseState();
    EXPECT_EQ(s.x, x) << col << "," << row;
    EXPECT_EQ(s.y, y) << col << "," << row;
    EXPECT_EQ(s.buttons, 2);
  }
  input.mouseSetXRange(0, 632);  // widened: the pointer stays where it was
  EXPECT_EQ(input.mouseState().x, 0);
  input.mouseSetXRange(100, 200);  // narrowed: it is moved inside
  EXPECT_EQ(input.mouseState().x, 100);

  LinuxInput none;
  EXPECT_FALSE(none.mouseReset());  // no mouse reporting on this terminal
}

TEST(LinuxInputTest, KeysQueueAsThePcGivesThem) {
  LinuxInput input;
  EXPECT_FALSE(input.keyPressed());
  input.put(keyEvent('y'));
  input.put(extendedEvent(102));
  EXPECT_TRUE(input.keyPressed());
  EXPECT_EQ(input.readKey(), 'y');
  EXPECT_EQ(input.readKey(), 0);
  EXPECT_TRUE(input.keyPressed());  // the scan code still waits
  EXPECT_EQ(input.readKey(), 102);
  EXPECT_FALSE(input.keyPressed());

  // A full queue drops whole keys, never half an extended one.
  for (std::size_t i = 0; i + 1 < LinuxInput::queueLimit; ++i) input.put(keyEvent('a'));
  input.put(extendedEvent(59));
  input.put(keyEvent('b'));
  std::size_t count = 0;
  std::uint8_t last = 0;
  while (input.keyPressed()) {
    last = input.readKey();
    ++count;
  }
  EXPECT_EQ(count, LinuxInput::queueLimit);
  EXPECT_EQ(last, 'b');
}

TEST(LinuxInputTest, PressesAreCountedWhateverTheButtonsHeld) {
  LinuxInput input;
  input.setMouseAvailable(true);
  input.mouseReset();
  input.put(mouseAt(3, 20, 1, true));
  input.put(mouseAt(4, 20, 1));        // moved with the button held
  input.put(mouseAt(4, 20, 1, true));  // pressed again: the release was lost
  input.mouseSetXRange(0, 376);        // limits move the pointer, not the count
  EXPECT_EQ(input.mouseState().presses, 2u);
  EXPECT_EQ(input.mouseState().buttons, 1);
  input.put(mouseAt(4, 20, 0));
  EXPECT_EQ(input.mouseState().presses, 2u);
}

TEST(LinuxInputTest, KeysTypedWhileTheNoticeIsShownAreLost) {
  LinuxInput input;
  input.setMouseAvailable(true);
  input.mouseReset();
  EXPECT_FALSE(input.screenHidden());
  input.put(keyEvent('a'));
  input.setScreenHidden(true);
  EXPECT_TRUE(input.screenHidden());
  input.put(keyEvent('b'));
  input.put(extendedEvent(59));
  input.put(mouseAt(1, 18, 0));  // the pointer still follows: a release is never lost
  input.setScreenHidden(false);
  input.put(keyEvent('c'));
  EXPECT_EQ(input.readKey(), 'a');
  EXPECT_EQ(input.readKey(), 'c');
  EXPECT_FALSE(input.keyPressed());
  EXPECT_EQ(input.mouseState().x, 0);
}

// The foreground sleeps in waitForInput: a key, a wake-up from another
// thread (given before or during the wait) or a failure ends it; keyPressed
// itself never waits.
TEST(LinuxInputTest, TheForegroundsWaitEndsOnAKeyAWakeUpOrAFailure) {
  const std::vector<std::function<void(LinuxInput&)>> ends = {
      [](LinuxInput& in) { in.put(keyEvent('k')); },
      [](LinuxInput& in) { in.wakeForeground(); },
  };
  for (const auto& end : ends) {
    LinuxInput input;
    EXPECT_FALSE(input.keyPressed());
    std::thread t([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      end(input);
    });
    input.waitForInput();
    t.join();
    end(input);  // given before the wait: it returns at once
    input.waitForInput();
  }
  LinuxInput input;
  input.wakeForeground();
  input.waitForInput();
  std::thread t([&] { input.fail("gone"); });
  EXPECT_THROW(input.waitForInput(), FatalError);  // the wake-up above was used up
  t.join();
}

TEST(LinuxInputTest, AFailureEndsTheForegroundsWait) {
  LinuxInput input;
  std::thread t([&] { input.fail("the tick stopped"); });
  try {
    input.readKey();
    ADD_FAILURE() << "readKey returned";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "the tick stopped");
  }
  t.join();
  EXPECT_THROW(input.keyPressed(), FatalError);
}

}  // namespace
}  // namespace skedola
