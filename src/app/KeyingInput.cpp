/*
 * Turns a byte source into keying intervals, whether it holds a written timeline or a WAV file.
 * openKeyingInput reads a few bytes to tell the two apart and hands them to the chosen reader as a
 * prefix, since a pipe cannot be wound back. A timeline is parsed straight through; audio goes
 * block by block through the tone detector into a queue that next() empties. readKeyingFile runs
 * the same path over a named file and collects the result.
 */
#include "app/KeyingInput.h"

#include <deque>

#include "platform/WavReader.h"
#include "platform/linux/InputFile.h"
#include "receiver/ToneDetector.h"

namespace skedola {

namespace {

class TimelineInput final : public KeyingInput {
 public:
  TimelineInput(std::string prefix, ByteSource& rest, const std::string& name)
      : source_(std::move(prefix), rest), reader_(source_, name) {}
  bool next(KeyingInterval& out) override { return reader_.next(out); }
  const std::string& error() const override { return reader_.error(); }

 private:
  // Declared before the reader built on it: members are constructed in this order and destroyed in
  // reverse.
  PrefixedSource source_;
  IntervalReader reader_;
};

class AudioInput final : public KeyingInput {
 public:
  AudioInput(std::string prefix, ByteSource& rest, const std::string& name)
      : source_(std::move(prefix), rest), wav_(source_, name) {}
  bool open(double pitch) {
    if (!wav_.open()) return false;
    // The callback holds `this`, so the object must stay where it was made; the unique_ptr that
    // owns it sees to that.
    keying_ = std::make_unique<AudioKeying>(wav_.sampleRate(), pitch,
                                            [this](const KeyingInterval& i) { queue_.push_back(i); });
    return true;
  }
  bool next(KeyingInterval& out) override {
    // A block may complete no interval or several, so blocks are fed until one is queued or the
    // audio ends.
    while (queue_.empty() && !ended_) {
      const long n = wav_.read(block_, blockSize);
      if (n < 0) return false;
      if (n == 0) {
        // Finishing may still queue intervals, so the queue is looked at again after the loop.
        keying_->finish();
        ended_ = true;
      } else {
        keying_->feed(block_, static_cast<std::size_t>(n));
      }
    }
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
  }
  const std::string& error() const override { return wav_.error(); }
  bool isAudio() const override { return true; }

 private:
  static constexpr std::size_t blockSize = 4096;
  PrefixedSource source_;
  WavReader wav_;
  std::unique_ptr<AudioKeying> keying_;
  std::deque<KeyingInterval> queue_;
  float block_[blockSize];
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<KeyingInput> openKeyingInput(ByteSource& source, const std::string& name, double pitch,
                                             std::string& error) {
  // Only as many bytes as it takes to tell: a timeline from a live pipe is
  // decided on its first byte and not held back.
  std::string head;
  char buffer[12];
  while (head.size() < sizeof buffer &&
         std::string_view("RIFF").substr(0, std::min<std::size_t>(head.size(), 4)) ==
             std::string_view(head).substr(0, std::min<std::size_t>(head.size(), 4))) {
    // Asks for just the bytes still missing, so `head` never passes 12. An empty head matches
    // "RIFF" trivially and gets a first read; "RI" reads on, "1" stops.
    const long n = source.read(buffer, sizeof buffer - head.size(), error);
    if (n < 0) {
      error = name + ": " + error;
      return nullptr;
    }
    if (n == 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  if (!looksLikeWav(head)) return std::make_unique<TimelineInput>(std::move(head), source, name);
  auto audio = std::make_unique<AudioInput>(std::move(head), source, name);
  if (!audio->open(pitch)) {
    error = audio->error();
    return nullptr;
  }
  return audio;
}

bool readKeyingFile(const std::string& path, double pitch, std::vector<KeyingInterval>& out,
                    std::string& error, bool* audio) {
  std::unique_ptr<InputFile> file = InputFile::open(path, error);
  if (!file) return false;
  std::unique_ptr<KeyingInput> input = openKeyingInput(*file, path, pitch, error);
  if (!input) return false;
  if (audio) *audio = input->isAudio();
  // Intervals read before an error stay in `out`, though the result is false.
  KeyingInterval interval;
  while (input->next(interval)) out.push_back(interval);
  if (!input->error().empty()) {
    error = input->error();
    return false;
  }
  return true;
}

}  // namespace skedola
