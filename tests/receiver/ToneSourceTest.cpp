// The sound card as a receive source: the RX field it asks for follows the
// tone it hears, and a card that goes away reads as space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/BandAudio.h"
#include "platform/sim/PracticeSignal.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimSoundInput.h"
#include "receiver/AdaptiveDecoder.h"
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

// The source's edges read as the station's adaptive receiver reads them:
// each change with its own time, the space since the last one as silence up
// to where the source knows no change is to come. The text is kept with the
// time into the audio at which it was read.
class EdgeReader final : public AdaptiveListener {
 public:
  explicit EdgeReader(ToneSource& source) : source_(source) {}
  void read(double now) {
    now_ = now;
    TimedChange changes[32];
    double known = 0;
    while (std::size_t n = source_.takeChanges(changes, 32, known)) {
      for (std::size_t i = 0; i < n; ++i) {
        if (changes[i].mark == level_) continue;
        const double t = std::max(changes[i].ms, since_);
        decoder_.interval(level_, t - since_);
        level_ = changes[i].mark;
        since_ = t;
      }
    }
    if (!level_ && known > since_) decoder_.silence(known - since_);
  }
  // What was read from `from` seconds into the audio until `to`, the word
  // gaps at either end left out.
  std::string textBetween(double from, double to) const {
    std::string out;
    for (const auto& [at, text] : texts_)
      if (at >= from && at < to) out += text;
    out.erase(0, out.find_first_not_of(' '));
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
  }

 private:
  void character(const ClassifiedSign& sign) override {
    texts_.emplace_back(now_, std::string(sign.text.view()));
  }
  void wordGap() override { texts_.emplace_back(now_, " "); }

  ToneSource& source_;
  AdaptiveDecoder decoder_{this};
  bool level_ = false;
  double since_ = 0, now_ = 0;
  std::vector<std::pair<double, std::string>> texts_;
};

// A source muted for a while between two overs: nothing is read from the
// silence (nor from what the station hears in its place), and the tone
// after it reads as well as the first did, which also followed silence.
// Silence is a run of zeros or of samples no more than a step of a 16-bit
// input; the tone searched or given.
TEST(ToneSource, ATextAfterLongDigitalSilenceReadsAsTheFirstDid) {
  struct Case {
    float step;  // the silence: 0, or samples of a step either way
    double given;
  };
  for (const Case c : {Case{0, 0}, Case{1.0f / 32768, 0}, Case{0, 700}, Case{1.0f / 32768, 700}}) {
    SCOPED_TRACE("silence of steps of " + std::to_string(c.step * 32768) + ", pitch given " +
                 std::to_string(c.given));
    SimTimer timer;
    BandConditions band;
    band.sampleRate = 8000;
    band.noise = true;
    band.snrDb = 20;
    KeyingStyle style;
    const std::vector<float> first = bandAudio(keyText("VVV VVV CQ DE QX2RTA QX2RTA K", style), band);
    const std::vector<float> second = bandAudio(keyText("VVV TEST DE QX2RTA", style), band);
    auto silence = [&](double seconds) {
      std::vector<float> out(static_cast<std::size_t>(seconds * band.sampleRate));
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = i % 3 == 0 ? c.step : i % 3 == 1 ? -c.step : 0;
      return out;
    };
    std::vector<float> audio = silence(3);
    audio.insert(audio.end(), first.begin(), first.end());
    const double silenceFrom = static_cast<double>(audio.size()) / band.sampleRate;
    const std::vector<float> gap = silence(20);
    audio.insert(audio.end(), gap.begin(), gap.end());
    const double silenceTo = static_cast<double>(audio.size()) / band.sampleRate;
    audio.insert(audio.end(), second.begin(), second.end());
    const std::vector<float> tail = silence(5);
    audio.insert(audio.end(), tail.begin(), tail.end());
    const double end = static_cast<double>(audio.size()) / band.sampleRate;

    SimSoundInput card(timer, audio, band.sampleRate);
    ToneSource source(card, c.given);
    EdgeReader reader(source);
    bool markInSilence = false;
    std::string labelInSilence;
    for (std::uint64_t tick = 1; tick * tickMilliseconds / 1000 < end; ++tick) {
      timer.advance(1);
      const double at = static_cast<double>(tick) * tickMilliseconds / 1000;
      countingAllocations = at > 1;  // the detector's first moments are its own
      const bool mark = source.mark();
      countingAllocations = false;
      reader.read(at);
      if (at > silenceFrom + 0.5 && at < silenceTo) {  // the filters emptied
        markInSilence = markInSilence || mark;
        if (at > silenceFrom + ToneSource::silenceSeconds + 0.5) labelInSilence = source.label();
      }
    }
    EXPECT_FALSE(markInSilence);
    EXPECT_EQ(labelInSilence, "NO AUDIO");
    // (The audio of each text ends with a second of noise after its last
    // letter: the letter is read by the time the silence begins.)
    EXPECT_EQ(reader.textBetween(0, silenceFrom), "VVV VVV CQ DE QX2RTA QX2RTA K");
    EXPECT_EQ(reader.textBetween(silenceFrom, silenceTo), "") << "read from the silence";
    EXPECT_EQ(reader.textBetween(silenceTo, end), "VVV TEST DE QX2RTA");
  }
  EXPECT_EQ(allocationsCounted.load(), 0) << "the detector starts again in place";
}

