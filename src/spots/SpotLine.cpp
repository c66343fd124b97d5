/*
 * Formats a spot as one fixed-column text line and turns a signal's offset from the dial into a
 * radio frequency; both functions work only on their arguments and keep no state.
 */
#include "spots/SpotLine.h"

#include <cmath>
#include <cstdio>

namespace skedola {

std::string spotLine(std::string_view spotter, const Spot& spot, std::int64_t utcSeconds) {
  std::string line = "DX de ";
  line.append(spotter);
  line += "-#:";
  char frequency[32];
  std::snprintf(frequency, sizeof frequency, "%.1f", spot.frequencyHz / 1000.0);
  const std::string_view f(frequency);
  // Right-aligns the frequency: 15 characters up to the colon and 7 of "14025.3" leave 2 spaces. A
  // longer prefix still gets one space and pushes the later text right.
  line.append(line.size() + f.size() < 24 ? 24 - line.size() - f.size() : 1, ' ');
  line.append(f);
  line += "  ";
  line += spot.call;
  line.append(line.size() < 39 ? 39 - line.size() : 1, ' ');
  char comment[64];
  std::snprintf(comment, sizeof comment, "CW %5d dB %3d WPM  %s", static_cast<int>(std::lround(spot.snrDb)),
                static_cast<int>(std::lround(spot.wpm)), spot.cq ? "CQ" : "");
  line += comment;
  line.append(line.size() < 70 ? 70 - line.size() : 1, ' ');
  std::int64_t day = utcSeconds % 86400;
  // The remainder is negative for times before 1970: -60 becomes 86340, printed as 2359Z.
  if (day < 0) day += 86400;
  char time[16];
  std::snprintf(time, sizeof time, "%02d%02dZ", static_cast<int>(day / 3600),
                static_cast<int>(day / 60 % 60));
  line += time;
  return line;
}

double signalFrequencyHz(const DialReading& dial, double offsetHz, bool iq) {
  if (!dial.known) return offsetHz;
  if (iq) return dial.hz + offsetHz;
  const bool below = dial.mode == RigMode::CwReverse || dial.mode == RigMode::Lsb;
  return below ? dial.hz - offsetHz : dial.hz + offsetHz;
}

}  // namespace skedola
