// Placeholder definitions until the real ones are written; each goes
// when its real definition arrives, and this file with the last of them.
#include "core/Station.h"

namespace skedola {

void startUp() {}
void tickHandler() {}
void chainOldTimer() {}
void foregroundLoop() {}
void shutdown() {}
void runStation() {}

}  // namespace skedola
