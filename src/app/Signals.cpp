// The receive-line sources of the demo and replay stations.
#include "app/Hooks.h"
#include "app/KeyingInput.h"
#include "platform/Timeline.h"
#include "platform/sim/PracticeSignal.h"
#include "platform/sim/TimelineSignal.h"

namespace skedola {

namespace {
constexpr double replayRoundGapMs = 1000;
}  // namespace

std::shared_ptr<SignalSource> makePracticeSignal(const Options& options) {
  PracticeSettings settings;
  settings.text = options.demoText;
  settings.wpm = options.demoWpm;
  return std::make_shared<PracticeSignal>(settings);
}

std::shared_ptr<SignalSource> makeReplaySignal(const std::string& file, std::string& error, int pitch,
                                               bool* audio) {
  // A WAV file goes through the tone detector first, as a whole: its
  // keying is a few intervals a second, whatever the length of the audio.
  std::vector<KeyingInterval> intervals;
  if (!readKeyingFile(file, pitch, intervals, error, audio)) return nullptr;
  // A pause between two rounds, so that the last sign of the file does not
  // run into the first when the file ends on a mark or a letter gap.
  return std::make_shared<TimelineSignal>(std::move(intervals), true, std::nullopt, ctsBit, replayRoundGapMs);
}

}  // namespace skedola
