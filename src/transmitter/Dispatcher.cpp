// The send dispatcher: one step of the front character per tick, macro
// expansion at the front of the queue, and the greeting by time of day.
#include "transmitter/Dispatcher.h"

#include "core/StationState.h"
#include "platform/Pc.h"
#include "transmitter/Keyer.h"
#include "transmitter/KeyingProtocol.h"
#include "transmitter/NetKeyer.h"

namespace skedola {

namespace {

const StepSequence* sequenceOf(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code >= 'a' && code <= 'z') code = static_cast<unsigned char>(code - 'a' + 'A');
  if (code >= characterSteps.size() || characterSteps[code].length == 0) return nullptr;
  return &characterSteps[code];
}

// The prosigns of network text that have no character of their own.
constexpr StepSequence escapedKN = buildSteps(escapedSignPattern(signKN));
constexpr StepSequence escapedAS = buildSteps(escapedSignPattern(signAS));
constexpr StepSequence escapedBK = buildSteps(escapedSignPattern(signBK));

// The sequence of the queue's front: a character, or an escaped sign.
const StepSequence* frontSequence() {
  const auto& q = ownTransmitter().txText;
  if (q.empty()) return nullptr;
  if (q.front() != queueEscape) return sequenceOf(q.front());
  if (q.size() < 2) return nullptr;
  switch (q[1]) {
    case signKN: return &escapedKN;
    case signAS: return &escapedAS;
    case signBK: return &escapedBK;
    default: return nullptr;
  }
}

// An escape and its byte go from the queue together.
void dropEscape() {
  auto& s = ownTransmitter();
  if (s.txText.size() >= 2) s.txText.erase(0, 1);
  dropStep();
}

// The escapes that key nothing: a speed change, or a half space (two dot
// lengths with the tick of the drop).
void escapeStep() {
  auto& s = ownTransmitter();
  const char what = s.txText.size() >= 2 ? s.txText[1] : 0;
  if (what == halfSpace) {
    const int count = 2 * s.dotTicks - 1;
    if (s.elementTick < count) {
      ++s.elementTick;
      return;
    }
    s.elementTick = 0;
  } else if (what == speedUp || what == speedDown) {
    netSpeedStep(what == speedUp ? 1 : -1);
  }
  dropEscape();
}

void runStep(Step step) {
  switch (step) {
    case Step::Dot: dotStep(); break;
    case Step::Dash: dashStep(); break;
    case Step::ElementGap: elementGapStep(); break;
    case Step::LetterGap: letterGapStep(); break;
  }
}

void expandMacro() {
  auto& s = ownTransmitter();
  // The macro key may not be typed yet; it is never looked for past the end.
  if (s.txText.size() < 2) return;
  char key = s.txText[1];
  s.txText.erase(0, 2);
  for (const auto& row : macroKeys) {
    if (row.key != key) continue;
    if (row.slot == 0) {
      s.txText.insert(0, timeGreeting().view());
    } else {
      s.txText.insert(0, fileState().macros[row.slot].view());
    }
    return;
  }
}

}  // namespace

void sendTick() {
  auto& s = ownTransmitter();
  if (s.txText.empty()) return;
  char c = s.txText.front();
  if (const StepSequence* seq = frontSequence()) {
    if (s.elementStep >= 0 && s.elementStep < seq->length) {
      runStep(seq->steps[static_cast<std::size_t>(s.elementStep)]);
    } else if (c == queueEscape) {
      dropEscape();
    } else {
      dropStep();
    }
  } else if (c == queueEscape) {
    escapeStep();
  } else if (c == '%') {
    expandMacro();
  } else {
    dropStep();
  }
}

bool inElement() {
  auto& s = ownTransmitter();
  if (s.txText.empty() || s.elementTick <= 0) return false;
  const StepSequence* seq = frontSequence();
  if (!seq || s.elementStep < 0 || s.elementStep >= seq->length) return false;
  const Step step = seq->steps[static_cast<std::size_t>(s.elementStep)];
  return step == Step::Dot || step == Step::Dash;
}

std::uint32_t quietStepTicks() {
  auto& s = ownTransmitter();
  if (s.txText.empty() || s.elementTick < 0) return 0;
  const StepSequence* seq = frontSequence();
  if (!seq || s.elementStep < 0 || s.elementStep >= seq->length) return 0;
  const Step step = seq->steps[static_cast<std::size_t>(s.elementStep)];
  // A dot or dash keys on its first tick; a gap only counts from its first.
  if (s.elementTick == 0 && (step == Step::Dot || step == Step::Dash)) return 0;
  int count = 0;
  switch (step) {
    case Step::Dot: count = s.dotTicks; break;
    case Step::Dash: count = s.dashTicks; break;
    case Step::ElementGap: count = s.elementGapTicks; break;
    case Step::LetterGap: count = s.letterGapTicks; break;
  }
  return count > s.elementTick ? static_cast<std::uint32_t>(count - s.elementTick) : 0;
}

void endElement() {
  if (inElement()) sendTick();
}

void interruptElement() {
  if (!inElement()) return;
  ownTransmitter().elementTick = 0;
  releaseKey();
}

ShortString<2> timeGreeting() {
  TimeOfDay t = getTimeOfDay();
  int m = t.hour * 60 + t.minute;
  if (m >= 1 && m <= 719) return "GM";
  if (m >= 720 && m <= 1139) return "GA";
  return "GE";
}

}  // namespace skedola
