// The sound card's capture: the blocks it asks of PortAudio, a share of the
// time from the sound to the receive line.
#include <gtest/gtest.h>

#include "platform/linux/AudioCapture.h"

namespace skedola {
namespace {

TEST(AudioCapture, BlocksAreShortAtEveryRate) {
  // A fixed count of frames is short at 48 kHz but 16 ms at 8 kHz.
  for (double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    const double seconds = static_cast<double>(AudioCapture::framesPerBuffer(rate)) / rate;
    EXPECT_GE(seconds, 0.001);
    EXPECT_LE(seconds, 0.002);
  }
}

}  // namespace
}  // namespace skedola
