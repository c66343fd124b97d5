#include "app/Hooks.h"

namespace skedola {

namespace {
class SilentSpeaker final : public Speaker {
public:
  void speakerTone(unsigned) override {}
  void speakerOff() override {}
};
}  // namespace

// Placeholder until the side tone exists.
std::unique_ptr<Speaker> makeSideTone(Timer&, const Options&) { return std::make_unique<SilentSpeaker>(); }

}  // namespace skedola
