/*
 * Turns each decoded transmission into one at the radio's frequency, passes it on to the printer
 * and derives spot lines from it. The dial comes from a fixed option or the rig link; nearby
 * frequencies are grouped into numbered channels, which the spot finder receives along with the
 * text. Resulting lines go to standard output, a file and a telnet server, as chosen. Set quiet
 * before start(), call start() before the first transmission, and finish() after the last.
 */
#include "app/Spots.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/RigLink.h"
#include "platform/linux/RigctldLink.h"
#include "platform/linux/TelnetSpotServer.h"
#include "platform/linux/UdpKeyingPort.h"
#include "spots/SpotLine.h"
#include "spots/Spotted.h"

namespace skedola {

namespace {

// Compared with a channel's latest frequency: after 700 Hz, 735 joins the channel and 741 opens a
// new one.
constexpr double trackHz = 40;

}  // namespace

// A dial or rig alone is enough, because the printed frequencies are then converted by the feed
// even when no spots are wanted.
bool wantsSpotFeed(const Options& o) {
  return o.spotsOnly || !o.spotsAddress.empty() || !o.spotsFile.empty() || o.dialKhz || !o.rig.empty();
}

// Keeps a reference to the options, which must outlive the feed. Without a mycall setting the
// spotter stays empty and transmission() makes no spots.
SpotFeed::SpotFeed(const Options& options, bool iq, SkimListener* printer)
    : options_(options), iq_(iq), printer_(printer) {
  // Settings are in the order given, so the last mycall wins.
  for (const auto& [name, value] : options.settings) {
    if (name == "mycall") spotter_ = value;
  }
  for (char& c : spotter_) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  startUtc_ = static_cast<std::int64_t>(std::time(nullptr));
}

// Cleans up after a failed start() or an early return; after an explicit finish() there is nothing
// left to release.
SpotFeed::~SpotFeed() { finish(); }

// On failure, whatever was already opened stays open until finish() or the destructor.
bool SpotFeed::start(std::string& error) {
  if (!options_.spotsFile.empty()) {
    file_ = std::fopen(options_.spotsFile.c_str(), "a");
    if (!file_) {
      error = "--spots-file " + options_.spotsFile + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!options_.rig.empty()) {
    rig_ = std::make_unique<RigctldLink>();
    if (!rig_->configure(options_.rig, error)) return false;
    // The live station tells a loss and a return in its message box (the
    // view shows the frequency), and its screen waits for no daemon.
    rig_->tellFirstLink = !quiet;
    // A few seconds for a first frequency; without it the spots wait for none.
    rig_->start(quiet ? 0 : 3);
    tellRig();
  }
  if (!options_.spotsAddress.empty()) {
    server_ = std::make_unique<TelnetSpotServer>(spotter_);
    if (!quiet)
      server_->note = [](const std::string& what) { std::fprintf(stderr, "skedola: %s\n", what.c_str()); };
    // Said before the port is opened: it is what the operator asked for.
    if (!loopbackAddress(options_.spotsAddress)) {
      std::fprintf(stderr,
                   "skedola: warning: the spot server listens beyond this machine (%s): anyone who reaches "
                   "it can connect\n",
                   options_.spotsAddress.c_str());
    }
    if (!server_->open(options_.spotsAddress, options_.spotsPort, error)) return false;
    server_->start();
    if (!quiet) {
      std::fprintf(stderr, "skedola: spots for cluster clients on telnet %s:%d\n",
                   options_.spotsAddress.c_str(), server_->boundPort());
    }
  }
  return true;
}

void SpotFeed::tellRig() {
  if (quiet) return;  // the station's foreground takes them (takeRigNotice)
  std::string message;
  while (rig_ && rig_->takeMessage(message)) std::fprintf(stderr, "skedola: %s\n", message.c_str());
}

// A channel follows its signal: 700, 730, then 760 Hz keep one id, each step being within 40 Hz of
// the last. Channels unheard for longer than the finder's window are dropped first, so a later
// signal there gets a new id.
std::uint32_t SpotFeed::channelOf(double hz, double seconds) {
  std::erase_if(tracks_, [&](const Track& t) { return seconds - t.seconds > SpotFinder::windowSeconds; });
  Track* best = nullptr;
  for (Track& t : tracks_) {
    if (std::fabs(t.hz - hz) <= trackHz && (!best || std::fabs(t.hz - hz) < std::fabs(best->hz - hz)))
      best = &t;
  }
  if (!best) {
    tracks_.push_back({nextId_++, hz, seconds});
    return tracks_.back().id;
  }
  best->hz = hz;
  best->seconds = seconds;
  return best->id;
}

void SpotFeed::transmission(const SkimTransmission& t) {
  tellRig();
  DialReading dial;
  // A dial given on the command line takes precedence over the rig; 7030 kHz becomes 7030000 Hz.
  if (options_.dialKhz) {
    dial = {*options_.dialKhz * 1000.0, RigMode::Cw, true, true};
  } else if (rig_) {
    dial = rig_->dial();
  }
  SkimTransmission heard = t;
  heard.frequencyHz = signalFrequencyHz(dial, t.frequencyHz, iq_);
  if (printer_) printer_->transmission(heard);
  // Before the rig has answered once there is no frequency to spot on.
  if (spotter_.empty() || (rig_ && !dial.known)) return;
  const std::uint32_t channel = channelOf(heard.frequencyHz, t.seconds);
  for (const Spot& spot :
       finder_.take({channel, t.seconds, heard.frequencyHz, t.snrDb, t.wpm, std::string_view(t.text)})) {
    // Spot times are input seconds added to the clock time at construction: 12.9 s in gives start
    // plus 12.
    const std::string line =
        spotLine(spotter_, spot, startUtc_ + static_cast<std::int64_t>(std::floor(spot.seconds)));
    if (options_.spotsOnly) {
      if (std::fprintf(stdout, "%s\n", line.c_str()) < 0 && writeError == 0) writeError = errno;
      // Flushed line by line, so that a program reading the pipe gets each spot at once.
      std::fflush(stdout);
    }
    if (file_) {
      std::fprintf(file_, "%s\n", line.c_str());
      std::fflush(file_);
    }
    if (server_) server_->publish(line);
    noteSpotted(spot.call);
  }
}

RigLink* SpotFeed::rig() const { return rig_.get(); }

// May be called twice, as each resource is cleared once released. The rig link is stopped before
// its last messages are taken, and destroyed after that.
void SpotFeed::finish() {
  if (server_) server_->stop();
  server_.reset();
  if (rig_) rig_->stop();
  tellRig();
  rig_.reset();
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace skedola
