// The receive-line sources of the demo and replay stations.
#include "app/Hooks.h"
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

std::shared_ptr<SignalSource> makeReplaySignal(const std::string& file, std::string& error) {
  std::vector<KeyingInterval> intervals;
  if (!readTimelineFile(file, intervals, error)) return nullptr;
  // A pause between two rounds, so that the last sign of the file does not
  // run into the first when the file ends on a mark or a letter gap.
  return std::make_shared<TimelineSignal>(std::move(intervals), true, std::nullopt, ctsBit, replayRoundGapMs);
}

}  // namespace skedola
