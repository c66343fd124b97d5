// The tone detector on generated audio: the tone found and followed, the
// line it gives (and its edge times), and what it keeps off the line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/Decode.h"
#include "platform/sim/BandAudio.h"
#include "platform/sim/PracticeSignal.h"
#include "receiver/ToneDetector.h"

namespace skedola {
namespace {

struct Detected {
  std::vector<KeyingInterval> line;
  double pitch = 0;
  int marks = 0;
};

Detected detect(const std::vector<float>& audio, double rate, double pitch = 0) {
  Detected run;
  AudioKeying keying(rate, pitch, [&](const KeyingInterval& i) {
    run.line.push_back(i);
    if (i.mark) ++run.marks;
  });
  // Blocks of odd sizes, as a sound card or a file gives them.
  for (std::size_t i = 0, n = 1; i < audio.size(); i += n, n = n * 7 % 4093 + 1)
    keying.feed(audio.data() + i, std::min(n, audio.size() - i));
  run.pitch = keying.detector().pitch();
  keying.finish();
  return run;
}

std::vector<KeyingInterval> keyed(std::string_view text, double wpm = 20) {
  KeyingStyle style;
  style.wpm = wpm;
  return keyText(text, style);
}

std::string text(const Detected& run) {
  std::string t = decodeTimeline(run.line);
  const auto first = t.find_first_not_of(' '), last = t.find_last_not_of(' ');
  return first == std::string::npos ? "" : t.substr(first, last - first + 1);
}

TEST(ToneDetector, FindsThePitchAtEveryRateAndDecodes) {
  struct Case {
    double rate, pitch, wpm;
  };
  for (const Case c : {Case{8000, 400, 20}, Case{11025, 1150, 30}, Case{44100, 700, 12}, Case{48000, 650, 40},
                       Case{96000, 900, 25}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, tone " << c.pitch << " Hz, " << c.wpm << " wpm");
    BandConditions band;
    band.sampleRate = c.rate;
    band.pitch = c.pitch;
    band.noise = true;
    band.snrDb = 15;
    const Detected run = detect(bandAudio(keyed("VVV CQ DE QX2RTA PARIS 73", c.wpm), band), c.rate);
    EXPECT_NEAR(run.pitch, c.pitch, 3);
    EXPECT_NE(text(run).find("CQ DE QX2RTA PARIS 73"), std::string::npos) << text(run);
  }
}

TEST(ToneDetector, AGivenPitchIsHeldAndAnotherToneIsNotTaken) {
  BandConditions band;
  band.pitch = 700;
  const std::vector<float> audio = bandAudio(keyed("VVV PARIS PARIS"), band);
  const Detected held = detect(audio, band.sampleRate, 700);
  EXPECT_NEAR(held.pitch, 700, 3);  // followed, where it is
  EXPECT_NE(text(held).find("PARIS PARIS"), std::string::npos) << text(held);
  // 300 Hz away the tone is far outside the filter: nothing is decoded.
  EXPECT_EQ(detect(audio, band.sampleRate, 1000).marks, 0);
}

TEST(ToneDetector, ThePitchIsFoundAcrossThePassbandAndAHintIsFollowed) {
  // No hint: a tone anywhere in a receiver's passband. A hint a little off,
  // or a tone drifting away from it, is found and followed; of two
  // stations, the hint picks the weaker one asked for.
  struct Case {
    double pitch, hint, drift;
    double neighbourPitch = 0;  // a station 6 dB stronger, none at 0
  };
  for (const Case c :
       {Case{1300, 0, 0}, Case{2400, 0, 0}, Case{250, 0, 0}, Case{750, 700, 0}, Case{680, 700, 0},
        Case{700, 700, 50}, Case{700, 700, 0, 820}, Case{700, 700, 0, 560}}) {
    SCOPED_TRACE(testing::Message() << "tone " << c.pitch << ", hint " << c.hint << ", drift " << c.drift
                                    << ", neighbour " << c.neighbourPitch);
    BandConditions band;
    band.noise = true;
    band.snrDb = 6;
    band.pitch = c.pitch;
    band.driftHz = c.drift;
    if (c.neighbourPitch > 0) {
      band.amplitude = 0.1;
      band.neighbour = keyed("TEST DE OK1ZZ OK1ZZ TEST TEST DE OK1ZZ", 28);
      band.neighbourPitch = c.neighbourPitch;
      band.neighbourDb = 6;
    }
    const Detected run =
        detect(bandAudio(keyed("VVV CQ DE QX2RTA QX2RTA PARIS PARIS K"), band), band.sampleRate, c.hint);
    EXPECT_NE(text(run).find("CQ DE QX2RTA QX2RTA PARIS PARIS K"), std::string::npos) << text(run);
  }
}

TEST(ToneDetector, AfterALongPauseTheCallReadsAndWhenTheSignalGoesNothingMoreIs) {
  // Noise alone for a long while, a call, and noise again: the call reads
  // whole, and the squelch closes as the signal goes, so that the seconds
  // of noise after it print nothing (the spectrum's average would hold it
  // open for seconds more).
  for (const std::uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    BandConditions band;
    band.noise = true;
    band.snrDb = 0;
    band.seed = seed;
    band.leadSeconds = 30;
    band.tailSeconds = 8;
    KeyingStyle style;
    style.wpm = 25;
    style.jitter = 0.05;
    style.seed = seed;
    const Detected run = detect(bandAudio(keyText("VVV VVV EI7M EI7M TEST K", style), band), band.sampleRate);
    const std::string got = text(run);
    const std::string want = "EI7M EI7M TEST K";
    ASSERT_GE(got.size(), want.size()) << got;
    EXPECT_EQ(got.substr(got.size() - want.size()), want) << got;
  }
}

TEST(ToneDetector, AGivenPitchKeepsAStrongNeighbourOut) {
  // A neighbour 20 dB stronger, keying at its own speed 150 Hz above or
  // below: with the tone given, the band-pass keeps it out (and the blanker
  // leaves the starts of its marks alone, which would splash it across the
  // band), so the weak signal reads whole.
  for (const double offset : {150.0, -150.0, 250.0}) {
    SCOPED_TRACE(offset);
    BandConditions band;
    band.noise = true;
    band.snrDb = 0;
    band.amplitude = 0.025;
    band.neighbour = keyed("CQ TEST DE OK1ZZ OK1ZZ TEST CQ TEST DE OK1ZZ OK1ZZ TEST", 26);
    band.neighbourPitch = 700 + offset;
    band.neighbourDb = 20;
    const Detected run = detect(bandAudio(keyed("VVV CQ DE QX2RTA QX2RTA K"), band), band.sampleRate, 700);
    EXPECT_NE(text(run).find("CQ DE QX2RTA QX2RTA K"), std::string::npos) << text(run);
  }
}

TEST(ToneDetector, EdgeTimesAreFinerThanATick) {
  // Dots and dashes of lengths that are no multiple of a tick (3.66 ms): the
  // line's lengths and times come out within a millisecond and a half.
  std::vector<KeyingInterval> keying;
  for (int i = 0; i < 30; ++i) {
    keying.push_back({true, i % 3 == 2 ? 151.3 : 50.7});
    keying.push_back({false, 53.9});
  }
  BandConditions band;
  band.sampleRate = 48000;
  band.noise = true;
  band.snrDb = 30;
  const Detected run = detect(bandAudio(keying, band), band.sampleRate, 700);
  // Once the detector has settled, counted back from the last mark: from
  // one rise of the tone to the next within 2.5 ms, marks
  // and spaces within a tick.
  ASSERT_GE(run.line.size(), 20u);
  const std::size_t last = run.line.size() - 2;
  ASSERT_TRUE(run.line[last].mark);
  for (std::size_t j = 0; j < 24; ++j) {
    ASSERT_EQ(run.line[last - j].mark, keying[58 - j].mark) << j;
    EXPECT_NEAR(run.line[last - j].milliseconds, keying[58 - j].milliseconds, tickMilliseconds) << j;
    if (!keying[58 - j].mark) {
      EXPECT_NEAR(run.line[last - j].milliseconds + run.line[last - j - 1].milliseconds,
                  keying[58 - j].milliseconds + keying[57 - j].milliseconds, 2.5)
          << j;
    }
  }
  double detected = 0, sent = band.leadSeconds * 1000;
  for (std::size_t i = 0; i < last; ++i) detected += run.line[i].milliseconds;
  for (std::size_t i = 0; i < 58; ++i) sent += keying[i].milliseconds;
  EXPECT_NEAR(detected, sent, tickMilliseconds);
}

TEST(ToneDetector, WithoutTheLiveLineTheEdgesAreTheSame) {
  // The fast decision serves the line read live only: a detector that does
  // not make it (a file decoded as a whole) gives the same edges to the bit,
  // on a strong tone (where the fast line takes over) as in fading and clicks.
  struct Case {
    double rate, snr, fading, clicks, pitch;
  };
  for (const Case c : {Case{8000, 30, 0, 0, 0}, Case{48000, 8, 0.5, 3, 0}, Case{8000, 12, 0, 2, 650}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.snr << " dB, fading " << c.fading);
    BandConditions band;
    band.sampleRate = c.rate;
    band.pitch = 650;
    band.noise = true;
    band.snrDb = c.snr;
    band.fadingHz = c.fading;
    band.impulsesPerSecond = c.clicks;
    const std::vector<float> audio = bandAudio(keyed("CQ CQ DE QX2RTA QX2RTA PARIS PARIS 73 K", 25), band);
    ToneDetector live(c.rate, c.pitch), batch(c.rate, c.pitch, false);
    std::vector<ToneDetector::Edge> liveEdges, batchEdges;
    bool wentFast = false;
    const auto take = [](ToneDetector& d, std::vector<ToneDetector::Edge>& into) {
      ToneDetector::Edge e[64];
      while (std::size_t n = d.takeEdges(e, 64)) into.insert(into.end(), e, e + n);
    };
    for (std::size_t i = 0; i < audio.size(); i += 512) {
      const std::size_t n = std::min<std::size_t>(512, audio.size() - i);
      live.feed(audio.data() + i, n);
      batch.feed(audio.data() + i, n);
      wentFast = wentFast || live.fastLine();
      EXPECT_FALSE(batch.fastLine());
      take(live, liveEdges);
      take(batch, batchEdges);
    }
    live.flush();
    batch.flush();
    take(live, liveEdges);
    take(batch, batchEdges);
    if (c.snr >= 30) {
      EXPECT_TRUE(wentFast);
    }
    ASSERT_GT(liveEdges.size(), 40u);
    ASSERT_EQ(liveEdges.size(), batchEdges.size());
    for (std::size_t i = 0; i < liveEdges.size(); ++i) {
      EXPECT_EQ(liveEdges[i].seconds, batchEdges[i].seconds) << i;
      EXPECT_EQ(liveEdges[i].mark, batchEdges[i].mark) << i;
    }
  }
}

TEST(ToneDetector, TheLineFollowsAStrongToneWithinAFewMilliseconds) {
  // The line the station reads live (mark(), read here after every sample):
  // on a strong tone each key edge shows within 12 ms and nothing else does;
  // on a weak one the line stays with the matched filter, late but whole.
  // Clicks twenty times the tone's peak, which the fast decision meets
  // unblanked, do not reach the line (one in an edge may move it a little).
  struct Case {
    double rate, snr, wpm;  // snr 0: no noise
    bool fast;
    double clicks = 0;  // a second
  };
  for (const Case c : {Case{8000, 0, 20, true}, Case{48000, 15, 30, true}, Case{11025, 12, 15, true},
                       Case{8000, 15, 20, true, 8}, Case{8000, -2, 20, false}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, SNR " << c.snr << " dB, " << c.wpm << " wpm, clicks "
                                    << c.clicks);
    BandConditions band;
    band.sampleRate = c.rate;
    band.noise = c.snr != 0;
    band.snrDb = c.snr;
    band.impulsesPerSecond = c.clicks;
    if (c.clicks > 0) band.amplitude = 0.05;
    const std::vector<KeyingInterval> keying = keyed("VVV VVV PARIS PARIS PARIS", c.wpm);
    const std::vector<float> audio = bandAudio(keying, band);
    // The sample of each key edge after the lead-in, and its new level.
    const double leadIn = band.leadSeconds * 1000 + [&] {
      double ms = 0;
      for (const KeyingInterval& k : keyed("VVV VVV ", c.wpm)) ms += k.milliseconds;
      return ms;
    }();
    std::vector<std::pair<std::size_t, bool>> edges;
    double ms = band.leadSeconds * 1000;
    for (std::size_t i = 0; i + 1 < keying.size(); ++i) {
      ms += keying[i].milliseconds;
      if (ms > leadIn && keying[i + 1].mark != keying[i].mark)
        edges.push_back({static_cast<std::size_t>(ms / 1000 * c.rate), keying[i + 1].mark});
    }
    ToneDetector detector(c.rate);
    std::vector<std::pair<std::size_t, bool>> changes;
    std::vector<KeyingInterval> line;
    bool level = false, everFast = false;
    std::size_t since = 0;
    for (std::size_t i = 0; i < audio.size(); ++i) {
      detector.feed(&audio[i], 1);
      everFast = everFast || detector.fastLine();
      if (detector.mark() == level) continue;
      line.push_back({level, static_cast<double>(i + 1 - since) * 1000 / c.rate});
      level = detector.mark();
      since = i + 1;
      if (static_cast<double>(i) > leadIn / 1000 * c.rate) changes.push_back({i + 1, level});
    }
    line.push_back({level, static_cast<double>(audio.size() - since) * 1000 / c.rate});
    EXPECT_EQ(everFast, c.fast);
    Detected run;
    run.line = line;
    EXPECT_NE(text(run).find("PARIS PARIS PARIS"), std::string::npos) << text(run);
    if (!c.fast) continue;
    ASSERT_EQ(changes.size(), edges.size());
    const std::size_t most = static_cast<std::size_t>((c.clicks > 0 ? 0.015 : 0.012) * c.rate);
    for (std::size_t j = 0; j < edges.size(); ++j) {
      EXPECT_EQ(changes[j].second, edges[j].second) << j;
      EXPECT_GE(changes[j].first, edges[j].first) << j;
      EXPECT_LE(changes[j].first, edges[j].first + most) << j;
    }
  }
}

TEST(ToneDetector, HysteresisKeepsARipplingToneOneMark) {
  // A long tone whose level ripples by a third at 30 Hz: one mark, no chatter.
  BandConditions band;
  band.noise = true;
  band.snrDb = 20;
  std::vector<float> audio = bandAudio({{false, 500}, {true, 2000}, {false, 500}}, band);
  for (std::size_t i = 0; i < audio.size(); ++i)
    audio[i] *=
        static_cast<float>(1 - 0.33 * (0.5 + 0.5 * std::sin(2 * 3.14159265 * 30 * i / band.sampleRate)));
  EXPECT_EQ(detect(audio, band.sampleRate, 700).marks, 1);
}

TEST(ToneDetector, SquelchKeepsNoiseAloneOffTheLine) {
  // A minute of noise at levels from a whisper to full scale, and digital
  // silence with a few non-numbers in it.
  for (double amplitude : {0.001, 0.05, 0.6}) {
    SCOPED_TRACE(amplitude);
    BandConditions band;
    band.noise = true;
    band.amplitude = amplitude;
    band.snrDb = 0;  // noise as loud as a tone of that amplitude would be
    band.seed = static_cast<std::uint64_t>(amplitude * 1000) + 3;
    const Detected run = detect(bandNoise(60, band), band.sampleRate);
    EXPECT_EQ(run.marks, 0);
    EXPECT_EQ(text(run), "");
  }
  std::vector<float> silence(8000 * 20, 0.0f);
  silence[100] = std::numeric_limits<float>::quiet_NaN();
  silence[5000] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(detect(silence, 8000).marks, 0);
}

TEST(ToneDetector, ClicksShorterThanAFewMillisecondsAreRejected) {
  BandConditions band;
  band.noise = true;
  band.snrDb = 10;
  band.impulsesPerSecond = 8;
  band.impulseAmplitude = 1.0;  // four times the tone's peak
  for (std::uint64_t seed : {1, 2}) {
    band.seed = seed;
    const Detected run = detect(bandAudio(keyed("VVV CQ DE QX2RTA PARIS PARIS"), band), band.sampleRate);
    EXPECT_NE(text(run).find("CQ DE QX2RTA PARIS PARIS"), std::string::npos) << text(run);
  }
  // Clicks alone are no signal.
  EXPECT_EQ(detect(bandNoise(30, band), band.sampleRate).marks, 0);
}

TEST(ToneDetector, FollowsAToneThatFadesAndComesBack) {
  // The tone's level against time, in dB; the noise stays. A slow fall of
  // 20 dB over four seconds and back, and a sudden drop of 6 dB for three
  // seconds, which the slow peak alone would follow too late for the first
  // characters in it.
  struct Case {
    const char* name;
    double (*db)(double t);
  };
  const Case cases[] = {
      {"slow 20 dB",
       [](double t) {
         return t < 3 ? 0 : t < 7 ? -20 * (t - 3) / 4 : t < 11 ? -20 * (11 - t) / 4 : 0;
       }},
      {"sudden 6 dB", [](double t) { return t >= 4.5 && t < 7.5 ? -6.0 : 0.0; }},
  };
  BandConditions band;
  band.noise = true;
  band.snrDb = 25;
  const std::vector<KeyingInterval> keying = keyed("VVV PARIS PARIS PARIS PARIS PARIS PARIS");
  const std::vector<float> clean = bandAudio(keying, BandConditions{});
  const std::vector<float> noise = bandNoise(static_cast<double>(clean.size()) / band.sampleRate, band);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> tone(clean.size());
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<float>(
          clean[i] * std::pow(10.0, c.db(static_cast<double>(i) / band.sampleRate) / 20) + noise[i]);
    const std::string got = text(detect(tone, band.sampleRate));
    EXPECT_NE(got.find("PARIS PARIS PARIS PARIS PARIS PARIS"), std::string::npos) << got;
  }
}

TEST(ToneDetector, TheMatchedFilterIsSetForTheDotAtEverySpeed) {
  // Whatever dot it starts from, the detector settles on the sender's: not on
  // a third of it (dots taken for dashes) nor on three times it, also where
  // a fade cuts marks in two and noise adds blips.
  struct Case {
    double wpm, snr, fading;
    std::uint64_t seed;
  };
  for (const Case c : {Case{12, 10, 0, 1}, Case{20, 0, 0, 2}, Case{20, 0, 0.2, 1}, Case{20, 0, 0.2, 3},
                       Case{30, -4, 0, 4}, Case{40, 10, 0, 5}}) {
    SCOPED_TRACE(testing::Message() << c.wpm << " wpm, " << c.snr << " dB, fading " << c.fading);
    BandConditions band;
    band.noise = true;
    band.snrDb = c.snr;
    band.fadingHz = c.fading;
    band.seed = c.seed * 7919 + static_cast<std::uint64_t>(c.wpm);
    KeyingStyle style;
    style.wpm = c.wpm;
    style.jitter = 0.05;
    style.seed = c.seed;
    const std::vector<float> audio =
        bandAudio(keyText("VVV CQ CQ DE QX2RTA QX2RTA K GM OM TNX FER CALL", style), band);
    ToneDetector detector(band.sampleRate);
    detector.feed(audio.data(), audio.size());
    // Within some 40 % either way: noise and fading move it, a wrong
    // reading of the marks moves it three times.
    EXPECT_GT(detector.dotSeconds(), 1.2 / c.wpm / 1.4);
    EXPECT_LT(detector.dotSeconds(), 1.2 / c.wpm * 1.4);
  }
}

TEST(ToneDetector, ADotRunAwayInDeepNoiseComesBack) {
  // Two minutes at 30 wpm, -6 dB: a minute and a half in, the noise let the
  // dot grow, the longer matched filter merged marks into longer ones, and
  // the dot ran to the longest there is and stayed (the rest read as
  // garbage). The recent marks and gaps bring it back by themselves.
  const std::string once =
      "TEST EI7M EI7M 5NN 014 TU QRZ? R 599 023 GE OM UR 459 459 HR IN KOELN NAME HANS WX SUNNY 21C RIG 5W "
      "ANT VERTICAL 73 ES GUD DX DL4XY DE OK1ZZ 2 3 4 0 K ";
  KeyingStyle style;
  style.wpm = 30;
  style.jitter = 0.05;
  style.seed = 230;
  BandConditions band;
  band.noise = true;
  band.snrDb = -6;
  band.seed = 230 * 104729 + 25;
  const std::vector<float> audio = bandAudio(keyText("VVV VVV VVV " + once + once, style), band);
  ToneDetector detector(band.sampleRate);
  double longest = 0;
  for (std::size_t i = 0; i < audio.size(); i += 4000) {
    detector.feed(audio.data() + i, std::min<std::size_t>(4000, audio.size() - i));
    if (static_cast<double>(i) > 10 * band.sampleRate) longest = std::max(longest, detector.dotSeconds());
  }
  EXPECT_LT(longest, 3 * 0.040);  // a step away, but no run to the longest
  EXPECT_NEAR(detector.dotSeconds(), 0.040, 0.040 * 0.4);
}

TEST(ToneDetector, ALaterStrongerStationIsFollowed) {
  // One station stops; after a pause another calls on a different tone.
  BandConditions first, second;
  first.pitch = 500;
  second.pitch = 1000;
  std::vector<float> audio = bandAudio(keyed("VVV PARIS"), first);
  const std::vector<float> pause(8000 * 6, 0.0f), later = bandAudio(keyed("VVV TEST TEST"), second);
  audio.insert(audio.end(), pause.begin(), pause.end());
  audio.insert(audio.end(), later.begin(), later.end());
  const Detected run = detect(audio, 8000);
  EXPECT_NEAR(run.pitch, 1000, 3);
  EXPECT_NE(text(run).find("TEST TEST"), std::string::npos) << text(run);
}

}  // namespace
}  // namespace skedola
