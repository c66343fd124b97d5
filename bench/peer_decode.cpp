// Decoding against a peer: every timeline of the accuracy benchmark goes
// to this station's receiver (the code path of --decode) and to the
// adaptive receiver of libcw, an independent implementation from Debian
// (libcw-dev) used through its public receive API only. Both character
// error rates are printed side by side.
//
// libcw is handed the timestamps of each key-down and key-up, and is asked
// for a character every millisecond of space, as a program polling it in
// real time would. What it returns as dots and dashes is shown as this
// station's TEXT window would show that sign, so the two are scored by
// the same rule: only the reading of the timing is compared.
#include <libcw.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DecodeCases.h"
#include "Figures.h"
#include "app/Decode.h"

using namespace skedola;
using namespace skedola::bench;

namespace {

constexpr long pollStepUs = 1000;
constexpr long tailUs = 5'000'000;  // space after the timeline, for the last word

timeval at(long long us) {
  us += 1'000'000'000'000LL;  // far from zero, which stands for "now"
  return timeval{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
}

class PeerReceiver {
 public:
  explicit PeerReceiver(int initialWpm) {
    cw_set_receive_speed(initialWpm);  // only while adaptive tracking is off
    cw_enable_adaptive_receive();
  }

  std::string run(const std::vector<KeyingInterval>& timeline) {
    long long now = 0;  // [us]
    for (const KeyingInterval& i : timeline) {
      const long long end = now + static_cast<long long>(i.milliseconds * 1000.0 + 0.5);
      if (i.mark) {
        mark(now, end);
      } else {
        space(now, end);
      }
      now = end;
    }
    space(now, now + tailUs);
    return out_;
  }

 private:
  void mark(long long from, long long to) {
    // A character already given out is cleared first; one still being
    // built goes on.
    if (given_) {
      cw_clear_receive_buffer();
      given_ = false;
    }
    timeval a = at(from), b = at(to);
    cw_start_receive_tone(&a);
    cw_end_receive_tone(&b);
    pending_ = true;
  }

  void space(long long from, long long to) {
    for (long long t = from + pollStepUs; pending_ && t <= to; t += pollStepUs) {
      timeval tv = at(t);
      char representation[64] = {};
      bool endOfWord = false, error = false;
      if (!cw_receive_representation(&tv, representation, &endOfWord, &error)) {
        if (errno == EAGAIN) continue;
        cw_clear_receive_buffer();  // nothing it can give: start afresh
        pending_ = given_ = false;
        break;
      }
      if (!given_) {
        if (blankDue_) out_ += ' ';
        out_ += shownForPattern(representation);
        given_ = true;
        blankDue_ = false;
      }
      if (endOfWord) {
        blankDue_ = true;  // written before the next sign, so none trails
        cw_clear_receive_buffer();
        pending_ = given_ = false;
      }
    }
  }

  std::string out_;
  bool pending_ = false;   // marks since the last clear
  bool given_ = false;     // the character of those marks is written
  bool blankDue_ = false;  // a word gap came after the last sign written
};

// The library keeps its receiver in global state that a reset does not
// bring back to where a program starts (its speed averages stay), so each
// timeline is decoded in a process of its own, from the library's start.
std::string decodeFresh(const std::vector<KeyingInterval>& timeline, int initialWpm) {
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string text = PeerReceiver(initialWpm).run(timeline);
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  struct Named {
    const char* name;
    Receiver receive;
  };
  // libcw from the speed this station's receiver starts at (sample period
  // 10: a dash of four samples is 146 ms, 25 wpm), and from its own default.
  const Named receivers[] = {
      {"this station", [](const std::vector<KeyingInterval>& t) { return decodeTimeline(t); }},
      {"libcw from 25 wpm", [](const std::vector<KeyingInterval>& t) { return decodeFresh(t, 25); }},
      {"libcw from 12 wpm",
       [](const std::vector<KeyingInterval>& t) { return decodeFresh(t, CW_SPEED_INITIAL); }},
  };
  constexpr std::size_t count = std::size(receivers);

  // --show WPM JITTER SEED: every receiver's text of one timeline, to see
  // what a figure counts.
  if (argc == 5 && std::string(argv[1]) == "--show") {
    const auto timeline = mixedTimeline(std::atof(argv[2]), std::atof(argv[3]), std::atoi(argv[4]));
    std::printf("%-18s [%s]\n", "reference", reference(mixedText).c_str());
    for (const Named& r : receivers)
      std::printf("%-18s [%s]\n", r.name, cp437ToUtf8(r.receive(timeline)).c_str());
    return 0;
  }

  std::printf("Character error rate (edit distance / reference length, %zu characters; mean of %d seeds):\n",
              reference(mixedText).size(), seeds);
  std::printf("%s | %s | %s\n\n", receivers[0].name, receivers[1].name, receivers[2].name);
  std::printf("| wpm | jitter 0 %% | jitter 5 %% | jitter 10 %% |\n|---:|---|---|---|\n");
  std::vector<std::string> rows;
  for (double wpm : speeds) {
    std::printf("| %2.0f |", wpm);
    std::string per[count];
    for (double jitter : jitters) {
      for (std::size_t r = 0; r < count; ++r) {
        const double rate = 100.0 * errorRate(receivers[r].receive, wpm, jitter);
        std::printf(" %.1f%s", rate, r + 1 < count ? " \\|" : " % |");
        per[r] += format("%s%.1f", per[r].empty() ? "" : " / ", rate);
      }
    }
    std::printf("\n");
    rows.push_back(per[0] + " % | " + per[1] + " % | " + per[2] + " %");
  }

  std::printf("\nCharacters after a speed jump until ten in a row are right (mean, worst of %d seeds):\n",
              seeds);
  std::printf("%s | %s | %s\n\n", receivers[0].name, receivers[1].name, receivers[2].name);
  std::printf("| jump | jitter 0 %% | jitter 5 %% | jitter 10 %% |\n|---|---|---|---|\n");
  std::vector<std::string> lockRows;
  for (const auto& jump : jumps) {
    std::printf("| %2.0f -> %2.0f wpm |", jump[0], jump[1]);
    std::string theirs;
    for (double jitter : jitters) {
      for (std::size_t r = 0; r < count; ++r) {
        const std::string lock = formatLock(lockAfterJump(receivers[r].receive, jump[0], jump[1], jitter));
        std::printf(" %s%s", lock.c_str(), r + 1 < count ? " \\|" : " |");
        if (r == 1) theirs += (theirs.empty() ? "" : " / ") + lock;
      }
    }
    std::printf("\n");
    lockRows.push_back(theirs);
  }
  std::printf("\n");

  for (std::size_t i = 0; i < rows.size(); ++i)
    figure(
        format("decode CER at %.0f wpm, jitter 0 / 5 / 10 %%: this station | libcw from 25 wpm | from 12 wpm",
               speeds[i]),
        rows[i]);
  for (std::size_t i = 0; i < lockRows.size(); ++i)
    figure(format("libcw from 25 wpm: signs to lock after %.0f -> %.0f wpm, jitter 0 / 5 / 10 %%",
                  jumps[i][0], jumps[i][1]),
           lockRows[i]);
  return 0;
}
