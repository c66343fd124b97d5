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
#include <fcntl.h>
#include <libcw.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "AccuracyTables.h"
#include "Figures.h"
#include "app/Decode.h"
#include "app/DecodeAdaptive.h"
#include "platform/Cp437.h"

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

// Timelines decoded by libcw ahead of the tables, several at a time, so
// that the tables only look them up.
std::map<std::pair<std::size_t, int>, std::string> peerTexts;
bool collecting = false;
std::vector<std::pair<std::vector<KeyingInterval>, int>> wanted;

std::size_t hashOf(const std::vector<KeyingInterval>& timeline) {
  std::size_t h = timeline.size();
  for (const KeyingInterval& i : timeline)
    h = h * 1000003u ^ std::hash<double>()(i.milliseconds) ^ (i.mark ? 0x9E37u : 0u);
  return h;
}

std::string peerAt(const std::vector<KeyingInterval>& timeline, int wpm) {
  const auto key = std::make_pair(hashOf(timeline), wpm);
  if (collecting) {
    if (peerTexts.emplace(key, std::string()).second) wanted.emplace_back(timeline, wpm);
    return {};
  }
  const auto found = peerTexts.find(key);
  return found != peerTexts.end() ? found->second : decodeFresh(timeline, wpm);
}

void decodeWanted(int parallel) {
  std::size_t next = 0, done = 0;
  struct Job {
    pid_t pid;
    int fd;
    std::size_t index;
    std::string text;
  };
  std::vector<Job> running;
  while (done < wanted.size()) {
    while (next < wanted.size() && static_cast<int>(running.size()) < parallel) {
      int fds[2];
      if (pipe(fds) != 0) return;
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        close(fds[0]);
        const std::string text = PeerReceiver(wanted[next].second).run(wanted[next].first);
        for (std::size_t at = 0; at < text.size();) {
          const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        _exit(0);
      }
      close(fds[1]);
      running.push_back({child, fds[0], next++, {}});
    }
    // Read the oldest to its end; the others go on meanwhile.
    Job job = std::move(running.front());
    running.erase(running.begin());
    char buf[4096];
    for (ssize_t n; (n = read(job.fd, buf, sizeof buf)) > 0;)
      job.text.append(buf, static_cast<std::size_t>(n));
    close(job.fd);
    waitpid(job.pid, nullptr, 0);
    peerTexts[{hashOf(wanted[job.index].first), wanted[job.index].second}] = job.text;
    ++done;
  }
}

// Decoding speed, each in the same run: an hour of the mixed text at 20 wpm
// with 5 % jitter through `skedola --decode` (both decoders; the process
// with its start and the file read) and through libcw in a child process
// (its time from the first key-down to the last poll). Times real time.
double stationSeconds(const std::filesystem::path& binary, const std::filesystem::path& file,
                      const char* decoder) {
  const bench::DecodeRun r = bench::runDecode(binary, file, decoder);
  return r.ok ? r.seconds : -1;
}

double peerSeconds(const std::vector<KeyingInterval>& timeline) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const auto started = std::chrono::steady_clock::now();
    const std::string text = PeerReceiver(20).run(timeline);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (write(fds[1], &s, sizeof s) != sizeof s || text.empty()) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  double s = -1;
  if (read(fds[0], &s, sizeof s) != sizeof s) s = -1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

