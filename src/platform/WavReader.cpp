/*
 * Reads a WAV stream front to back, without seeking, and gives its samples as floats. open() must
 * succeed first: it walks the chunks, checks the format and stops at the first sample byte. Then
 * read() or readFrames() go through readSome(), which fetches bytes into buffer_, converts the
 * whole frames and keeps a partial one for the next call. remaining_ counts the sample bytes still
 * due, unless toEnd_ says that the stream simply runs to its end. Failures leave their reason in
 * error_.
 */
#include "platform/WavReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace skedola {

namespace {

// Each byte goes through unsigned char, since a plain char may be signed and a byte such as 0xFF
// would then fill the higher bits with ones. The shifts make the result independent of the host's
// byte order.
std::uint32_t le32(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}
std::uint16_t le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}

constexpr std::uint16_t formatPcm = 1, formatFloat = 3, formatExtensible = 0xFFFE;
// A data chunk this long is what writers to a pipe give when they cannot
// know the length: the samples go on to the end.
constexpr std::uint32_t unknownLength = 0xFFFFFFFF;
// Chunks before the samples (names, cue points) are never this long in a
// recording; one that says so is a broken header, not something to skip.
constexpr std::uint32_t longestSkippedChunk = 16u << 20;

}  // namespace

// Bytes 4 to 7, the RIFF length, are not looked at, so a stream whose writer could not fill them
// in still passes.
bool looksLikeWav(std::string_view b) {
  return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WAVE";
}

