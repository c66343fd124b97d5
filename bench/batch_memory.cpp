// Peak memory of the tools without a screen against the length of their
// input: `skedola --decode -` fed a keying timeline of 10 MB, 100 MB and
// 1 GB, and `skedola --encode -` fed a text of 10 KB, 100 KB and 1 MB,
// both through a pipe from this program, so that no file of that size is
// needed. The figure is the child's peak resident set (ru_maxrss).
//
//   bench_batch_memory          every row
//   bench_batch_memory quick    the smallest of each
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Figures.h"
#include "platform/Timeline.h"
#include "platform/sim/PracticeSignal.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

namespace fs = std::filesystem;

constexpr double targetMb = 30;

struct Usage {
  bool ok = false;
  double peakMb = 0, seconds = 0;
};

// Runs `binary args...` with `block` written to its standard input until
// `bytes` have gone, standard output thrown away.
Usage feed(const fs::path& binary, const std::vector<std::string>& args, const std::string& block,
           std::uint64_t bytes) {
  int in[2];
  if (pipe(in) != 0) return {};
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    if (FILE* null = std::freopen("/dev/null", "w", stdout); !null) _exit(127);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  for (std::uint64_t sent = 0; sent < bytes;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - sent));
    const ssize_t w = write(in[1], block.data(), n);
    if (w <= 0) break;
    sent += static_cast<std::uint64_t>(w);
  }
  close(in[1]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return {};
  Usage u;
  u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  u.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  u.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return u;
}

// The peer of --encode: the text on standard input to a timeline of PARIS
// timing at 20 wpm, as plain a generator as Python makes it.
const char* const pythonEncoder = R"(
import sys
codes = {'A': '.-', 'B': '-...', 'C': '-.-.', 'D': '-..', 'E': '.', 'F': '..-.', 'G': '--.', 'H': '....',
         'I': '..', 'J': '.---', 'K': '-.-', 'L': '.-..', 'M': '--', 'N': '-.', 'O': '---', 'P': '.--.',
         'Q': '--.-', 'R': '.-.', 'S': '...', 'T': '-', 'U': '..-', 'V': '...-', 'W': '.--', 'X': '-..-',
         'Y': '-.--', 'Z': '--..', '0': '-----', '1': '.----', '2': '..---', '3': '...--', '4': '....-',
         '5': '.....', '6': '-....', '7': '--...', '8': '---..', '9': '----.', '?': '..--..', '/': '-..-.'}
unit = 60.0
out = sys.stdout
gap = 0.0
for line in sys.stdin:
    for c in line.upper():
        code = codes.get(c)
        if code is None:
            gap = max(gap, 7 * unit)
            continue
        for i, e in enumerate(code):
            if gap:
                out.write('0 %.3f\n' % gap)
            out.write('1 %.3f\n' % ((1 if e == '.' else 3) * unit))
            gap = unit
        gap = 3 * unit
out.write('0 %.3f\n' % max(gap, 7 * unit))
)";

std::string sizeName(std::uint64_t bytes) {
  if (bytes >= 1000000000) return format("%llu GB", static_cast<unsigned long long>(bytes / 1000000000));
  if (bytes >= 1000000) return format("%llu MB", static_cast<unsigned long long>(bytes / 1000000));
  return format("%llu KB", static_cast<unsigned long long>(bytes / 1000));
}

void report(const char* tool, const std::string& what, std::uint64_t bytes, const Usage& u) {
  const std::string name =
      format("peak memory (RSS) of %s, %s of %s", tool, sizeName(bytes).c_str(), what.c_str());
  if (!u.ok) {
    figure(name, "FAILED (the tool did not end with status 0)", format("< %.0f MB: NOT met", targetMb));
    return;
  }
  std::printf("%-44s %8.1f MB  %8.1f s\n", name.c_str(), u.peakMb, u.seconds);
  figure(name, format("%.1f MB (%.0f s)", u.peakMb, u.seconds),
         against(format("< %.0f MB", targetMb), u.peakMb < targetMb));
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const fs::path binary = stationBinary();
  if (binary.empty()) return 1;
  std::signal(SIGPIPE, SIG_IGN);  // a tool that ends early is a failed row, not a dead benchmark

  // A contact at 25 wpm with a little jitter, written as --encode writes
  // timelines, over and over.
  KeyingStyle style;
  style.wpm = 25;
  style.jitter = 0.05;
  style.seed = 7;
  std::string timeline;
  for (const KeyingInterval& i :
       keyText("CQ CQ DE QZ9QZ QZ9QZ K QZ9QZ DE QX2RTA GM OM UR RST 599 5NN NAME BOB QTH NEAR LAKE "
               "HW? AR QX2RTA DE QZ9QZ R TNX FER RPRT ES QSO 73 SK ",
               style))
    timeline += formatInterval(i);
  std::string text;
  while (text.size() < 65536) text += "CQ CQ DE QZ9QZ QZ9QZ PSE K UR RST 599 5NN TNX FER QSO 73 GL ";

  const std::vector<std::uint64_t> timelineBytes =
      quick ? std::vector<std::uint64_t>{10000000}
            : std::vector<std::uint64_t>{10000000, 100000000, 1000000000};
  const std::vector<std::uint64_t> textBytes =
      quick ? std::vector<std::uint64_t>{10000} : std::vector<std::uint64_t>{10000, 100000, 1000000};
  for (std::uint64_t bytes : timelineBytes)
    report("--decode -", "timeline", bytes, feed(binary, {"--decode", "-"}, timeline, bytes));
  for (std::uint64_t bytes : textBytes)
    report("--encode -", "text", bytes, feed(binary, {"--encode", "-"}, text, bytes));
  // The speed on a megabyte of text, in quick runs too.
  constexpr std::uint64_t rateBytes = 1000000;
  const Usage largest = feed(binary, {"--encode", "-"}, text, rateBytes);
  // The speed of the largest text, its start and its pipe counted; beside
  // it a peer in the same run, a plain Python generator of the same kind of
  // timeline (PARIS timing, one line an element or gap), fed the same way.
  if (largest.ok && largest.seconds > 0) {
    const double rate = static_cast<double>(rateBytes) / largest.seconds;
    const Usage peer = feed("/usr/bin/python3", {"-c", pythonEncoder}, text, rateBytes);
    const double peerRate = peer.ok && peer.seconds > 0 ? static_cast<double>(rateBytes) / peer.seconds : 0;
    std::printf("--encode -: %.0f characters/s; a Python generator: %.0f characters/s\n", rate, peerRate);
    figure(
        format("--encode - of %s of text: characters a second | a Python generator, same run",
               sizeName(rateBytes).c_str()),
        format("%.0f k/s | ", rate / 1000) + (peerRate > 0 ? format("%.0f k/s", peerRate / 1000) : "not run"),
        against(">= 1 M/s", rate >= 1e6));
  }
  return 0;
}
