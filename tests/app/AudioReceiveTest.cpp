// The real binary receiving audio: WAV files for --decode and --replay, and
// the sound card live, through a PulseAudio server the test starts with a
// null sink: a generated WAV is played into the sink and the station
// captures its monitor with --rx-audio.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/sim/BandAudio.h"
#include "platform/sim/PracticeSignal.h"
#include "support/PtyModem.h"
#include "support/PulseServer.h"
#include "support/Shell.h"

namespace {

using skedola::test::havePulseAudio;
using skedola::test::PulseServer;

namespace fs = std::filesystem;
using skedola::test::eventually;
using skedola::test::run;
using skedola::test::shellQuote;
using skedola::test::slurp;

// Keys the text at the given speed, lays noise under it and returns the finished WAV as bytes in
// memory, so a caller can write it to disk or damage it first. The pitch is left to the
// generator's defaults.
std::string wavOf(const std::string& text, double rate, double snrDb = 20, double wpm = 22) {
  skedola::KeyingStyle style;
  style.wpm = wpm;
  skedola::BandConditions band;
  band.sampleRate = rate;
  band.noise = true;
  band.snrDb = snrDb;
  return skedola::wav16Bytes(skedola::bandAudio(skedola::keyText(text, style), band), rate);
}

// The process id in the name keeps test binaries running at the same time apart. Within one
// process the same name gives the same directory, and removing it is left to the caller.
fs::path scratch(const std::string& name) {
  fs::path dir = fs::path(::testing::TempDir()) / ("audio_" + name + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// The signal is stored under a .txt name, so the decoder has to know it as audio by its content;
// the second run feeds the same bytes through a pipe, where there is no name at all.
TEST(AudioDecode, AWavFileOrStreamIsDecodedWhateverItsName) {
  const fs::path dir = scratch("decode");
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the binary opens it.
  std::ofstream(dir / "signal.txt", std::ios::binary) << wavOf("VVV CQ DE QX2RTA K", 44100);
  std::string out;
  ASSERT_EQ(
      run(std::string(SKEDOLA_BINARY) + " --decode " + shellQuote((dir / "signal.txt").string()) + " 2>&1",
          &out),
      0)
      << out;
  EXPECT_NE(out.find("CQ DE QX2RTA K"), std::string::npos) << out;
  // Standard input, through a pipe, with the tone given.
  ASSERT_EQ(run("cat " + shellQuote((dir / "signal.txt").string()) + " | " + SKEDOLA_BINARY +
                    " --decode - --pitch 700 2>&1",
                &out),
            0)
      << out;
  EXPECT_NE(out.find("CQ DE QX2RTA K"), std::string::npos) << out;
  fs::remove_all(dir);
}

// Hand keying through the receiver: uneven elements, heavy dashes.
std::vector<skedola::KeyingInterval> handKeyed(const std::string& text) {
  skedola::KeyingStyle style;
  style.wpm = 18;
  style.jitter = 0.15;
  style.jitterShape = skedola::JitterShape::Normal;
  style.dashUnits = 3.6;
  return skedola::keyText(text, style);
}

TEST(AudioDecode, ASoundFileIsReadByTheAdaptiveDecoderUnlessToldAndATimelineByTheClassicOne) {
  const fs::path dir = scratch("default");
  const std::string text = "VVV CQ CQ DE QX2RTA QX2RTA K";
  skedola::BandConditions band;
  band.noise = true;
  band.snrDb = 10;
  std::ofstream(dir / "hand.wav", std::ios::binary)
      << skedola::wav16Bytes(skedola::bandAudio(handKeyed(text), band), band.sampleRate);
  {
    std::ofstream timeline(dir / "hand.timeline");
    for (const skedola::KeyingInterval& i : handKeyed(text))
      timeline << (i.mark ? 1 : 0) << " " << i.milliseconds << "\n";
  }
  auto decode = [&](const std::string& file, const std::string& options) {
    std::string out;
    EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " --decode " + shellQuote((dir / file).string()) + " " +
                      options + " 2>&1",
                  &out),
              0)
        << out;
    return out;
  };
  const std::string byDefault = decode("hand.wav", "");
  EXPECT_NE(byDefault.find("CQ CQ DE QX2RTA QX2RTA K"), std::string::npos) << byDefault;
  EXPECT_EQ(byDefault, decode("hand.wav", "--decoder adaptive"));
  // Told, the classic decoder reads it (and reads this hand worse).
  EXPECT_NE(byDefault, decode("hand.wav", "--decoder classic"));
  // A keyed line as it always was.
  EXPECT_EQ(decode("hand.timeline", ""), decode("hand.timeline", "--decoder classic"));
  EXPECT_NE(decode("hand.timeline", ""), decode("hand.timeline", "--decoder adaptive"));
  fs::remove_all(dir);
}

// Each damaged file must end with status 2 and a message naming both the reason and the file. Text
// decoded before the damage must still reach standard output.
TEST(AudioDecode, ABrokenWavFileIsAnErrorAfterWhatWasDecoded) {
  const fs::path dir = scratch("broken");
  const std::string whole = wavOf("VVV PARIS PARIS PARIS", 8000);
  struct Case {
    std::string bytes;
    const char* message;
    bool textFirst;
  };
  // In a plain PCM header the format tag starts at byte 20 and the sample rate fills bytes 24 to
  // 27, low byte first. Tag 1 is PCM, 2 is ADPCM. The rate 8000 is 0x00001F40, so 0x40 in byte 26
  // makes it 0x00401F40.
  std::string adpcm = whole;
  adpcm[20] = 2;
  std::string rate = whole;
  rate[26] = 0x40;  // 8000 Hz becomes 4 202 304 Hz
  // Cutting at three quarters leaves the header whole and ends inside the samples, so a PARIS
  // comes out before the error. Cutting at 40 bytes ends inside the 44-byte header, before any
  // sample.
  const Case cases[] = {
      {whole.substr(0, whole.size() * 3 / 4), "not a complete WAV file", true},
      {adpcm, "not PCM or 32-bit float", false},
      {rate, "outside 8000..96000 Hz", false},
      {whole.substr(0, 40), "not a complete WAV file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::ofstream(dir / "in.wav", std::ios::binary) << c.bytes;
    std::string out;
    // Standard error goes to its own file, so the decoded text in out and the message in err can
    // be checked separately.
    const int status =
        run("(" + std::string(SKEDOLA_BINARY) + " --decode " + shellQuote((dir / "in.wav").string()) + " 2>" +
                shellQuote((dir / "err").string()) + ")",
            &out);
    const std::string err = slurp(dir / "err");
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("in.wav"), std::string::npos) << err;
    if (c.textFirst) {
      EXPECT_NE(out.find("PARIS"), std::string::npos) << out;
    }
  }
  fs::remove_all(dir);
}

TEST(AudioOptions, BadValuesAndNoSoundCardEndBeforeTheScreen) {
  std::string out;
  EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " --decode x --pitch 150 2>&1", &out), 2);
  EXPECT_NE(out.find("--pitch must be a number of Hz from 200 to 2800"), std::string::npos) << out;
  EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " --demo --rx-audio 2>&1", &out), 2);
  EXPECT_NE(out.find("--rx-audio goes with the station"), std::string::npos) << out;
  EXPECT_EQ(run(std::string(SKEDOLA_BINARY) + " --demo --pitch 700 2>&1", &out), 2);
  // No sound server and no card: the reason, and the terminal never taken
  // (no escape sequence was written).
  const fs::path dir = scratch("nocard");
  skedola::test::PtyModem com2(dir);
  const std::string env =
      "HOME=" + shellQuote(dir.string()) + " PULSE_SERVER=unix:" + shellQuote((dir / "none").string()) +
      " PULSE_RUNTIME_PATH=" + shellQuote(dir.string()) + " " + skedola::test::modemEnvironment(dir);
  EXPECT_EQ(run(env + " " + SKEDOLA_BINARY + " --com2 " + com2.device() +
                    " --rx-audio 'no such card' </dev/null 2>&1",
                &out),
            2);
  EXPECT_NE(out.find("no sound input device"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  fs::remove_all(dir);
}

// The station in tmux with one pty as COM2 (no /dev/ttyS* is looked for).
class AudioStation : public skedola::test::TmuxServer {
 public:
  // The modem is made before the script is written, because the script needs its device name.
  // After the station ends, the script prints its exit status and sleeps, so the tmux screen stays
  // up to be read.
  AudioStation(const std::string& environment, const std::string& arguments) : TmuxServer("audio") {
    com_ = std::make_unique<skedola::test::PtyModem>(dir());
    std::ofstream(dir() / "run.sh") << "cd " << shellQuote(dir().string()) << "\n"
                                    << skedola::test::modemEnvironment(dir()) << " " << environment << " "
                                    << SKEDOLA_BINARY << " --com2 " << com_->device() << " " << arguments
                                    << "\n"
                                    << "echo \"EXIT=$?\"\nsleep 600\n";
    start(80, 25, "LC_ALL=C.UTF-8 sh " + (dir() / "run.sh").string());
  }
  // This body runs before the modem and the tmux base are destroyed, so dir() and the record of
  // refused opens can still be read.
  ~AudioStation() { EXPECT_EQ(skedola::test::refusedOpens(dir()), "") << "a /dev/ttyS* device was opened"; }
  bool shows(const std::string& text) {
    return eventually([&] { return screen().find(text) != std::string::npos; });
  }
  // Dismisses the start-up help and waits until it has left the screen, so that later keys go to
  // the receive screen. False when the help does not appear or does not go.
  bool receiving() {
    if (!shows("*** HELP ***")) return false;
    keys("Space");
    return eventually([&] { return screen().find("*** HELP ***") == std::string::npos; });
  }

 private:
  std::unique_ptr<skedola::test::PtyModem> com_;
};

TEST(AudioLive, TheToneOfASoundCardIsDecodedIntoTheTextWindow) {
  if (!skedola::test::haveTmux() || !havePulseAudio()) GTEST_SKIP() << "needs tmux and PulseAudio";
  PulseServer pulse;
  ASSERT_TRUE(pulse.ready()) << slurp(pulse.dir() / "log");
  std::string list;
  EXPECT_EQ(run(pulse.env() + " " + SKEDOLA_BINARY + " --list-audio 2>&1", &list), 0);
  EXPECT_NE(list.find("default"), std::string::npos) << list;

  AudioStation station(pulse.env(), "--rx-audio");
  ASSERT_TRUE(station.receiving()) << station.screen();
  // The sound card's decoder is the adaptive one unless told.
  EXPECT_NE(station.screen().find("ADAPT "), std::string::npos) << station.screen();
  // Nothing plays: the server gives digital silence, shown for what it is.
  EXPECT_TRUE(station.shows("RX: NO AUDIO ")) << station.screen();
  std::ofstream(pulse.dir() / "cq.wav", std::ios::binary)
      << wavOf("VVV VVV CQ DE QX2RTA QX2RTA K", 48000, 20, 20);
  const std::string play = pulse.env() + " paplay " + shellQuote((pulse.dir() / "cq.wav").string());
  // While it plays, the RX field shows the pitch heard.
  ASSERT_EQ(run(play + " >/dev/null 2>&1 &"), 0);
  EXPECT_TRUE(station.shows("RX: SND:700  ")) << station.screen();
  EXPECT_TRUE(station.shows("CQ DE QX2RTA QX2RTA K")) << station.screen();
  // Played out: silence again, not the tone that was heard last.
  EXPECT_TRUE(station.shows("RX: NO AUDIO ")) << station.screen();

  // Alt-2 takes COM2/CTS, whose line is at space; Alt-9 goes back to the
  // sound card, whose next text is decoded again.
  station.keys("M-2");
  EXPECT_TRUE(station.shows("RX: COM2/CTS ")) << station.screen();
  station.keys("M-9");
  EXPECT_TRUE(eventually([&] { return station.screen().find("RX: COM2/CTS") == std::string::npos; }))
      << station.screen();
  station.keys("DC");  // Del: a clean TEXT window for it
  std::ofstream(pulse.dir() / "cq.wav", std::ios::binary) << wavOf("VVV TEST DE QX2RTA", 48000, 20, 20);
  ASSERT_EQ(run(play + " 2>&1"), 0);
  EXPECT_TRUE(station.shows("TEST DE QX2RTA")) << station.screen();

  // The server goes: told once, the station goes on, and Alt-2 brings
  // back the serial line (COM2/CTS here).
  pulse.stop();
  EXPECT_TRUE(station.shows("AUDIO lost")) << station.screen();
  station.keys("Enter");
  EXPECT_TRUE(eventually([&] { return station.screen().find("AUDIO lost") == std::string::npos; }))
      << station.screen();
  station.keys("M-2");
  EXPECT_TRUE(station.shows("RX: COM2/CTS")) << station.screen();
  station.keys("Escape");
  ASSERT_TRUE(station.shows("Do you really want to quit ?")) << station.screen();
  station.keys("Y");
  ASSERT_TRUE(station.shows("Save changes")) << station.screen();  // the receive port changed
  station.keys("N");
  EXPECT_TRUE(station.shows("EXIT=0")) << station.screen();
  EXPECT_EQ(station.screen().find("Expression"), std::string::npos)
      << "the sound library wrote over the screen";
}

// The adaptive decoder on the live sound card: it reads the detector's own
// edges, the first word after the squelch opens included.
TEST(AudioLive, TheAdaptiveDecoderReadsTheSoundCardsEdges) {
  // Unlike the first live test, this signal has no VVV lead-in: the opening CQ itself must be
  // decoded.
  if (!skedola::test::haveTmux() || !havePulseAudio()) GTEST_SKIP() << "needs tmux and PulseAudio";
  PulseServer pulse;
  ASSERT_TRUE(pulse.ready()) << slurp(pulse.dir() / "log");
  AudioStation station(pulse.env(), "--rx-audio --decoder adaptive");
  ASSERT_TRUE(station.receiving()) << station.screen();
  std::ofstream(pulse.dir() / "cq.wav", std::ios::binary) << wavOf("CQ DE QX2RTA QX2RTA K", 48000, 25, 20);
  ASSERT_EQ(run(pulse.env() + " paplay " + shellQuote((pulse.dir() / "cq.wav").string()) + " 2>&1"), 0);
  EXPECT_TRUE(station.shows("CQ DE QX2RTA QX2RTA K")) << station.screen();
  EXPECT_NE(station.screen().find("ADAPT "), std::string::npos) << station.screen();
  station.keys("Escape");
  ASSERT_TRUE(station.shows("Do you really want to quit ?")) << station.screen();
  station.keys("Y");
  // No question about saving is expected here, since this session did not change the receive port.
  EXPECT_TRUE(station.shows("EXIT=0")) << station.screen();
}

TEST(AudioReplay, AWavFileIsReplayedOnTheReceiveLine) {
  if (!skedola::test::haveTmux()) GTEST_SKIP() << "needs tmux";
  skedola::test::TmuxServer tmux("replay");
  std::ofstream(tmux.dir() / "qso.wav", std::ios::binary) << wavOf("VVV VVV TEST DE QX2RTA", 22050);
  tmux.start(80, 25,
             "cd " + shellQuote(tmux.dir().string()) + " && LC_ALL=C.UTF-8 " + SKEDOLA_BINARY +
                 " --replay qso.wav --no-sidetone; echo EXIT=$?; sleep 600");
  auto shows = [&](const std::string& text) {
    return eventually([&] { return tmux.screen().find(text) != std::string::npos; });
  };
  ASSERT_TRUE(shows("*** HELP ***")) << tmux.screen();
  tmux.keys("Space");
  EXPECT_TRUE(shows("TEST DE QX2RTA")) << tmux.screen();
  EXPECT_NE(tmux.screen().find("RX: COM3/CTS"), std::string::npos) << tmux.screen();
  // A receiver's audio replayed: the adaptive decoder, as for the sound card.
  EXPECT_NE(tmux.screen().find("ADAPT "), std::string::npos) << tmux.screen();
}

}  // namespace
