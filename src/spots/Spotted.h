// The calls spotted lately, for the live SKIMMER view to mark: noted by the
// spot feed on the skimmer's thread, asked by the foreground as it draws.
#pragma once

#include <string_view>

namespace skedola {

void noteSpotted(std::string_view call);
// Whether `call` is among the last 256 spotted.
bool spottedLately(std::string_view call);
void forgetSpotted();

}  // namespace skedola
