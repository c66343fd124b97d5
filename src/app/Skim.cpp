// --skim: the input is recognised by its first bytes (a WAV file: one
// channel audio, two I/Q) or read as raw I/Q when --iq-format says so, fed
// to the skimmer block by block as it comes, each transmission printed as
// soon as it closes.
#include "app/Skim.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "app/Options.h"
#include "app/Spots.h"
#include "platform/Cp437.h"
#include "platform/IqReader.h"
#include "platform/WavReader.h"
#include "platform/linux/InputFile.h"
#include "skimmer/Skimmer.h"

namespace skedola {

namespace {

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A listener can't return a failure, so the first errno is kept here, before later calls overwrite
// it, and runSkim's loop notices the broken stream through ferror.
class Printer final : public SkimListener {
 public:
  explicit Printer(bool json) : json_(json) {}
  void transmission(const SkimTransmission& t) override {
    const std::string line = formatTransmission(t, json_);
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() && writeError == 0)
      writeError = errno;
  }
  int writeError = 0;

 private:
  bool json_;
};

// Standard output is flushed first, so that lines already printed come before the message when
// both go to one terminal.
int fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "skedola: %s\n", message.c_str());
  return 2;
}

}  // namespace

std::string formatTransmission(const SkimTransmission& t, bool json) {
  const std::string text = utf8FromCp437(t.text);
  // Holds just the numeric fields; the text is appended as a string, so its length isn't bound by
  // this buffer.
  char head[160];
  // -0 is no frequency anyone reads.
  const double hz = std::round(t.frequencyHz) == 0 ? 0.0 : t.frequencyHz;
  if (json) {
    std::snprintf(head, sizeof head,
                  "{\"seconds\":%.1f,\"freq\":%.0f,\"snr\":%.0f,\"wpm\":%.0f,\"text\":", t.seconds, hz,
                  t.snrDb, t.wpm);
    return head + jsonString(text) + "}\n";
  }
  std::snprintf(head, sizeof head, "%.1f\t%.0f\t%.0f\t%.0f\t", t.seconds, hz, t.snrDb, t.wpm);
  return head + text + "\n";
}

