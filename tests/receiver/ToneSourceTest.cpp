// The sound card as a receive source: the RX field it asks for follows the
// tone it hears, and a card that goes away reads as space.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/BandAudio.h"
#include "platform/sim/PracticeSignal.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimSoundInput.h"
#include "receiver/ToneSource.h"
#include "support/Allocations.h"

namespace skedola {
namespace {

using test::allocationsCounted;
using test::countingAllocations;

TEST(ToneSource, TheLabelShowsThePitchHeardToTenHertz) {
  struct Case {
    double tone;   // 0: noise alone
    double given;  // --pitch, 0 to search
    const char* label;
  };
  const Case cases[] = {
      {700, 0, "SND:700"},   {433, 0, "SND:430"},
      {1186, 0, "SND:1190"}, {1200, 1200, "SND:1200"},  // the widest label there is
      {0, 0, "AUDIO"},       {0, 600, "AUDIO"},         // nothing heard, searched or given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tone) + " Hz, given " + std::to_string(c.given));
    SimTimer timer;
    BandConditions band;
    band.sampleRate = 8000;
    band.noise = true;
    band.snrDb = 20;
    band.pitch = c.tone > 0 ? c.tone : 700;
    KeyingStyle style;
    std::vector<float> audio =
        c.tone > 0 ? bandAudio(keyText("VVV VVV VVV VVV VVV", style), band) : bandNoise(10, band);
    SimSoundInput card(timer, std::move(audio), band.sampleRate);
    ToneSource tone(card, c.given);
    EXPECT_EQ(tone.label(), "AUDIO");
    // Read as the sampler reads, every tenth tick, for six seconds.
    for (int tick = 10; tick <= 1640; tick += 10) {
      timer.advance(10);
      tone.mark();
    }
    EXPECT_EQ(tone.label(), c.label);
    EXPECT_EQ(tone.name(), "AUDIO");
  }
}

TEST(ToneSource, ACardThatGoesAwayReadsAsSpaceAndIsToldOnce) {
  SimTimer timer;
  BandConditions band;
  band.sampleRate = 8000;
  KeyingStyle style;
  SimSoundInput card(timer, bandAudio(keyText("TTTTTTTTTT", style), band), band.sampleRate);
  ToneSource tone(card, 700);
  bool marked = false;
  for (int tick = 0; tick < 600 && !marked; ++tick) {
    timer.advance(1);
    marked = tone.mark();
  }
  ASSERT_TRUE(marked);
  card.stop();
  EXPECT_FALSE(tone.mark());
  EXPECT_EQ(tone.label(), "AUDIO");
  EXPECT_EQ(tone.takeLoss(), "the simulated sound input stopped");
  EXPECT_EQ(tone.takeLoss(), "");
}

// The label is made in the tick, as the tone comes and goes: without an
// allocation (the detector's first moments apart, which are its own).
TEST(ToneSource, FollowingTheToneAllocatesNothing) {
  SimTimer timer;
  BandConditions band;
  band.sampleRate = 8000;
  band.noise = true;
  band.snrDb = 20;
  band.tailSeconds = 30;
  KeyingStyle style;
  SimSoundInput card(timer, bandAudio(keyText("VVV VVV VVV VVV VVV", style), band), band.sampleRate);
  ToneSource tone(card, 0);
  bool heard = false;
  for (int tick = 1; tick <= 273 * 45; ++tick) {
    timer.advance(1);
    countingAllocations = tick > 136;
    tone.mark();
    countingAllocations = false;
    heard = heard || tone.label() == "SND:700";
  }
  EXPECT_TRUE(heard);
  EXPECT_EQ(tone.label(), "AUDIO") << "the tone gone, noise alone";
  EXPECT_EQ(allocationsCounted.load(), 0);
}

}  // namespace
}  // namespace skedola
