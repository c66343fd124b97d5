// WAV files of a receiver's audio, read as they come (a file or a pipe):
// PCM of 8, 16, 24 or 32 bits or 32-bit float, 8000-96000 Hz (or up to a
// higher rate a reader allows, for I/Q), the first channel of as many as
// there are or every channel. Anything else, a truncated file or a
// header with absurd values, is an error that says what is wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Timeline.h"

namespace skedola {

// Whether the first bytes of a file are those of a WAV file ("RIFF....WAVE").
bool looksLikeWav(std::string_view firstBytes);

// Bytes already taken off a source (to recognise it) handed out again first.
class PrefixedSource final : public ByteSource {
 public:
  PrefixedSource(std::string prefix, ByteSource& rest) : prefix_(std::move(prefix)), rest_(rest) {}
  long read(char* buffer, std::size_t size, std::string& error) override;
  bool ready() override { return pos_ < prefix_.size() || rest_.ready(); }

 private:
  std::string prefix_;
  std::size_t pos_ = 0;
  ByteSource& rest_;
};

// Up to `size` bytes, waiting until they are all there or the source ends:
// their count, or -1 with `error`.
long readFully(ByteSource& source, char* buffer, std::size_t size, std::string& error);

class WavReader {
 public:
  // `name` names the input in errors.
  WavReader(ByteSource& source, std::string name) : source_(source), name_(std::move(name)) {}
  // Reads the header up to the samples; false with error() set.
  bool open();
  // The highest rate open() accepts (96000 unless set, before open()).
  void setHighestRate(double hz) { highestRate_ = hz; }
  double sampleRate() const { return rate_; }
  int channels() const { return channels_; }
  int bitsPerSample() const { return bits_; }
  bool isFloat() const { return float_; }
  // Up to `max` samples of the first channel, -1..1: their count, 0 at the
  // end of the samples, -1 on an error (a truncated file among them).
  long read(float* out, std::size_t max);
  // Up to `maxFrames` whole frames, every channel, interleaved; the same
  // answers as read().
  long readFrames(float* out, std::size_t maxFrames);
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& reason);
  bool bytes(char* out, std::size_t n, const char* what);
  long readSome(float* out, std::size_t max, bool everyChannel);

  ByteSource& source_;
  std::string name_;
  std::string error_;
  double rate_ = 0;
  double highestRate_ = 96000;
  int channels_ = 0, bits_ = 0;
  bool float_ = false;
  std::size_t frameBytes_ = 0;
  bool toEnd_ = false;           // the length is not known (a stream): up to the end
  std::uint64_t remaining_ = 0;  // bytes of samples still to come
  std::array<char, 65536> buffer_{};
  std::size_t held_ = 0;  // bytes of a frame begun in buffer_
};

}  // namespace skedola