// Returns 2 when the input or the spot feed fails, 1 when memory runs out or standard output can't
// be written, otherwise 0.
int runSkim(const Options& options) {
  std::string error;
  std::unique_ptr<InputFile> input = InputFile::open(options.skimFile, error);
  if (!input) return fail(error);
  // Standard output is block-buffered into a pipe or file; without this hook, finished lines could
  // sit in the buffer while a slow stream is idle.
  input->beforeWait = [] { std::fflush(stdout); };
  Printer printer(options.json);
  try {
    std::unique_ptr<WavReader> wav;
    std::unique_ptr<RawIqReader> raw;
    std::unique_ptr<PrefixedSource> prefixed;
    double rate = 0;
    bool iq = false;
    if (!options.iqFormat.empty()) {
      IqFormat format{};
      parseIqFormat(options.iqFormat, format);
      raw = std::make_unique<RawIqReader>(*input, input->name(), format);
      rate = options.iqRate;
      iq = true;
    } else {
      char head[12];
      const long n = readFully(*input, head, sizeof head, error);
      if (n < 0) return fail(input->name() + ": " + error);
      const std::string first(head, static_cast<std::size_t>(n));
      if (!looksLikeWav(first))
        return fail(input->name() + ": not a WAV file; raw I/Q needs --iq-format cu8|cs16|cf32 and --rate N");
      // The bytes taken for the format check can't be read again from a pipe, so the reader gets
      // them back ahead of the rest.
      prefixed = std::make_unique<PrefixedSource>(first, *input);
      wav = std::make_unique<WavReader>(*prefixed, input->name());
      // The channel count is unknown until open(), so the higher I/Q limit is allowed first and
      // mono is held to 96000 Hz afterwards.
      wav->setHighestRate(highestIqRate);
      if (!wav->open()) return fail(wav->error());
      rate = wav->sampleRate();
      if (wav->channels() == 1) {
        if (rate > 96000)
          return fail(input->name() + ": audio at " + std::to_string(static_cast<long>(rate)) +
                      " Hz: mono audio is read at 8000..96000 Hz");
      } else if (wav->channels() == 2) {
        iq = true;
        if (rate < lowestIqRate)
          return fail(input->name() + ": I/Q at " + std::to_string(static_cast<long>(rate)) +
                      " Hz: two-channel I/Q is read at 48000..192000 Hz");
      } else {
        return fail(input->name() + ": a WAV file of " + std::to_string(wav->channels()) +
                    " channels: --skim reads one (audio) or two (I and Q)");
      }
    }
    // Declared before the skimmer, which is handed a pointer to it, and so destroyed after it, on
    // the early returns too.
    std::unique_ptr<SpotFeed> spots;
    if (wantsSpotFeed(options)) {
      spots = std::make_unique<SpotFeed>(options, iq, options.spotsOnly ? nullptr : &printer);
      if (!spots->start(error)) return fail(error);
    }
    Skimmer skimmer(rate, iq, spots ? static_cast<SkimListener*>(spots.get()) : &printer);
    // --realtime: no faster than the samples' own time.
    const auto began = std::chrono::steady_clock::now();
    // Counts sample frames, not floats: an I/Q pair adds one, so fed / rate is the input's time in
    // seconds.
    std::uint64_t fed = 0;
    constexpr std::size_t block = 4096;
    std::vector<float> samples(2 * block);
    std::vector<std::complex<float>> complexSamples(block);
    for (;;) {
      // Once output has failed, reading on would be wasted work, and on an endless stream it would
      // not stop.
      if (std::ferror(stdout)) break;
      long n = 0;
      if (raw) {
        n = raw->read(complexSamples.data(), block);
        if (n < 0) return fail(raw->error());
        if (n == 0) break;
        skimmer.feed(complexSamples.data(), static_cast<std::size_t>(n));
      } else if (iq) {
        n = wav->readFrames(samples.data(), block);
        if (n < 0) return fail(wav->error());
        if (n == 0) break;
        for (long i = 0; i < n; ++i) complexSamples[i] = {samples[2 * i], samples[2 * i + 1]};
        skimmer.feed(complexSamples.data(), static_cast<std::size_t>(n));
      } else {
        n = wav->read(samples.data(), block);
        if (n < 0) return fail(wav->error());
        if (n == 0) break;
        skimmer.feed(samples.data(), static_cast<std::size_t>(n));
      }
      fed += static_cast<std::uint64_t>(n);
      if (options.realtime) {
        std::fflush(stdout);
        // The target is counted from the start, so decoding time doesn't add up as drift. A block
        // of 4096 at 48000 Hz lasts about 85 ms; if decoding took 20, the sleep is about 65. When
        // behind, it doesn't wait.
        std::this_thread::sleep_until(began + std::chrono::duration<double>(static_cast<double>(fed) / rate));
      }
    }
    // Comes before spots->finish(), since transmissions reported here still need the spot file and
    // server open.
    if (!std::ferror(stdout)) skimmer.finish();
    if (spots) {
      spots->finish();
      if (printer.writeError == 0) printer.writeError = spots->writeError;
    }
  } catch (const std::bad_alloc&) {
    // Written directly, because fail() takes a std::string, which could need memory again.
    std::fprintf(stderr, "skedola: out of memory\n");
    return 1;
  }
  int writeError = printer.writeError;
  // Buffered output may meet a full disk only at this flush, so its result counts as well.
  if (std::fflush(stdout) != 0 && writeError == 0) writeError = errno;
  if (std::ferror(stdout)) {
    // EIO stands in when the stream is marked failed but no errno was kept, as after a failed
    // flush in the beforeWait hook.
    std::fprintf(stderr, "skedola: standard output: %s\n", std::strerror(writeError ? writeError : EIO));
    return 1;
  }
  return 0;
}

}  // namespace skedola
