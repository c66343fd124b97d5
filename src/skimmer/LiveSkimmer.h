// The skimmer beside the live station: a thread of its own reads the sound
// card (the only reader of the device), feeds the skimmer and hands a copy
// of every sample on to the station's tone detector through a lock-free
// ring (tap()); what the SKIMMER view shows is published under a lock of
// its own, never the interrupt gate. A channel chosen to be followed is a
// receive source (followed()): its edges, decided by the skimmer, are the
// line the station's receiver reads, through a lock-free ring as well.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/LineIo.h"
#include "platform/SampleStream.h"
#include "skimmer/Skimmer.h"

namespace skedola {

class LiveSkimmer final : private SkimEdgeListener {
 public:
  // Made on the foreground before the tick starts (it plans the FFT).
  explicit LiveSkimmer(SampleStream& device);
  ~LiveSkimmer() override;
  LiveSkimmer(const LiveSkimmer&) = delete;
  LiveSkimmer& operator=(const LiveSkimmer&) = delete;

  void start();
  void stop();
  // Every transmission closed goes to `listener` too, on the skimmer's
  // thread (spots); set before start.
  void setListener(SkimListener* listener) { skimmer_.setListener(listener); }

  // The device as the station's tone source reads it (from the tick).
  SampleStream& tap() { return tap_; }
  // The followed channel as a receive line (from the tick).
  ReceiveSource& followed() { return source_; }

  struct Snapshot {
    double lowHz = 0, highHz = 0;
    std::vector<float> spectrum;  // dB over the floor, across lowHz..highHz
    std::vector<Skimmer::ChannelView> channels;
    std::uint32_t followed = 0;
  };
  // The view's copy, made at most `columns` wide; at least twice a second.
  void snapshot(Snapshot& out, std::size_t columns);
  // Follows channel `id` at `hz` (the label shows it); 0 follows none.
  void follow(std::uint32_t id, double hz);
  // The receive source the station had before a channel was followed (its
  // tone detector), to go back to.
  void setStationSource(ReceiveSource* source) { stationSource_ = source; }
  ReceiveSource* stationSource() const { return stationSource_; }
  // Wakes the foreground after each new snapshot while on.
  void setViewOpen(bool open) { viewOpen_.store(open); }

 private:
  class Tap final : public SampleStream {
   public:
    explicit Tap(SampleStream& device) : device_(device) {}
    double sampleRate() const override { return device_.sampleRate(); }
    std::size_t read(float* out, std::size_t max) override;
    bool running() override { return device_.running(); }
    std::string lostReason() override { return device_.lostReason(); }
    void put(const float* samples, std::size_t count);

   private:
    SampleStream& device_;
    static constexpr std::size_t capacity = 1 << 17;
    std::unique_ptr<float[]> ring_{new float[capacity]};
    std::atomic<std::size_t> head_{0}, tail_{0};  // written by put, read by read
  };

  class Followed final : public ReceiveSource {
   public:
    bool mark() override;
    bool timesChanges() const override { return true; }
    std::size_t takeChanges(TimedChange* out, std::size_t max, double& knownMs) override;
    std::string_view label() const override { return {label_, labelLength_}; }
    std::string_view name() const override { return "SKIMMER"; }
    void put(double seconds, bool mark);
    void setKnown(double seconds) { knownMs_.store(seconds * 1000); }
    void setLabel(double hz);

   private:
    static constexpr std::size_t capacity = 256;
    std::array<TimedChange, capacity> ring_{};
    std::atomic<std::size_t> head_{0}, tail_{0};
    std::atomic<double> knownMs_{0};
    bool level_ = false;
    char label_[8] = {'S', 'K', 'I', 'M'};
    std::size_t labelLength_ = 4;
  };

  void run();
  void edge(double seconds, bool mark) override { source_.put(seconds, mark); }
  void known(double seconds) override { source_.setKnown(seconds); }
  void publish();

  SampleStream& device_;
  Tap tap_;
  Followed source_;
  Skimmer skimmer_;
  std::thread thread_;
  std::atomic<bool> running_{false}, viewOpen_{false};
  std::atomic<std::uint32_t> wanted_{0};
  std::uint32_t following_ = 0;
  ReceiveSource* stationSource_ = nullptr;

  std::mutex lock_;  // the published view
  Snapshot published_;
  std::vector<Skimmer::ChannelView> scratch_;
};

// The live skimmer of this run, for the SKIMMER view (null: none). Set
// before the tick starts and cleared after it stops.
void useLiveSkimmer(LiveSkimmer* skimmer);
LiveSkimmer* liveSkimmer();

}  // namespace skedola