// Started again, the detector hears what follows as a new one does: every
// part of what it heard before is let go (the edges' times on its own
// clock). Here after half a second of silence, by when the blanker, which
// runs on, has forgotten the tone too.
TEST(ToneSource, TheDetectorStartedAgainHearsAsANewOne) {
  BandConditions band;
  band.sampleRate = 8000;
  band.noise = true;
  band.snrDb = 10;
  KeyingStyle style;
  style.wpm = 28;
  band.pitch = 540;
  const std::vector<float> before = bandAudio(keyText("QX2RTA DE QZ9QZ 5NN", style), band);
  style.wpm = 16;
  band.pitch = 520;
  band.seed = 2;
  band.leadSeconds = 2;
  const std::vector<float> after = bandAudio(keyText("TEST DE QX2RTA", style), band);
  for (const double given : {0.0, 520.0}) {
    SCOPED_TRACE("pitch given " + std::to_string(given));
    ToneDetector fresh(band.sampleRate, given), used(band.sampleRate, given);
    used.feed(before.data(), before.size());
    const std::vector<float> silence(static_cast<std::size_t>(0.5 * band.sampleRate), 0.0f);
    used.feed(silence.data(), silence.size());
    ToneDetector::Edge edge[ToneDetector::edgeCapacity];
    EXPECT_GT(used.takeEdges(edge, ToneDetector::edgeCapacity), 40u);
    const double offset = used.seconds();
    used.restart();
    EXPECT_EQ(used.pitch(), given);
    EXPECT_FALSE(used.mark());
    // Fed in the same pieces, the edges taken as they come.
    std::vector<ToneDetector::Edge> heardFresh, heardUsed;
    for (std::size_t i = 0; i < after.size(); i += 1000) {
      const std::size_t n = std::min<std::size_t>(1000, after.size() - i);
      fresh.feed(after.data() + i, n);
      used.feed(after.data() + i, n);
      ASSERT_EQ(fresh.mark(), used.mark()) << "at " << fresh.seconds() << " s";
      ASSERT_EQ(fresh.squelchOpen(), used.squelchOpen()) << "at " << fresh.seconds() << " s";
      ASSERT_NEAR(fresh.pitch(), used.pitch(), 1e-6);
      ASSERT_NEAR(fresh.dotSeconds(), used.dotSeconds(), 1e-9);
      ASSERT_NEAR(fresh.edgesKnownUntil(), used.edgesKnownUntil() - offset, 1e-6);
      for (std::size_t k = fresh.takeEdges(edge, ToneDetector::edgeCapacity), j = 0; j < k; ++j)
        heardFresh.push_back(edge[j]);
      for (std::size_t k = used.takeEdges(edge, ToneDetector::edgeCapacity), j = 0; j < k; ++j)
        heardUsed.push_back(edge[j]);
    }
    EXPECT_GT(heardFresh.size(), 40u);
    ASSERT_EQ(heardFresh.size(), heardUsed.size());
    for (std::size_t i = 0; i < heardFresh.size(); ++i) {
      EXPECT_EQ(heardFresh[i].mark, heardUsed[i].mark);
      EXPECT_NEAR(heardFresh[i].seconds, heardUsed[i].seconds - offset, 1e-6) << "edge " << i;
    }
  }
}

}  // namespace
}  // namespace skedola
