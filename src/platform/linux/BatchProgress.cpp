#include "platform/linux/BatchProgress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace skedola {

namespace {

constexpr auto quietFor = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(250);

// 950, 12.3 k, 4.5 M, 1.2 G.
std::string amount(double n) {
  char text[32];
  if (n < 1e3) {
    std::snprintf(text, sizeof text, "%.0f", n);
  } else if (n < 1e6) {
    std::snprintf(text, sizeof text, "%.1f k", n / 1e3);
  } else if (n < 1e9) {
    std::snprintf(text, sizeof text, "%.1f M", n / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.1f G", n / 1e9);
  }
  return text;
}

std::string duration(double seconds) {
  char text[32];
  const long s = std::lround(seconds);
  if (s < 60) {
    std::snprintf(text, sizeof text, "%ld s", s);
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld h %02ld min", s / 3600, s / 60 % 60);
  }
  return text;
}

void writeAll(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(2, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a progress line is not worth a failure
    done += static_cast<std::size_t>(n);
  }
}

// Standard error is a terminal, and not the one standard output writes to
// (there the output shows how far the work is, and a line redrawn in place
// would be mixed into it).
bool terminalOfItsOwn() {
  if (!::isatty(2)) return false;
  struct stat err {
  }, out{};
  if (::fstat(2, &err) != 0) return false;
  return !(::isatty(1) && ::fstat(1, &out) == 0 && out.st_rdev == err.st_rdev);
}

}  // namespace

BatchProgress::BatchProgress(std::string unit, std::uint64_t total)
    : unit_(std::move(unit)),
      total_(total),
      shown_(terminalOfItsOwn()),
      start_(std::chrono::steady_clock::now()) {}

BatchProgress::~BatchProgress() { finish(); }

std::string BatchProgress::line(const std::string& unit, std::uint64_t done, std::uint64_t total,
                                double seconds) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string text = amount(static_cast<double>(done));
  if (total > 0) {
    text += " of " + amount(static_cast<double>(total)) + " " + unit;
    char share[16];
    std::snprintf(
        share, sizeof share, " (%.0f %%)",
        std::floor(100.0 * static_cast<double>(std::min(done, total)) / static_cast<double>(total)));
    text += share;
  } else {
    text += " " + unit;
  }
  text += ", " + amount(rate) + " " + unit + "/s";
  if (total > 0 && rate > 0 && done < total)
    text += ", " + duration(static_cast<double>(total - done) / rate) + " left";
  return text;
}

void BatchProgress::draw(std::uint64_t done) {
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < quietFor || (drawn_ && now - lastDraw_ < redrawEvery)) return;
  lastDraw_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Back to the start of the line, the text, and the rest of the line cleared.
  std::string text = "\r";
  text += line(unit_, done, total_, seconds);
  text += "\033[K";
  writeAll(text);
}

void BatchProgress::finish() {
  if (!drawn_) return;
  drawn_ = false;
  writeAll("\r\033[K");
}

}  // namespace skedola
