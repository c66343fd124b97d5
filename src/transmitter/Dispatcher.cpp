// The send dispatcher: one step of the front character per tick, macro
// expansion at the front of the queue, and the greeting by time of day.
#include "transmitter/Dispatcher.h"

#include "core/StationState.h"
#include "platform/Pc.h"
#include "transmitter/Keyer.h"

namespace skedola {

namespace {

const StepSequence* sequenceOf(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code >= 'a' && code <= 'z') code = static_cast<unsigned char>(code - 'a' + 'A');
  if (code >= characterSteps.size() || characterSteps[code].length == 0) return nullptr;
  return &characterSteps[code];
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
  auto& s = station();
  // The macro key may not be typed yet; it is never looked for past the end.
  if (s.txText.size() < 2) return;
  char key = s.txText[1];
  s.txText.erase(0, 2);
  for (const auto& row : macroKeys) {
    if (row.key != key) continue;
    if (row.slot == 0) {
      s.txText.insert(0, timeGreeting().view());
    } else {
      s.txText.insert(0, s.macros[row.slot].view());
    }
    return;
  }
}

}  // namespace

void sendTick() {
  auto& s = station();
  if (s.txText.empty()) return;
  char c = s.txText.front();
  if (const StepSequence* seq = sequenceOf(c)) {
    if (s.elementStep >= 0 && s.elementStep < seq->length) {
      runStep(seq->steps[static_cast<std::size_t>(s.elementStep)]);
    } else {
      dropStep();
    }
  } else if (c == '%') {
    expandMacro();
  } else {
    dropStep();
  }
}

bool inElement() {
  auto& s = station();
  if (s.txText.empty() || s.elementTick <= 0) return false;
  const StepSequence* seq = sequenceOf(s.txText.front());
  if (!seq || s.elementStep < 0 || s.elementStep >= seq->length) return false;
  const Step step = seq->steps[static_cast<std::size_t>(s.elementStep)];
  return step == Step::Dot || step == Step::Dash;
}

void endElement() {
  if (inElement()) sendTick();
}

void interruptElement() {
  if (!inElement()) return;
  station().elementTick = 0;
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
