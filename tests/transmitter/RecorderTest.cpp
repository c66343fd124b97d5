// The keying recorder and the side-tone WAV file, timed by simulated ticks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/KeyingRecorder.h"
#include "platform/SerialLines.h"
#include "platform/Timeline.h"
#include "platform/WavWriter.h"
#include "platform/sim/SimMachine.h"

namespace skedola {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string lines(std::initializer_list<std::pair<int, int>> intervals) {
  std::string out;
  for (auto [level, ticks] : intervals) out += formatInterval({level == 1, ticks * tickMilliseconds});
  return out;
}

// The recorder observing the station's key on a simulated machine: keying
// from COM2 (the transmit port start-up chooses), timed by its ticks.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    zeroStationState();
    sim.install();
    connectLines();
  }
  void TearDown() override {
    if (observed_) removeKeyObserver(*observed_);
    resetLines();
  }
  // One file per test, so cases running side by side never share one.
  std::string path = ::testing::TempDir() + "keying-recorder-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  SimMachine sim;

  std::unique_ptr<KeyingRecorder> open() {
    std::string error;
    auto r = KeyingRecorder::open(path, sim.timer, error);
    EXPECT_TRUE(r) << error;
    if (r) {
      if (observed_) removeKeyObserver(*observed_);
      addKeyObserver(*r);
      observed_ = r.get();
    }
    return r;
  }

 private:
  KeyingRecorder* observed_ = nullptr;
};

TEST_F(Recording, EveryChangeOfTheKeyUpToTheCloseEachOneWriteOfDtr) {
  RtsPtt ptt;  // RTS of the same port as PTT: the key leaves it alone
  ptt.select(2);
  usePttOutput(&ptt);
  sim.advance(10);
  auto recorder = open();
  sim.advance(5);
  setPtt(true);
  keyDown();
  sim.advance(1);
  keyDown();                      // the keyer holds it on every tick of the element: no change
  ASSERT_TRUE(setTestDtr(true));  // another port's DTR: not the keying
  sim.advance(13);
  keyUp();
  sim.advance(7);
  keyDown();
  sim.advance(2);
  ASSERT_TRUE(recorder->close());
  EXPECT_EQ(readAll(path), lines({{0, 5}, {1, 14}, {0, 7}, {1, 2}}))
      << "the last line: the key was left down";
  std::vector<int> dtr;
  for (const auto& w : sim.serial.port(2).writes) dtr.push_back(w.value);
  EXPECT_EQ(dtr, (std::vector<int>{2, 3, 2, 3})) << "PTT up, then one write for each change of the key";
  EXPECT_TRUE(recorder->close()) << "a second close changes nothing";
  EXPECT_EQ(readAll(path), lines({{0, 5}, {1, 14}, {0, 7}, {1, 2}}));
  usePttOutput(nullptr);
}

TEST_F(Recording, AKeyDownAndUpInOneTickIsNoInterval) {
  auto recorder = open();
  sim.advance(4);
  keyDown();
  sim.advance(6);
  keyUp();
  sim.advance(3);
  keyDown();  // stopped in the same tick
  keyUp();
  sim.advance(8);
  recorder->close();
  EXPECT_EQ(readAll(path), lines({{0, 4}, {1, 6}, {0, 3}, {0, 8}}));
}

TEST_F(Recording, TheRecordFollowsAChangeOfTransmitPortAndAReleasePastIt) {
  auto recorder = open();
  sim.advance(2);
  keyDown();
  sim.advance(3);
  selectTransmitPort(1);  // the old port let go ...
  sim.advance(1);
  keyDown();  // ... and the element goes on on the new one from the next tick
  sim.advance(3);
  recorder->linesReleased();  // a machine letting go of every line
  sim.advance(1);
  recorder->close();
  EXPECT_EQ(readAll(path), lines({{0, 2}, {1, 3}, {0, 1}, {1, 3}, {0, 1}}));
  EXPECT_EQ(sim.serial.port(2).control, 0);
  EXPECT_EQ(sim.serial.port(1).control, 1) << "the release was past the station";
}

