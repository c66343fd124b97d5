#include "app/Hooks.h"

namespace skedola {

// Placeholders until the receiver's signal sources exist.
std::shared_ptr<SignalSource> makePracticeSignal(const Options&) { return nullptr; }
std::shared_ptr<SignalSource> makeReplaySignal(const std::string& file, std::string& error) {
  error = file + ": replay not available yet";
  return nullptr;
}

}  // namespace skedola
