// --skim on small generated band files: its lines, its JSON, raw I/Q on
// standard input, and the inputs it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/sim/BandAudio.h"
#include "platform/sim/SkimBand.h"
#include "support/Shell.h"

namespace skedola {
namespace {

namespace fs = std::filesystem;
using test::run;

// Runs the built binary through a shell on files made for each test and checks its exit status and
// output. A simulated band is rendered to samples, packed as WAV or raw I/Q bytes and stored by
// write(), whose returned path goes into the command line. The first test expects the one
// station's text back in each input form; the second expects status 2 and a message giving the
// reason.
class SkimBatchTest : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes running at the same time out of each other's
  // files, which matters because TearDown removes the whole directory.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("skim_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are on file before a
    // command reads them.
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  static std::vector<BandStation> band() {
    BandStation s;
    s.call = "QA1BC";
    s.frequencyHz = 700;
    s.wpm = 25;
    s.snrDb = 15;
    s.overs = {"CQ DE QA1BC K"};
    return {s};
  }
  fs::path dir_;
};

TEST_F(SkimBatchTest, ALinePerTransmissionAsTabsOrJson) {
  BandSetup setup;
  setup.seconds = 10;
  const std::string wav = write("band.wav", wav16Bytes(renderBandAudio(band(), setup), setup.sampleRate));
  std::string out;
  ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --skim " + wav, &out), 0) << out;
  // regex_match must cover the whole output, so a second line or stray text fails. The measured
  // fields have some room: 700 to 709 Hz for the 700 sent, 23 to 27 WPM for 25.
  EXPECT_TRUE(std::regex_match(out, std::regex("0\\.[0-9]\t70[0-9]\t1[0-9]\t2[3-7]\tCQ DE QA1BC K\n")))
      << out;
  ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --skim " + wav + " --json", &out), 0) << out;
  EXPECT_TRUE(std::regex_match(
      out,
      std::regex("\\{\"seconds\":0\\.[0-9],\"freq\":70[0-9],\"snr\":1[0-9],\"wpm\":2[3-7],\"text\":\"CQ DE "
                 "QA1BC K\"\\}\n")))
      << out;

  // The same station as I/Q, 700 Hz above the centre: a two-channel WAV
  // file, and raw samples of each format on standard input.
  setup.iq = true;
  setup.sampleRate = 48000;
  setup.noiseRms = 0.003;
  const auto iq = renderBandIq(band(), setup);
  const std::string iqWav = write("iq.wav", iqWav16Bytes(iq, setup.sampleRate));
  ASSERT_EQ(run(std::string(SKEDOLA_BINARY) + " --skim " + iqWav, &out), 0) << out;
  EXPECT_NE(out.find("\t70"), std::string::npos) << out;
  EXPECT_NE(out.find("\tCQ DE QA1BC K\n"), std::string::npos) << out;
  for (const char* format : {"cu8", "cs16", "cf32"}) {
    SCOPED_TRACE(format);
    // Raw samples carry no header, so the command has to name both format and rate; 48000 repeats
    // setup.sampleRate above.
    const std::string raw = write(std::string("iq.") + format, rawIqBytes(iq, format));
    ASSERT_EQ(run("cat " + raw + " | " + SKEDOLA_BINARY + " --skim - --iq-format " + format + " --rate 48000",
                  &out),
              0)
        << out;
    EXPECT_NE(out.find("\tCQ DE QA1BC K\n"), std::string::npos) << out;
  }
}

TEST_F(SkimBatchTest, InputItCannotReadIsAnErrorThatSaysWhy) {
  BandSetup setup;
  setup.seconds = 1;
  std::string wav = wav16Bytes(renderBandAudio({}, setup), 8000);
  std::string threeChannels = wav;
  // Both are low bytes of little-endian header fields: 3 channels of 2 bytes make a 6-byte block,
  // so the two fields agree.
  threeChannels[22] = 3;  // channels
  threeChannels[32] = 6;  // block alignment
  // Thirty bytes end inside the format chunk, before any samples.
  std::string cut = wav.substr(0, 30);
  std::string slowIq = iqWav16Bytes(std::vector<std::complex<float>>(800), 8000);
  struct Case {
    std::string arguments;
    std::string says;
  };
  const Case cases[] = {
      {"--skim " + write("three.wav", threeChannels), "a WAV file of 3 channels"},
      {"--skim " + write("cut.wav", cut), "not a complete WAV file"},
      {"--skim " + write("slow.wav", slowIq), "two-channel I/Q is read at 48000..192000 Hz"},
      {"--skim " + write("text.txt", "hello\n"), "not a WAV file; raw I/Q needs --iq-format"},
      {"--skim " + (dir_ / "missing.wav").string(), "missing.wav"},
      {"--skim - --iq-format cs16 --rate 5", "--rate must be a number"},
      {"--skim - --iq-format cs8 --rate 48000", "--iq-format must be cu8, cs16 or cf32"},
      {"--skim - --iq-format cs16", "raw I/Q needs both --iq-format and --rate"},
      {"--decode x --json", "--json goes with --skim FILE only"},
      {"--skim", "--skim needs a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string out;
    // With /dev/null as input the "--skim -" cases meet end of file instead of waiting, and 2>&1
    // brings error messages into out.
    EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " " + c.arguments + " </dev/null 2>&1", &out), 2);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace skedola
