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
  band.tailSeconds = 45;  // noise to the end: no digital silence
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

// A source muted or unplugged gives digital silence: shown for what it is,
// not as the tone it last gave (which the detector would hold through it
// for many seconds); noise after it reads as noise, a tone as its pitch.
TEST(ToneSource, DigitalSilenceShowsAsNoAudioAndWhatComesAfterItAsItIs) {
  SimTimer timer;
  BandConditions band;
  band.sampleRate = 8000;
  band.noise = true;
  band.snrDb = 20;
  band.tailSeconds = 0.2;
  KeyingStyle style;
  const std::vector<float> tone = bandAudio(keyText("VVV VVV VVV VVV", style), band);
  const std::vector<float> noise = bandNoise(8, band);
  const std::vector<float> silence(static_cast<std::size_t>(8 * band.sampleRate), 0.0f);
  std::vector<float> audio = tone;
  audio.insert(audio.end(), silence.begin(), silence.end());
  audio.insert(audio.end(), noise.begin(), noise.end());
  audio.insert(audio.end(), tone.begin(), tone.end());
  SimSoundInput card(timer, audio, band.sampleRate);
  ToneSource source(card, 0);
  // The label at `seconds` into the audio, read as the sampler reads it.
  double at = 0;
  auto labelAt = [&](double seconds) {
    for (; at < seconds; at += 10 / 273.1) {
      timer.advance(10);
      source.mark();
    }
    return std::string(source.label());
  };
  const double toneEnds = static_cast<double>(tone.size()) / band.sampleRate;
  EXPECT_EQ(labelAt(toneEnds - 0.3), "SND:700");
  EXPECT_EQ(labelAt(toneEnds + ToneSource::silenceSeconds + 0.2), "NO AUDIO");
  EXPECT_FALSE(source.mark());
  EXPECT_EQ(labelAt(toneEnds + 7.9), "NO AUDIO") << "however long it lasts";
  // Noise after it: the last tone is let go as after a tone in noise.
  EXPECT_EQ(labelAt(toneEnds + 8 + 6), "AUDIO");
  EXPECT_EQ(labelAt(2 * toneEnds + 16 - 0.3), "SND:700") << "a tone heard again";
  // Silence from the start (a source muted before the station began).
  SimSoundInput mutedCard(timer, {}, band.sampleRate);
  ToneSource muted(mutedCard, 0);
  for (int tick = 0; tick < 273 * 3; tick += 10) {
    timer.advance(10);
    muted.mark();
  }
  EXPECT_EQ(muted.label(), "NO AUDIO");
}

}  // namespace
}  // namespace skedola