TEST_F(Recording, APortThatIsGoneRecordsNoKey) {
  auto recorder = open();
  sim.advance(3);
  keyDown();
  sim.advance(4);
  sim.serial.losePort(2, "Input/output error");  // pulled while keyed
  keyDown();                                     // the keyer goes on into nothing
  sim.advance(5);
  recorder->close();
  EXPECT_EQ(readAll(path), lines({{0, 3}, {1, 4}, {0, 5}}));
}

// What a crash handler writes: the changes the writer had not written yet,
// the key up at the crash, and then nothing more, however far the writer had
// got. Done at several moments of the writer's 50 ms round.
TEST_F(Recording, ACrashTailEndsTheFileWithTheKeyUpWhereverTheWriterStood) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto recorder = open();
    sim.advance(5);
    keyDown();
    sim.advance(14);
    keyUp();
    recorder->flush();    // these are in the file; the rest may or may not be
    sim.advance(123457);  // a long pause: the arithmetic holds for hours
    keyDown();
    if (round == 1) recorder->flush();
    if (round == 2) std::this_thread::sleep_for(std::chrono::milliseconds(120));  // the writer's own rounds
    sim.advance(2);
    char tail[1024];
    const std::size_t size = recorder->crashTail(tail, sizeof tail);
    std::FILE* f = std::fopen(path.c_str(), "a");
    ASSERT_TRUE(f);
    std::fwrite(tail, 1, size, f);
    std::fclose(f);
    EXPECT_EQ(recorder->crashTail(tail, sizeof tail), 0u) << "one end only";
    keyUp();
    sim.advance(3);
    recorder->close();
    EXPECT_EQ(readAll(path), lines({{0, 5}, {1, 14}, {0, 123457}, {1, 2}, {0, 0}}));
  }
}

// The crash coming while the writer is at work, as the handler ends the
// file (through its descriptor): every interval once, in order, whatever
// the writer had or had not got into the file.
TEST_F(Recording, ACrashTailWhileTheWriterWritesRepeatsNothing) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    auto recorder = open();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      while (!stop) recorder->flush();
    });
    std::string expected;
    const int changes = 200 + round * 37;
    for (int i = 0; i < changes; ++i) {
      sim.advance(1 + i % 3);
      i % 2 == 0 ? keyDown() : keyUp();
      expected += lines({{i % 2 == 0 ? 0 : 1, 1 + i % 3}});
    }
    sim.advance(2);
    std::vector<char> tail(16384);  // the crash handler's room: every change fits
    const std::size_t size = recorder->crashTail(tail.data(), tail.size());
    ASSERT_EQ(::write(fileno(recorder->file()), tail.data(), size), static_cast<ssize_t>(size));
    stop = true;
    writer.join();
    keyUp();
    recorder->close();
    expected += changes % 2 == 1 ? lines({{1, 2}, {0, 0}}) : lines({{0, 2}});
    EXPECT_EQ(readAll(path), expected);
  }
}

// A full disk: told once, as it happens, with the reason; nothing more is
// written after, and the close says it too.
TEST_F(Recording, AWriteErrorIsToldOnceWhenItHappens) {
  if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
  path = "/dev/full";
  auto recorder = open();
  ASSERT_TRUE(recorder);
  std::vector<std::string> told;
  recorder->onWriteError = [&](const std::string& why) { told.push_back(why); };
  sim.advance(5);
  keyDown();
  sim.advance(14);
  keyUp();
  recorder->flush();
  ASSERT_EQ(told, (std::vector<std::string>{"/dev/full: No space left on device"}));
  keyDown();
  sim.advance(3);
  recorder->flush();
  EXPECT_EQ(told.size(), 1u) << "once";
  std::string error;
  EXPECT_FALSE(recorder->close(error));
  EXPECT_EQ(error, "/dev/full: No space left on device");
  EXPECT_EQ(told.size(), 1u);
}

TEST_F(Recording, AFileThatCannotBeWrittenIsNamed) {
  std::string error;
  EXPECT_FALSE(KeyingRecorder::open("/nonexistent-dir/k.txt", sim.timer, error));
  EXPECT_NE(error.find("/nonexistent-dir/k.txt"), std::string::npos);
  EXPECT_FALSE(WavWriter::open("/nonexistent-dir/s.wav", sim.timer, error));
  EXPECT_NE(error.find("/nonexistent-dir/s.wav"), std::string::npos);
}

