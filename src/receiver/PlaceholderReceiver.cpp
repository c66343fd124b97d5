// Placeholder definitions until the real ones are written; each goes
// when its real definition arrives, and this file with the last of them.
#include "receiver/Sampler.h"
#include "receiver/NoiseFilter.h"
#include "receiver/Decoder.h"
#include "receiver/SpeedTracker.h"

namespace skedola {

void takeSample() {}
std::uint32_t correctPattern() { return 0; }
void decodePattern(std::uint32_t, ShortString<6>& text) { text.clear(); }
void resetSyncHistory() {}
void trackSpeed() {}
void slowerSampling(std::uint8_t) {}
void fasterSampling(std::uint8_t) {}
void restartSync() {}
void manualSpeedUp() {}
void manualSpeedDown() {}
void toggleAutoSync() {}
void toggleSyncRate() {}

}  // namespace skedola
