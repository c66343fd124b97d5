// What the live SKIMMER view shows of the spots: the calls spotted lately,
// noted by the spot feed on the skimmer's thread and asked by the
// foreground as it draws, and the dial frequency.
#pragma once

#include <string>
#include <string_view>

#include "platform/RigLink.h"

namespace skedola {

void noteSpotted(std::string_view call);
// Whether `call` is among the last 256 spotted.
bool spottedLately(std::string_view call);
void forgetSpotted();

// The dial of the live skimmer (--dial-khz), for the view to show radio
// frequencies; 0 when none is known.
void setViewDialHz(double hz);
double viewDialHz();
// The live skimmer's rig link (--rig), null when there is none: the view
// reads its dial (a copy under the link's own lock, never waiting on the
// daemon), the foreground tells its losses and returns.
void useViewRig(RigLink* rig);
// The dial the view shows: the rig's last reading, else --dial-khz's
// (known and current), else none.
DialReading viewDial();
bool takeRigNotice(std::string& notice);

}  // namespace skedola
