// WAV files as a receiver's audio: every sample format read alike, and a
// broken or absurd header told as what it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/WavReader.h"

namespace skedola {
namespace {

// Appends the low bytes of v, lowest first, as RIFF stores numbers: 8000 (0x1F40) in two bytes
// gives 40 1F. Higher bytes are dropped, which is how a negative 24-bit sample gets its three
// bytes.
void put(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The defaults make a readable header, mono 16-bit PCM at 8000 Hz, so a test sets only the fields
// it is about. Tag 1 is PCM and 3 is float.
struct Format {
  std::uint16_t tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::uint16_t bits = 16;
  std::int32_t align = -1;  // -1: as the format gives it
  bool extensible = false;
};

std::string fmtChunk(const Format& f) {
  std::string c;
  // Bytes in one frame over all channels: 2 channels of 24 bits give 6. An align set by the test
  // goes in unchecked, and the byte rate below follows it.
  const std::uint16_t align = f.align >= 0 ? static_cast<std::uint16_t>(f.align)
                                           : static_cast<std::uint16_t>(f.channels * f.bits / 8);
  put(c, f.extensible ? 0xFFFE : f.tag, 2);
  put(c, f.channels, 2);
  put(c, f.rate, 4);
  put(c, f.rate * align, 4);
  put(c, align, 2);
  put(c, f.bits, 2);
  if (f.extensible) {
    // Counts the extension bytes after itself: 2 for the valid bits, 4 for the channel mask and 16
    // for the GUID.
    put(c, 22, 2);
    put(c, f.bits, 2);
    put(c, 0, 4);
    put(c, f.tag, 2);  // the sub-format GUID begins with the format tag
    // The length is given because the text begins with a zero byte, where a plain C string would
    // end.
    c += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  // The size goes in front but is known only once all fields are in c: 16 bytes, or 40 when
  // extensible.
  return "fmt " + [&] {
    std::string n;
    put(n, static_cast<std::uint32_t>(c.size()), 4);
    return n;
  }() + c;
}

// The test signal: -1, -0.5, 0, 0.5 on the first channel, 0.25 on the others.
std::string samples(const Format& f) {
  // Fractions that each format here holds exactly, with full scale on the negative side only, as
  // integer samples cannot reach +1.
  const double values[] = {-1.0, -0.5, 0.0, 0.5};
  std::string d;
  for (double v : values) {
    for (int ch = 0; ch < f.channels; ++ch) {
      // The other channels differ from the first, so a reader that mixed them or took the wrong
      // one would show.
      const double x = ch == 0 ? v : 0.25;
      if (f.tag == 3) {
        float fl = static_cast<float>(x);
        std::uint32_t u;
        std::memcpy(&u, &fl, 4);
        put(d, u, 4);
      } else if (f.bits == 8) {
        // 8-bit samples are unsigned with 128 as zero: -1 gives 0, -0.5 gives 64 and 0.5 gives
        // 192. The cap matters only for a value of 1, which would give 256.
        put(d,
            static_cast<std::uint32_t>(std::lround(x * 128 + 128) > 255 ? 255 : std::lround(x * 128 + 128)),
            1);
      } else {
        const double full = std::ldexp(1.0, f.bits - 1);
        // Going through a signed 64-bit integer keeps the two's complement: -0.5 in 24 bits is
        // -4194304, written as 00 00 C0.
        put(d, static_cast<std::uint32_t>(static_cast<std::int64_t>(x * full)), f.bits / 8);
      }
    }
  }
  return d;
}

// Puts `before` between WAVE and the format chunk. The default dataSize means the real length of
// data; another value goes into the header as it is, so a test can claim more than is there.
std::string wav(const Format& f, const std::string& data, std::string before = "",
                std::uint32_t dataSize = 0xFFFFFFFE) {
  std::string body = "WAVE" + before + fmtChunk(f) + "data";
  put(body, dataSize == 0xFFFFFFFE ? static_cast<std::uint32_t>(data.size()) : dataSize, 4);
  body += data;
  std::string file = "RIFF";
  put(file, static_cast<std::uint32_t>(body.size()), 4);
  return file + body;
}

struct Read {
  bool opened = false;
  std::vector<float> samples;
  std::string error;
  double rate = 0;
};

// Opens and reads the bytes to the end. With blocks of 3, the four samples of the test signal take
// more than one read.
Read readAll(const std::string& bytes) {
  StringSource source(bytes);
  WavReader reader(source, "in.wav");
  Read r;
  r.opened = reader.open();
  r.rate = reader.sampleRate();
  if (r.opened) {
    float block[3];  // smaller than the file: frames cross reads
    long n;
    while ((n = reader.read(block, 3)) > 0) r.samples.insert(r.samples.end(), block, block + n);
  }
  // Fetched last, so that it holds an error met while reading samples as well as one from the
  // header.
  r.error = reader.error();
  return r;
}

TEST(WavReader, EveryFormatGivesTheFirstChannelAlike) {
  const Format formats[] = {
      {1, 1, 8000, 8},   {1, 1, 44100, 16},           {1, 2, 48000, 16},
      {1, 1, 96000, 24}, {1, 6, 22050, 32},           {3, 1, 48000, 32},
      {3, 2, 16000, 32}, {1, 2, 48000, 24, -1, true}, {3, 1, 8000, 32, -1, true},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(testing::Message() << "tag " << f.tag << ", " << f.channels << " ch, " << f.rate << " Hz, "
                                    << f.bits << " bits" << (f.extensible ? ", extensible" : ""));
    // A chunk to be skipped, with an odd length of 5 and so a padding byte after it. The literal
    // is split because the a of abcde would otherwise count as a hex digit of the escape.
    const Read r = readAll(wav(f, samples(f),
                               "LIST" + std::string("\x05\x00\x00\x00"
                                                    "abcde\x00",
                                                    10)));
    ASSERT_TRUE(r.opened) << r.error;
    EXPECT_EQ(r.rate, f.rate);
    ASSERT_EQ(r.samples.size(), 4u) << r.error;
    const float expected[] = {-1.0f, -0.5f, 0.0f, 0.5f};
    // The tolerance is set by the coarsest format: one step of an 8-bit sample is 1/128.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.samples[i], expected[i], 1.0 / 127) << i;
    EXPECT_EQ(r.error, "");
  }
}

TEST(WavReader, AStreamOfUnknownLengthIsReadToItsEnd) {
  const Format f;
  // The greatest size stands for a length not known. Four samples of two bytes are read, and the
  // odd byte left over is dropped without an error.
  const Read r = readAll(wav(f, samples(f) + "\x01", "", 0xFFFFFFFF));  // and half a frame
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.samples.size(), 4u);
  EXPECT_EQ(r.error, "");
}

TEST(WavReader, BrokenOrAbsurdHeadersAreToldAsSuch) {
  const Format pcm;
  const std::string good = wav(pcm, samples(pcm));
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;  // a part of the message
  };
  // Each copy gets one field changed, so the expected message can come from that field alone.
  Format adpcm = pcm, slow = pcm, fast = pcm, mute = pcm, odd = pcm, aligned = pcm, floats = pcm;
  adpcm.tag = 2;
  slow.rate = 4000;
  fast.rate = 192000;
  mute.channels = 0;
  odd.bits = 12;
  aligned.align = 3;
  floats.tag = 3;  // 16-bit float is no format
  // The cuts follow the layout of `good`: RIFF header up to byte 12, format chunk up to 36, data
  // header up to 44. So 8, 30 and 38 end in three different parts.
  const Case cases[] = {
      {"no RIFF", "RIFX" + good.substr(4), "not a WAV file"},
      {"cut in the RIFF header", good.substr(0, 8), "ends in the RIFF header"},
      {"cut in the format", good.substr(0, 30), "ends in the format chunk"},
      {"cut before the samples", good.substr(0, 38), "ends in the header"},
      {"not PCM", wav(adpcm, samples(pcm)), "not PCM or 32-bit float (format 2)"},
      {"rate too low", wav(slow, samples(pcm)), "sample rate 4000 Hz is outside 8000..96000 Hz"},
      {"rate too high", wav(fast, samples(pcm)), "sample rate 192000 Hz is outside"},
      {"no channels", wav(mute, ""), "impossible number of channels (0)"},
      {"12 bits", wav(odd, ""), "12-bit PCM samples are not read"},
      {"16-bit float", wav(floats, ""), "16-bit float samples are not read"},
      {"alignment", wav(aligned, samples(pcm)), "block alignment (3) does not match"},
      {"samples before format",
       std::string("RIFF\x10\x00\x00\x00WAVEdata\x04\x00\x00\x00\x01\x02\x03\x04", 24) + fmtChunk(pcm),
       "samples come before their format"},
      {"format chunk of 4 GB", std::string("RIFF\x10\x00\x00\x00WAVEfmt \xF0\xFF\xFF\xFF", 20),
       "impossible length"},
      {"a chunk of 2 GB before the samples", std::string("RIFF\x10\x00\x00\x00WAVEjunk\x00\x00\x00\x80", 20),
       "impossible length"},
      {"samples missing", wav(pcm, samples(pcm).substr(0, 5), "", 8), "not a complete WAV file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = readAll(c.bytes);
    // A file may be refused on opening or break off later; either way the full four samples must
    // not come out.
    EXPECT_TRUE(r.samples.size() < 4u || !r.opened);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    // Messages begin with the name the reader was given.
    EXPECT_EQ(r.error.rfind("in.wav: ", 0), 0u) << r.error;
  }
}

TEST(WavReader, RecognisedByItsFirstBytes) {
  // The header alone decides, so a file without samples counts, while four bytes are too few: WAVE
  // stands at offset 8.
  EXPECT_TRUE(looksLikeWav(wav(Format{}, "")));
  EXPECT_FALSE(looksLikeWav("1 60\n0 60\n"));
  EXPECT_FALSE(looksLikeWav("RIFF"));
  EXPECT_FALSE(looksLikeWav("RIFF\x10\x00\x00\x00AVI "));
}

}  // namespace
}  // namespace skedola
