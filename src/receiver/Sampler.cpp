// Marks and spaces are stored at most three samples long: that is all the
// noise correction needs to tell a dot from a dash, and it keeps even slow
// characters inside 32 positions.
#include "receiver/Sampler.h"

#include <atomic>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Pc.h"
#include "receiver/Decoder.h"
#include "receiver/NoiseFilter.h"
#include "screen/MainScreen.h"

namespace skedola {

namespace {

// Positions run from 1 to 32, so that position m of a pattern fits bit m - 1 of the 32-bit mask
// that correctPattern returns.
constexpr int patternLength = 32;
constexpr std::uint8_t longestRun = 3;
constexpr int inputColour = 4;     // red
constexpr int decodeColour = 11;   // light cyan
constexpr char markCell = '\xFE';  // CP437 254

TextCursor cursorHere() {
  return {static_cast<std::uint16_t>(whereX()), static_cast<std::uint16_t>(whereY())};
}

// The slot at syncHistoryFull is never written here: left at 0 by resetSyncHistory, it ends a mark
// run that reaches the end of the history when trackSpeed counts.
void recordForSync(std::uint8_t level) {
  ReceiverState& s = ownReceiver();
  const std::uint8_t index = s.syncHistoryIndex;
  if (s.autoSync && index < syncHistoryFull) {
    s.syncHistory[index] = level;
    s.syncHistoryIndex = static_cast<std::uint8_t>(index + 1);
  }
}

// The pattern is corrected and decoded before rawPattern is cleared, since correctPattern reads
// it. Afterwards the TEXT window is current, no longer INPUT.
void letterGapAction() {
  ReceiverState& s = ownReceiver();
  setTextColor(decodeColour);
  const std::uint32_t mask = correctPattern();
  decodePattern(mask, s.decodedText);
  writeReceivedText(s.decodedText.view());
  s.patternIndex = 1;
  s.rawPattern.fill(0);
  s.spaceRun = 0;
  s.markRun = 0;
  s.characterClosed = true;
}

// The count starts again from 0, and wordSpaceShown keeps it from writing a second blank;
// samplerAtRest holds only once the count has run out again.
void wordGapAction() {
  ReceiverState& s = ownReceiver();
  writeReceivedText(" ");
  s.wordGapCount = 0;
  s.wordSpaceShown = true;
}

void markSample() {
  ReceiverState& s = ownReceiver();
  // A full pattern takes no more marks; the character ends on its spaces.
  if (s.patternIndex >= patternLength) return;
  gotoXY(s.inputCursor.x, s.inputCursor.y);
  writeChar(markCell);
  recordForSync(1);
  s.inputCursor = cursorHere();
  s.spaceRun = 0;
  s.characterClosed = false;
  s.wordGapCount = 0;
  s.wordSpaceShown = false;
  // A mark of five samples draws five cells but stores three, so patternIndex moves on by three.
  if (s.markRun < longestRun) {
    s.rawPattern[s.patternIndex] = 1;
    ++s.patternIndex;
    ++s.markRun;
  }
}

// With wordSeparation at 7, the third space after a mark closes the character and the seventh
// writes the blank.
void spaceSample() {
  ReceiverState& s = ownReceiver();
  if (s.wordGapCount < s.wordSeparation) ++s.wordGapCount;
  if (!s.characterClosed) {
    recordForSync(0);
    s.markRun = 0;
    gotoXY(s.inputCursor.x, s.inputCursor.y);
    writeChar(' ');
    s.inputCursor = cursorHere();
    if (s.spaceRun < longestRun) {
      // A mark stored at 31 leaves 32 for the first space; the next two are counted but not
      // stored, so the run still reaches three and the character closes.
      if (s.patternIndex <= patternLength) s.rawPattern[s.patternIndex] = 0;
      ++s.patternIndex;
      ++s.spaceRun;
    }
    if (s.spaceRun == longestRun) letterGapAction();
  }
  // Tested after the letter gap, so that when both fall on one sample the character is written
  // before its blank.
  if (s.wordGapCount >= s.wordSeparation && !s.wordSpaceShown) wordGapAction();
}

}  // namespace

bool samplerAtRest() {
  const ReceiverState& s = receiverState();
  return s.characterClosed && s.wordSpaceShown && s.wordGapCount >= s.wordSeparation;
}

void setReceivedTextHook(ReceivedTextHook hook) { ownReceiver().receivedTextHook.store(hook); }

void writeReceivedText(std::string_view text) {
  ReceiverState& s = ownReceiver();
  selectWindow(textWindow);
  gotoXY(s.textCursor.x, s.textCursor.y);
  writeText(text);
  s.textCursor = cursorHere();
  if (text.empty()) return;
  // Loaded once into a local, so a hook changed meanwhile cannot turn null between test and call.
  if (ReceivedTextHook hook = s.receivedTextHook.load(std::memory_order_relaxed)) hook(text);
}

void resetTextCursor() { ownReceiver().textCursor = TextCursor{1, 1}; }

void setWordSeparation(std::uint8_t blanks) { ownReceiver().wordSeparation = blanks; }

void drawInputCell(bool mark) {
  ReceiverState& s = ownReceiver();
  selectWindow(inputWindow);
  setTextColor(inputColour);
  gotoXY(s.inputCursor.x, s.inputCursor.y);
  writeChar(mark ? markCell : ' ');
  s.inputCursor = cursorHere();
}

void takeSample() {
  ReceiverState& s = ownReceiver();
  s.sampleTickCount = 0;
  // Chosen afresh for each sample, because a closed character or a word blank leaves another
  // window current.
  selectWindow(inputWindow);
  setTextColor(inputColour);
  if (receiveMark()) {
    markSample();
  } else {
    spaceSample();
  }
}

}  // namespace skedola
