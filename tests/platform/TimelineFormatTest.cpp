// The intervals of a timeline as the tools write them: the same text as
// printf's "%d %.3f\n" gives, whatever the value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "platform/Timeline.h"

namespace skedola {
namespace {

std::string printed(bool mark, double ms) {
  char text[64];
  std::snprintf(text, sizeof text, "%d %.3f\n", mark ? 1 : 0, ms);
  return text;
}

TEST(TimelineFormatTest, EveryIntervalReadsAsPrintfWritesIt) {
  std::vector<double> values = {0.0,    -0.0,   0.0005, 0.0015,
                                0.0025, 1.0005, 2.5,    999.9995,
                                1e9,    1e12,   -3.25,  std::numeric_limits<double>::infinity()};
  for (int ticks = 0; ticks < 5000; ++ticks) values.push_back(ticks * tickMilliseconds);
  std::mt19937_64 random(22);
  std::uniform_real_distribution<double> any(0, 1e6);
  for (int i = 0; i < 20000; ++i) values.push_back(any(random));
  // Exactly half a thousandth and next to it: printf's own rounding.
  for (int i = 0; i < 2000; ++i) {
    const double half = (i + 0.5) / 1000.0;
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1.0));
  }
  for (double v : values)
    for (bool mark : {false, true}) {
      SCOPED_TRACE(v);
      EXPECT_EQ(formatInterval({mark, v}), printed(mark, v));
    }
}

}  // namespace
}  // namespace skedola