int speedFigures() {
  namespace fs = std::filesystem;
  const fs::path binary = stationBinary();
  if (binary.empty()) return 1;
  std::string tmpl = (fs::temp_directory_path() / "skedola-speed-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const fs::path dir = tmpl, file = dir / "hour.timeline";
  std::vector<KeyingInterval> timeline;
  double ms = 0;
  for (int seed = 1; ms < 3600e3; ++seed) {
    for (const KeyingInterval& i : keyText(std::string(mixedText) + " ", normalStyle(20, 0.05, seed))) {
      timeline.push_back(i);
      ms += i.milliseconds;
    }
    timeline.push_back({false, 1200.0 / 20 * 7});  // a word gap before the next round
    ms += 1200.0 / 20 * 7;
  }
  {
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (!out) return 1;
    for (const KeyingInterval& i : timeline) std::fputs(formatInterval(i).c_str(), out);
    if (std::fclose(out) != 0) return 1;
  }
  const double seconds = ms / 1000.0;
  // The best of three of each: the machine is shared.
  auto best = [](auto run) {
    double b = -1;
    for (int i = 0; i < 3; ++i) {
      const double s = run();
      if (s > 0 && (b < 0 || s < b)) b = s;
    }
    return b;
  };
  const double classic = best([&] { return stationSeconds(binary, file, "classic"); });
  const double adaptive = best([&] { return stationSeconds(binary, file, "adaptive"); });
  const double peer = best([&] { return peerSeconds(timeline); });
  fs::remove_all(dir);
  auto times = [&](double s) { return s > 0 ? format("%.0f x", seconds / s) : std::string("failed"); };
  std::printf("an hour at 20 wpm: classic %.3f s, adaptive %.3f s, libcw %.3f s\n", classic, adaptive, peer);
  figure("--decode of a 1-hour timeline, times real time: classic | adaptive | libcw, same run",
         times(classic) + " | " + times(adaptive) + " | " + times(peer),
         against("classic >= libcw", classic > 0 && peer > 0 && classic <= peer));
  return classic > 0 && adaptive > 0 && peer > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<NamedReceiver> receivers = {
      {"adaptive", [](const std::vector<KeyingInterval>& t, double) { return decodeTimelineAdaptive(t); }},
      {"libcw",
       [](const std::vector<KeyingInterval>& t, double wpm) { return peerAt(t, static_cast<int>(wpm)); }},
      {"classic", [](const std::vector<KeyingInterval>& t, double) { return decodeTimeline(t); }},
  };

  // speed: the decoding speed figures alone.
  if (argc == 2 && std::string(argv[1]) == "speed") return speedFigures();

  // --show WPM JITTER GLITCHES SEED: every receiver's text of one timeline,
  // to see what a figure counts.
  if (argc == 6 && std::string(argv[1]) == "--show") {
    const double wpm = std::atof(argv[2]);
    const auto timeline = mixedTimeline(wpm, std::atof(argv[3]), std::atof(argv[4]), std::atoi(argv[5]));
    std::printf("%-10s [%s]\n", "reference", reference(mixedText).c_str());
    for (const NamedReceiver& r : receivers)
      std::printf("%-10s [%s]\n", r.name.c_str(), utf8FromCp437(r.receive(timeline, wpm)).c_str());
    return 0;
  }

  // First every timeline libcw is to read, with the tables' output thrown
  // away; then libcw on all of them, eight at a time.
  {
    std::fflush(stdout);
    const int saved = dup(1), null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    collecting = true;
    const std::vector<NamedReceiver> peerOnly = {receivers[1]};
    accuracyTable(peerOnly);
    jumpTable(peerOnly);
    styledTable(peerOnly);
    startTable({receivers[1], {"libcw from its default", [](const std::vector<KeyingInterval>& t, double) {
                                 return peerAt(t, CW_SPEED_INITIAL);
                               }}});
    collecting = false;
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    decodeWanted(8);
  }

  std::printf(
      "libcw: its adaptive receiver, started at the true speed (for a jump: the speed before it).\n\n");
  const AccuracyGrid grid = accuracyTable(receivers);
  // Against libcw: at or below it in every cell, at most half where it is
  // above 2 %.
  int cells = 0, met = 0;
  std::string missed;
  for (std::size_t g = 0; g < std::size(glitchRates); ++g)
    for (std::size_t s = 0; s < std::size(speeds); ++s)
      for (std::size_t j = 0; j < std::size(jitters); ++j) {
        const double ours = grid[0][g][s][j], theirs = grid[1][g][s][j];
        const bool ok = ours <= theirs + 1e-9 && (theirs <= 2.0 || ours <= theirs / 2 + 1e-9);
        ++cells;
        if (ok) {
          ++met;
        } else {
          missed += format(" %.0f wpm/%.0f %%/%.1f g (%.1f vs %.1f)", speeds[s], 100 * jitters[j],
                           glitchRates[g], ours, theirs);
        }
      }
  figure("adaptive against libcw: cells at or below libcw, at most half of it where it is above 2 %",
         format("%d of %d", met, cells) + (missed.empty() ? "" : ";" + missed),
         against("every cell", met == cells));

  const auto locks = jumpTable(receivers);
  for (std::size_t r = 0; r < 2; ++r) {
    int worst = 0;
    bool never = false;
    for (const auto& jump : locks[r])
      for (const Lock& l : jump) {
        worst = std::max(worst, l.worst);
        never = never || l.never > 0;
      }
    figure(receivers[r].name + ": signs after a jump until ten in a row are right, worst",
           never ? std::string("never (some runs)") : format("%d", worst));
  }
  // From the start-up state libcw is also run from its own default speed.
  std::vector<NamedReceiver> fromStart = receivers;
  fromStart.push_back({"libcw from its default (12 wpm)", [](const std::vector<KeyingInterval>& t, double) {
                         return peerAt(t, CW_SPEED_INITIAL);
                       }});
  startTable(fromStart);
  const auto styled = styledTable(receivers);
  for (std::size_t r = 0; r < receivers.size(); ++r) {
    double worst = 0;
    for (double v : styled[r]) worst = std::max(worst, v);
    figure(receivers[r].name + ": CER with Farnsworth spacing or weighting, worst", format("%.1f %%", worst));
  }
  return speedFigures();
}
