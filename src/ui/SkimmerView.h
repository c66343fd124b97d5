// The SKIMMER view (Alt-S in receive mode, with a live skimmer): the band
// as a line of shades, then one line per signal; Up/Down choose, Enter
// follows the chosen signal with the station's own receive, ESC closes.
#pragma once

namespace skedola {

void skimmerView();

}  // namespace skedola
