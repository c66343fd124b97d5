// Spots from --skim: each transmission's frequency made the radio's from
// the dial (--dial-khz, --rig), its calls put through the spot rules, and
// every spot line printed (--spots), served (--spots-telnet) and appended
// to a file (--spots-file). The transmissions themselves go on to the
// printer unless --spots.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Options.h"
#include "skimmer/SkimListener.h"
#include "spots/SpotFinder.h"

namespace skedola {

class RigLink;
class RigctldLink;
class TelnetSpotServer;

class SpotFeed final : public SkimListener {
 public:
  // `printer`: where transmissions go on to (null: nowhere).
  SpotFeed(const Options& options, bool iq, SkimListener* printer);
  ~SpotFeed() override;
  // Opens the file, the server and the rig link; false with the reason.
  bool start(std::string& error);
  void transmission(const SkimTransmission& t) override;
  // The end of the input: the clients are told, the file closed.
  void finish();
  // The rig link (null without --rig), for the live station's view.
  RigLink* rig() const;
  int writeError = 0;  // errno of a failed write to standard output
  // The live station's screen: nothing on standard error.
  bool quiet = false;

 private:
  std::uint32_t channelOf(double hz, double seconds);
  void tellRig();

  const Options& options_;
  bool iq_;
  SkimListener* printer_;
  std::string spotter_;
  SpotFinder finder_;
  std::int64_t startUtc_ = 0;
  std::FILE* file_ = nullptr;
  std::unique_ptr<TelnetSpotServer> server_;
  std::unique_ptr<RigctldLink> rig_;
  // The channels by frequency: the skimmer follows a signal in ±40 Hz.
  struct Track {
    std::uint32_t id;
    double hz, seconds;
  };
  std::vector<Track> tracks_;
  std::uint32_t nextId_ = 1;
};

// Whether the options ask for spots or a dial frequency.
bool wantsSpotFeed(const Options& options);

}  // namespace skedola
