// Raw I/Q as SDR programs pipe it out (rtl_sdr's unsigned bytes, signed
// 16-bit pairs, 32-bit float pairs), read as it comes from a file or a pipe:
// complex baseband samples at a rate the reader is told.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Timeline.h"

namespace skedola {

enum class IqFormat { Cu8, Cs16, Cf32 };

// "cu8", "cs16" or "cf32"; false for anything else.
bool parseIqFormat(std::string_view name, IqFormat& format);

// The rates of complex baseband read (Hz), for raw I/Q and two-channel WAV.
constexpr double lowestIqRate = 48000, highestIqRate = 192000;

class RawIqReader {
 public:
  // `name` names the input in errors.
  RawIqReader(ByteSource& source, std::string name, IqFormat format)
      : source_(source), name_(std::move(name)), format_(format) {}
  // Up to `max` samples, I and Q -1..1: their count, 0 at the end, -1 on
  // a read error. A last part of a sample at the end is dropped.
  long read(std::complex<float>* out, std::size_t max);
  const std::string& error() const { return error_; }

 private:
  ByteSource& source_;
  std::string name_;
  IqFormat format_;
  std::string error_;
  std::array<char, 65536> buffer_{};
  std::size_t held_ = 0;
};

}  // namespace skedola