// Gives the prefix first and only then turns to the other source. The two are never joined in one
// call, so a caller can get fewer bytes than it asked for before the end.
long PrefixedSource::read(char* buffer, std::size_t size, std::string& error) {
  if (pos_ < prefix_.size()) {
    const std::size_t n = std::min(size, prefix_.size() - pos_);
    std::memcpy(buffer, prefix_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  return rest_.read(buffer, size, error);
}

// Repeats the read because a source may give less than asked. A count below size therefore means
// the input ended; on an error the bytes already got are not counted.
long readFully(ByteSource& source, char* buffer, std::size_t size, std::string& error) {
  std::size_t got = 0;
  while (got < size) {
    const long n = source.read(buffer + got, size - got, error);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

bool WavReader::fail(const std::string& reason) {
  error_ = name_ + ": " + reason;
  return false;
}

// All n bytes or failure; what names the place for the message about a file that ends early.
bool WavReader::bytes(char* out, std::size_t n, const char* what) {
  std::string reason;
  const long got = readFully(source_, out, n, reason);
  if (got < 0) return fail(reason);
  if (static_cast<std::size_t>(got) < n)
    return fail(std::string("not a complete WAV file: it ends in ") + what);
  return true;
}

bool WavReader::open() {
  char head[12];
  if (!bytes(head, sizeof head, "the RIFF header")) return false;
  if (!looksLikeWav(std::string_view(head, sizeof head))) return fail("not a WAV file (no RIFF/WAVE header)");
  bool haveFormat = false;
  // Left only by returning: at the data chunk, on a bad header, or when bytes() finds the input at
  // its end.
  for (;;) {
    char chunk[8];
    if (!bytes(chunk, sizeof chunk,
               haveFormat ? "the header, before the samples" : "the header, before the format"))
      return false;
    const std::string_view id(chunk, 4);
    const std::uint32_t size = le32(chunk + 4);
    if (id == "fmt ") {
      if (size < 16 || size > 1024)
        return fail("the format chunk has an impossible length (" + std::to_string(size) + ")");
      char fmt[1024];
      // Chunks are padded to an even length that their size field leaves out. As size is at most
      // 1024, the padded length still fits fmt.
      const std::uint32_t padded = size + (size & 1);
      if (!bytes(fmt, padded, "the format chunk")) return false;
      std::uint16_t tag = le16(fmt);
      channels_ = le16(fmt + 2);
      const std::uint32_t rate = le32(fmt + 4);
      const std::uint16_t align = le16(fmt + 12);
      bits_ = le16(fmt + 14);
      if (tag == formatExtensible) {
        // The real format tag sits at byte 24 of the longer chunk, so the length is checked before
        // it is read.
        if (size < 40) return fail("the extensible format chunk is too short");
        tag = le16(fmt + 24);  // the first two bytes of the sub-format GUID
      }
      if (tag != formatPcm && tag != formatFloat)
        return fail("the samples are not PCM or 32-bit float (format " + std::to_string(tag) + ")");
      float_ = tag == formatFloat;
      if (channels_ < 1 || channels_ > 64)
        return fail("impossible number of channels (" + std::to_string(channels_) + ")");
      if (rate < 8000 || rate > highestRate_)
        return fail("sample rate " + std::to_string(rate) + " Hz is outside 8000.." +
                    std::to_string(static_cast<long>(highestRate_)) + " Hz");
      if (float_ ? bits_ != 32 : (bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32))
        return fail(std::to_string(bits_) + "-bit " + (float_ ? "float" : "PCM") +
                    " samples are not read (PCM 8, 16, 24 or 32 bits, float 32)");
      // Bytes of one sample from every channel: 2 channels of 16 bits give 4. The checks above
      // keep it above zero, which the divisions in readSome() rely on.
      frameBytes_ = static_cast<std::size_t>(channels_) * static_cast<std::size_t>(bits_ / 8);
      if (align != frameBytes_)
        return fail("the block alignment (" + std::to_string(align) + ") does not match " +
                    std::to_string(channels_) + " channels of " + std::to_string(bits_) + " bits");
      rate_ = rate;
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return fail("the samples come before their format");
      // With toEnd_ set, remaining_ holds no real count and is not consulted.
      toEnd_ = size == unknownLength;
      remaining_ = size;
      return true;
    } else {
      if (size > longestSkippedChunk)
        return fail("a chunk before the samples has an impossible length (" + std::to_string(size) + ")");
      // Includes the padding byte; the limit above keeps the addition from overflowing. The chunk
      // is read through buffer_ to skip it, as a ByteSource cannot seek.
      std::uint32_t left = size + (size & 1);
      while (left > 0) {
        const std::uint32_t n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(buffer_.size()));
        if (!bytes(buffer_.data(), n, "the header, before the samples")) return false;
        left -= n;
      }
    }
  }
}

// Gives the first channel alone, one value per frame.
long WavReader::read(float* out, std::size_t max) { return readSome(out, max, false); }

// Gives every channel interleaved, so out must hold maxFrames times the number of channels. The
// result counts frames, not values.
long WavReader::readFrames(float* out, std::size_t maxFrames) { return readSome(out, maxFrames, true); }

// max and the result count frames for both callers; 0 means the end of the samples and -1 an error
// kept in error_.
long WavReader::readSome(float* out, std::size_t max, bool everyChannel) {
  if (max == 0) return 0;
  // Whole frames into the buffer, after the part of one left over.
  std::size_t want = std::min(max * frameBytes_, buffer_.size() / frameBytes_ * frameBytes_);
  // want counts the held bytes too. With 4-byte frames, 2 bytes held, 10 remaining and max 100, it
  // falls from 400 to 12, and the source is asked for 10.
  if (!toEnd_) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, remaining_ + held_));
  // Reached when the data chunk is used up. Bytes still held then mean its length was no multiple
  // of a frame: 10 bytes in 4-byte frames give two frames and leave 2 bytes over.
  if (want <= held_) {
    if (held_ > 0 && !toEnd_) {
      fail("not a complete WAV file: it ends within a sample");
      return -1;
    }
    return 0;
  }
  std::string reason;
  // One read only, so a live stream's samples are passed on as they come and fewer than max frames
  // is normal.
  const long n = source_.read(buffer_.data() + held_, want - held_, reason);
  if (n < 0) {
    fail(reason);
    return -1;
  }
  if (n == 0) {
    if (!toEnd_ && remaining_ > 0) {
      fail("not a complete WAV file: " + std::to_string(remaining_) + " bytes of samples missing");
      return -1;
    }
    return 0;  // a stream's last part of a frame is dropped
  }
  if (!toEnd_) remaining_ -= static_cast<std::uint64_t>(n);
  const std::size_t have = held_ + static_cast<std::size_t>(n);
  // With 11 bytes and 4-byte frames this is 2, and 3 bytes stay for the next call.
  const std::size_t frames = have / frameBytes_;
  const std::size_t perFrame = everyChannel ? static_cast<std::size_t>(channels_) : 1;
  const std::size_t sampleBytes = static_cast<std::size_t>(bits_ / 8);
  if (bits_ == 16) {
    // The common case on its own: no division nor choice on every sample.
    std::size_t i = 0;
    for (std::size_t f = 0; f < frames; ++f)
      for (std::size_t c = 0; c < perFrame; ++c)
        out[i++] = static_cast<float>(
            static_cast<std::int16_t>(le16(buffer_.data() + f * frameBytes_ + c * 2)) / 32768.0);
  }
  for (std::size_t i = 0; bits_ != 16 && i < frames * perFrame; ++i) {
    // i runs over output values. For 24-bit stereo with every channel, i = 3 is frame 1, channel
    // 1, at byte 6 + 3 = 9.
    const char* p = buffer_.data() + (i / perFrame) * frameBytes_ + (i % perFrame) * sampleBytes;
    double v = 0;
    switch (bits_) {
      // 8-bit samples are unsigned with silence at 128, so 0 becomes -1.0.
      case 8: v = (static_cast<unsigned char>(p[0]) - 128) / 128.0; break;
      case 16: v = static_cast<std::int16_t>(le16(p)) / 32768.0; break;
      case 24: {
        // The three bytes go into the top of the word so that their sign bit becomes its sign bit;
        // the shift back by 8 then keeps the sign. Bytes 00 00 80 give -8388608, which is -1.0.
        std::int32_t s =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 8 |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 16 |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 24);
        v = (s >> 8) / 8388608.0;
        break;
      }
      case 32:
        if (float_) {
          float x;
          std::memcpy(&x, p, 4);
          // Float files can hold any value: what lies beyond full scale is limited, and NaN or
          // infinity becomes silence.
          v = std::isfinite(x) ? std::clamp(static_cast<double>(x), -1.0, 1.0) : 0.0;
        } else {
          v = static_cast<std::int32_t>(le32(p)) / 2147483648.0;
        }
        break;
    }
    out[i] = static_cast<float>(v);
  }
  held_ = have - frames * frameBytes_;
  // The partial frame moves to the front, where the next read appends to it. With no whole frame,
  // source and target are the same place, which memcpy does not allow.
  std::memmove(buffer_.data(), buffer_.data() + frames * frameBytes_, held_);
  // Returning 0 here would look like the end, so it reads again; each round adds at least one byte
  // or ends.
  if (frames == 0) return readSome(out, max, everyChannel);
  return static_cast<long>(frames);
}

}  // namespace skedola