struct Wav {
  std::uint32_t rate = 0, dataBytes = 0;
  std::uint16_t channels = 0, bits = 0;
  std::vector<std::int16_t> samples;
};

Wav readWav(const std::string& path) {
  const std::string b = readAll(path);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(
        static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
        static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<unsigned char>(b[at + 3]) << 24);
  };
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
  };
  Wav w;
  if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0) return w;
  w.channels = u16(22);
  w.rate = u32(24);
  w.bits = u16(34);
  w.dataBytes = u32(40);
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<std::int16_t>(u16(i)));
  return w;
}

// First and last sample louder than a tenth of full scale, or -1.
std::pair<long, long> loudSpan(const std::vector<std::int16_t>& s, std::size_t from = 0) {
  long first = -1, last = -1;
  for (std::size_t i = from; i < s.size(); ++i) {
    if (std::abs(s[i]) < 3277) continue;
    if (first < 0) first = static_cast<long>(i);
    last = static_cast<long>(i);
  }
  return {first, last};
}

TEST(SideToneWav, SamplesAreTimedByTheTicksWithSoftEdges) {
  const std::string path = ::testing::TempDir() + "sidetone-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
  SimTimer timer;
  std::string error;
  auto wav = WavWriter::open(path, timer, error);
  ASSERT_TRUE(wav) << error;
  timer.advance(100);
  for (int i = 0; i < 14; ++i) {  // a dot: the tone asked for on every tick
    wav->speakerTone(500);
    timer.advance(1);
  }
  wav->speakerOff();
  timer.advance(50);
  ASSERT_TRUE(wav->close(error)) << error;

  const Wav w = readWav(path);
  EXPECT_EQ(w.rate, 8000u);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.dataBytes, w.samples.size() * 2);
  // 164 ticks of 4369 / 1193182 s at 8000 samples a second.
  EXPECT_EQ(w.samples.size(), 164ull * 4369 * 8000 / 1193182);

  const long on = 100L * 4369 * 8000 / 1193182, off = 114L * 4369 * 8000 / 1193182;
  for (long i = 0; i < on; ++i) ASSERT_EQ(w.samples[static_cast<std::size_t>(i)], 0) << i;
  const auto [first, last] = loudSpan(w.samples);
  // The rise and the fall take about 3 ms (24 samples).
  EXPECT_GE(first, on);
  EXPECT_LE(first, on + 24);
  EXPECT_GE(last, off - 4);
  EXPECT_LE(last, off + 24);
  for (std::size_t i = static_cast<std::size_t>(off) + 30; i < w.samples.size(); ++i)
    ASSERT_EQ(w.samples[i], 0);
  EXPECT_EQ(std::abs(w.samples[static_cast<std::size_t>(on)]), 0)
      << "the tone starts from silence, not a click";

  // 500 Hz as the speaker gives it: a period of 16 samples.
  int crossings = 0;
  for (long i = on + 30; i < off - 30; ++i)
    if ((w.samples[static_cast<std::size_t>(i)] < 0) != (w.samples[static_cast<std::size_t>(i + 1)] < 0))
      ++crossings;
  const double hz = crossings / 2.0 / ((off - 30 - (on + 30)) / 8000.0);
  EXPECT_NEAR(hz, 500.0, 25.0);
}

TEST(SideToneWav, AToneStillSoundingAtTheCloseFallsToSilence) {
  const std::string path = ::testing::TempDir() + "sidetone-open-test.wav";
  SimTimer timer;
  std::string error;
  auto wav = WavWriter::open(path, timer, error);
  ASSERT_TRUE(wav);
  wav->speakerTone(500);
  timer.advance(20);
  wav->close();
  const Wav w = readWav(path);
  ASSERT_GT(w.samples.size(), 20ull * 4369 * 8000 / 1193182);
  EXPECT_LT(std::abs(w.samples.back()), 300);
}

}  // namespace
}  // namespace skedola
