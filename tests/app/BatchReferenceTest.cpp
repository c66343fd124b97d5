// The tools without a screen print exactly what the binary printed before
// their simulated time learnt to step over the ticks in which nothing can
// happen: the files in tests/data/batch are that binary's outputs (the
// adaptive ones made again by the decoder that learnt to judge glitches
// against the dot, still without the stepping).
#include <gtest/gtest.h>

#include <string>

#include "support/Shell.h"

namespace skedola {
namespace {

using test::run;
using test::shellQuote;
using test::slurp;

const std::string data = SKEDOLA_TEST_DATA;

TEST(BatchReferenceTest, DecodePrintsTheReferenceTextWithEitherDecoder) {
  const std::string timelines[] = {
      "batch/jitter-glitches", "batch/jumps-and-silences", "batch/sub-tick-and-held",
      "receiver/cq-de-qz9qz",  "receiver/eight-dots",      "receiver/cq-cq-encoded",
  };
  for (const std::string& t : timelines) {
    const std::string name = t.substr(t.find('/') + 1);
    for (const std::string decoder : {"classic", "adaptive"}) {
      SCOPED_TRACE(t + " " + decoder);
      std::string out;
      ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --decode " + shellQuote(data + "/" + t + ".timeline") +
                        " --decoder " + decoder + " 2>/dev/null",
                    &out),
                0);
      EXPECT_EQ(out, slurp(data + "/batch/" + name + "." + decoder));
    }
  }
}

TEST(BatchReferenceTest, EncodePrintsTheReferenceTimelineAtEachSpeed) {
  struct Case {
    std::string arguments, reference;
  };
  const Case cases[] = {
      {"", "mixed-text.default.keyed"},
      {"--tx-speed 140", "mixed-text.140.keyed"},
      {"--tx-speed 20", "mixed-text.20.keyed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    std::string out;
    ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --encode - " + c.arguments + " <" +
                      shellQuote(data + "/batch/mixed-text.txt") + " 2>/dev/null",
                  &out),
              0);
    EXPECT_EQ(out, slurp(data + "/batch/" + c.reference));
  }
}

}  // namespace
}  // namespace skedola
