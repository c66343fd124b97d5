/*
 * Turns a byte stream of I/Q pairs into complex floats. Each read tops up the buffer from the
 * source, converts the whole samples in it and keeps any leftover bytes for the next call.
 */
#include "platform/IqReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace skedola {

// An unknown name leaves `format` untouched.
bool parseIqFormat(std::string_view name, IqFormat& format) {
  if (name == "cu8")
    format = IqFormat::Cu8;
  else if (name == "cs16")
    format = IqFormat::Cs16;
  else if (name == "cf32")
    format = IqFormat::Cf32;
  else
    return false;
  return true;
}

long RawIqReader::read(std::complex<float>* out, std::size_t max) {
  if (max == 0) return 0;
  const std::size_t sampleBytes = format_ == IqFormat::Cu8 ? 2 : format_ == IqFormat::Cs16 ? 4 : 8;
  for (;;) {
    // Limited to whole samples that fit both `out` and the buffer, so count cannot exceed max.
    const std::size_t want = std::min(max * sampleBytes, buffer_.size() / sampleBytes * sampleBytes);
    if (want > held_) {
      std::string reason;
      const long n = source_.read(buffer_.data() + held_, want - held_, reason);
      if (n < 0) {
        error_ = name_ + ": " + reason;
        return -1;
      }
      if (n == 0) return 0;
      held_ += static_cast<std::size_t>(n);
    }
    const std::size_t count = held_ / sampleBytes;
    // Less than one sample has come: read on, since returning 0 would mean the end.
    if (count == 0) continue;
    for (std::size_t i = 0; i < count; ++i) {
      const char* p = buffer_.data() + i * sampleBytes;
      float re = 0, im = 0;
      switch (format_) {
        case IqFormat::Cu8:
          // Bytes centre on 127.5, so 0 and 255 give about -0.996 and 0.996.
          re = (static_cast<unsigned char>(p[0]) - 127.5f) / 128.0f;
          im = (static_cast<unsigned char>(p[1]) - 127.5f) / 128.0f;
          break;
        case IqFormat::Cs16: {
          std::int16_t a, b;
          std::memcpy(&a, p, 2);
          std::memcpy(&b, p + 2, 2);
          re = a / 32768.0f;
          im = b / 32768.0f;
          break;
        }
        case IqFormat::Cf32:
          std::memcpy(&re, p, 4);
          std::memcpy(&im, p + 4, 4);
          // Whatever a broken writer put there must not poison the filters.
          re = std::isfinite(re) ? std::clamp(re, -1.0f, 1.0f) : 0.0f;
          im = std::isfinite(im) ? std::clamp(im, -1.0f, 1.0f) : 0.0f;
          break;
      }
      out[i] = {re, im};
    }
    held_ -= count * sampleBytes;
    // With cs16, 10 bytes make two samples and the last 2 bytes move to the front, where the next
    // read continues them.
    std::memmove(buffer_.data(), buffer_.data() + count * sampleBytes, held_);
    return static_cast<long>(count);
  }
}

}  // namespace skedola
