// The skimmer: every CW signal of a band decoded at once. A filter bank
// (Channelizer) splits the band into bins; an averaged spectrum gives the
// noise floor of each region of it; a bin whose power stands over the floor
// in marks and spaces long enough to be keying (not a steady carrier, not a
// click, not the skirt of a stronger signal beside it) opens a channel,
// which reads the envelope of its bin from a few seconds back, follows the
// signal as it drifts and decodes it with an AdaptiveDecoder of its own. A
// channel silent for long closes and gives its memory back.
//
// Pure computation, fed blocks of samples by one thread; it allocates when a
// channel opens, never per sample.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "skimmer/Channelizer.h"
#include "skimmer/SkimListener.h"

namespace skedola {

class SkimChannel;

class Skimmer {
 public:
  // Audio is 8000..96000 Hz; I/Q (complex baseband) 48000..192000 Hz.
  Skimmer(double sampleRate, bool iq, SkimListener* listener = nullptr);
  ~Skimmer();
  Skimmer(const Skimmer&) = delete;
  Skimmer& operator=(const Skimmer&) = delete;

  void setListener(SkimListener* listener) { listener_ = listener; }
  // Complex baseband (I/Q), or real audio.
  void feed(const std::complex<float>* samples, std::size_t count);
  void feed(const float* audio, std::size_t count);
  // The end of the input: every channel's last characters are closed and
  // its transmission given.
  void finish();

  double seconds() const { return static_cast<double>(fed_) / bank_.sampleRate(); }
  double lowestHz() const { return bank_.frequency(0); }
  double highestHz() const { return bank_.frequency(bank_.bins() - 1); }
  const Channelizer& bank() const { return bank_; }

  // What the live view shows of a channel.
  struct ChannelView {
    std::uint32_t id = 0;  // the same for a channel while it is open
    double frequencyHz = 0, snrDb = 0, wpm = 0;
    std::string lastCall;  // the last call sign heard on it
    std::string recent;    // its last 40 characters (code page 437)
  };
  std::size_t openChannels() const { return channels_.size(); }
  // The open channels, lowest frequency first.
  void channels(std::vector<ChannelView>& out) const;
  // The averaged spectrum in `columns` equal parts of lowHz..highHz: the
  // strongest bin of each in dB over its region's noise floor.
  void spectrum(double lowHz, double highHz, std::size_t columns, std::vector<float>& out) const;
  // The channel `id`'s edges go to `listener` from now on (0 or null: no
  // channel's); false when no such channel is open. A channel that closes
  // stops telling.
  bool follow(std::uint32_t id, SkimEdgeListener* listener);

 private:
  void onFrame();
  void updateFloors();
  void detect(int bin, float power, float near);
  void considerOpening();
  void open(int bin);
  void closeChannel(std::size_t index);
  void claim(int bin, int by);
  void resetBin(int bin);

  Channelizer bank_;
  SkimListener* listener_;
  std::uint64_t fed_ = 0;
  std::uint64_t frames_ = 0;
  int bins_;

  // Per bin: this frame's power, the averaged spectrum, the noise floor of
  // its region, the sliding maximum of the power around it.
  std::vector<float> power_, average_, floor_, near_;
  std::vector<float> prefix_, suffix_;  // for near_
  // Per bin, while no channel holds it: whether it is keying.
  struct BinState {
    std::uint32_t markStart = 0, lastMarkEnd = 0, countingSince = 0;
    std::uint16_t onFrames = 0, coincident = 0;
    std::uint8_t marks = 0, longMarks = 0;
    bool on = false, steady = false, click = false;
    float peak = 0;
    float markSum = 0;  // of the power in its marks, for their mean
  };
  std::vector<BinState> state_;
  std::vector<int> rose_;  // the bins whose mark began this frame
  std::size_t roseBefore_ = 0;
  std::vector<std::uint8_t> claimed_;  // channels holding the bin or one near it
  // The last frames of every bin (the logarithm of the power), so that a
  // channel opened reads its signal from where the keying began.
  std::vector<std::uint16_t> history_;
  std::vector<std::unique_ptr<SkimChannel>> channels_;
  std::uint32_t nextId_ = 1;
  std::vector<std::complex<float>> audioBlock_;
};

}  // namespace skedola
