// The interactive station: the Linux machine wired up for the kind of run
// asked for, the station run on it, and everything put back however it ends.
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "app/Hooks.h"
#include "app/Options.h"
#include "app/Spots.h"
#include "core/Lines.h"
#include "core/StationState.h"
#include "platform/Console.h"
#include "platform/Pc.h"
#include "platform/linux/AudioCapture.h"
#include "platform/linux/CrashGuard.h"
#include "platform/linux/LinuxMachine.h"
#include "platform/linux/QuietStderr.h"
#include "platform/linux/Render.h"
#include "platform/linux/UdpKeyingPort.h"
#include "platform/sim/SimMachine.h"
#include "platform/sim/SimSoundInput.h"
#include "platform/sim/SkimBand.h"
#include "receiver/ToneSource.h"
#include "screen/MainScreen.h"
#include "skimmer/LiveSkimmer.h"
#include "spots/Spotted.h"
#include "station/Station.h"
#include "transmitter/NetKeyer.h"
#include "transmitter/Ptt.h"

namespace skedola {

namespace {

// The demo's four simulated ports, timed by the real tick. Their log of
// modem-control writes is not read here, so it is kept short.
class DemoSerialPorts final : public SerialPorts {
 public:
  explicit DemoSerialPorts(Timer& timer) : ports_(timer, 4) {}
  SimSerialPorts& sim() { return ports_; }
  int comPortCount() override { return ports_.comPortCount(); }
  std::uint16_t comPortBase(int n) override { return ports_.comPortBase(n); }
  std::uint8_t readModemStatus(std::uint16_t address) override { return ports_.readModemStatus(address); }
  std::uint8_t readModemControl(std::uint16_t address) override { return ports_.readModemControl(address); }
  LostPort takeLostPort() override { return ports_.takeLostPort(); }
  void writeModemControl(std::uint16_t address, std::uint8_t value) override {
    ports_.writeModemControl(address, value);
    for (int n = 1; n <= 4; ++n)
      if (ports_.port(n).writes.size() > writeLogLimit) ports_.port(n).writes.clear();
  }

 private:
  static constexpr std::size_t writeLogLimit = 1024;
  SimSerialPorts ports_;
};

// The busy band of --demo --skim, then silence.
constexpr double demoBandSeconds = 600;

int fail(const std::string& reason) {
  std::fprintf(stderr, "skedola: %s\n", reason.c_str());
  return 2;
}

// The COM table: the devices named on the command line, or else the serial
// devices this machine has, in order, at most four.
std::array<std::string, 5> comDevices(const Options& options) {
  std::array<std::string, 5> devices = options.comDevices;
  bool any = false;
  for (int n = 1; n <= 4; ++n) any = any || !devices[n].empty();
  if (any) return devices;
  std::vector<std::string> found = findSerialDevices();
  for (std::size_t i = 0; i < found.size() && i < 4; ++i) devices[i + 1] = found[i];
  return devices;
}

// The marker of network keying in the status line, and a warning over the
// start-up help when anyone beyond this machine may key the transmitter.
void showNetKeyingOnScreen(const Options& options) {
  noteStatusMarker(StatusMarker::NetKeying, true);
  if (loopbackAddress(options.cwServerAddress)) return;
  const std::string where = options.cwServerAddress + ":" + std::to_string(options.cwServerPort);
  const std::string warning = "anyone who reaches " + where + " keys the transmitter";
  // The box holds one line: the long form where it fits.
  warnAtStart(warning.size() <= 56 ? "Network keying: " + warning : "A" + warning.substr(1));
}

// The marker of a spot server beyond this machine, and a warning over the
// start-up help, as for network keying.
void showOpenSpotsOnScreen(const Options& options) {
  if (options.spotsAddress.empty() || loopbackAddress(options.spotsAddress)) return;
  noteStatusMarker(StatusMarker::OpenSpots, true);
  const std::string where = options.spotsAddress + ":" + std::to_string(options.spotsPort);
  warnAtStart("Spot server: anyone who reaches " + where + " can connect");
}

}  // namespace

int runInteractive(const Options& options) {
  crash::AltStack altStack;  // a fault of the foreground is still let go of cleanly
  // The sound card outlives the machine: the tick that reads it stops first.
  std::unique_ptr<AudioCapture> capture;
  // The skimmer reads the sound card on its own thread, the tone source its
  // copy; --demo --skim's sound card is a simulated one.
  std::unique_ptr<SimSoundInput> demoSound;
  std::unique_ptr<SpotFeed> spots;  // outlives the skimmer that tells it
  // However the run ends, the view forgets the feed's rig link before it goes.
  struct ForgetRig {
    ~ForgetRig() { useViewRig(nullptr); }
  } forgetRig;
  std::unique_ptr<LiveSkimmer> skimmer;
  std::unique_ptr<ToneSource> tone;
  LinuxMachine linux;
  std::string error;
  bool replayedAudio = false;
  if (!linux.watchSignals(error)) return fail(error);

  if (options.kind == RunKind::Station) {
    if (!linux.openSerialPorts(comDevices(options), error)) return fail(error);
  } else {
    std::shared_ptr<SignalSource> signal;
    if (options.kind == RunKind::Replay) {
      signal = makeReplaySignal(options.replayFile, error, options.pitch, &replayedAudio);
      if (!signal) return fail(error.empty() ? options.replayFile + ": cannot be replayed" : error);
    } else {
      signal = makePracticeSignal(options);
    }
    auto ports = std::make_unique<DemoSerialPorts>(linux.timer());
    ports->sim().port(3).source = signal;  // COM3, CTS: where the station listens at first
    linux.useSerialPorts(std::move(ports));
  }
  if (options.rxAudio) {
    // No sound input is told before the screen is taken.
    capture = AudioCapture::open(*options.rxAudio, error);
    if (!capture) return fail(error);
  }
  if (options.skimLive) {
    SampleStream* device = capture.get();
    if (!device) {
      demoSound = std::make_unique<SimSoundInput>(linux.timer(), demoBandAudio(demoBandSeconds), 8000);
      device = demoSound.get();
    }
    skimmer = std::make_unique<LiveSkimmer>(*device);
    tone = std::make_unique<ToneSource>(skimmer->tap(), options.pitch);
    if (wantsSpotFeed(options)) {
      // Told before the screen: a port in use, a file that cannot be written.
      spots = std::make_unique<SpotFeed>(options, false, nullptr);
      spots->quiet = true;
      if (!spots->start(error)) return fail(error);
      skimmer->setListener(spots.get());
      if (options.dialKhz) setViewDialHz(*options.dialKhz * 1000);
      useViewRig(spots->rig());
      showOpenSpotsOnScreen(options);
    }
  } else if (capture) {
    tone = std::make_unique<ToneSource>(*capture, options.pitch);
  }
  if (!options.recordKeying.empty() && !linux.recordKeying(options.recordKeying, error)) return fail(error);
  ScopedKeyObserver recording(linux.keyRecorder());
  configurePtt(options.pttRts, options.pttLeadMs, options.pttTailMs);
  usePttOnRts(options.pttRts);
  if (options.pttRts && !options.recordKeying.empty() &&
      !linux.recordPtt(options.recordKeying + ".ptt", error))
    return fail(error);
  setPttObserver(linux.pttRecorder());
  // However the run ends, nothing observes the recorder after it is gone.
  struct ForgetPtt {
    ~ForgetPtt() {
      setPttObserver(nullptr);
      usePttOnRts(false);
      configurePtt(false, 0, 0);
    }
  } forgetPtt;
  linux.onLinesRestored = [] { announceKey(); };
  UdpKeyingPort keyingPort;
  if (!options.cwServerAddress.empty()) {
    // Said before the port is opened: it is what the operator asked for.
    if (!loopbackAddress(options.cwServerAddress))
      std::fprintf(stderr,
                   "skedola: warning: --cw-server %s:%d listens beyond this machine: whoever can reach the "
                   "port keys the transmitter%s\n",
                   options.cwServerAddress.c_str(), options.cwServerPort,
                   options.cwServerAllow.empty() ? " (--cw-server-allow names who may)" : "");
    if (!keyingPort.open(options.cwServerAddress, options.cwServerPort, error)) return fail(error);
    AllowedSenders allowed;
    for (const std::string& net : options.cwServerAllow) allowed.add(net, error);
    keyingPort.allow(allowed);
    configureNetKeying(&keyingPort, NetKeyingSettings{options.cwServerAllowExit});
    showNetKeyingOnScreen(options);
  }
  configureTxTimeout(options.txTimeout ? options.txTimeout : defaultKeyTimeout,
                     options.txTimeout ? options.txTimeout : defaultPttTimeout);
  // However the run ends, the station forgets the port before it goes.
  struct Unconfigure {
    ~Unconfigure() { configureNetKeying(nullptr, {}); }
  } unconfigure;
  std::unique_ptr<Speaker> sideTone = makeSideTone(linux.timer(), options, error);
  if (!sideTone) return fail(error);
  linux.useSpeaker(std::move(sideTone));
  if (!linux.startTerminal(error)) return fail(error);
  linux.install();
  std::unique_ptr<CrashHook> crashHook = makeCrashHook(linux.timer());
  ScopedKeyObserver crashWatch(crashHook.get());
  if (crashHook) {
    Machine m = machine();
    m.timer = crashHook.get();
    setMachine(m);
  }

  overrideSettings(options, options.rxAudio.has_value() || replayedAudio || options.skimLive);

  useReceiveSource(tone.get());
  useLiveSkimmer(skimmer.get());
  if (skimmer) {
    skimmer->setStationSource(tone.get());
    skimmer->start();
  }
  std::string failure;
  try {
    // The sound library reports a device that went away on stderr, from its
    // own threads, over the screen; while the screen is up that goes nowhere
    // (the station tells the loss in its message box).
    std::optional<QuietStderr> quiet;
    if (capture) quiet.emplace();
    runStation();
  } catch (const FatalError& e) {
    failure = e.message();
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an unknown error";
  }
  linux.shutdown();
  useReceiveSource(nullptr);
  useLiveSkimmer(nullptr);
  if (skimmer) skimmer->stop();
  useViewRig(nullptr);
  if (spots) spots->finish();
  if (!failure.empty()) return fail(failure);
  // The screen's farewell first: the station itself ended well; then what
  // went wrong with its files, each a file error.
  std::fputs(screenLines(console().snapshot(), linux.utf8()).c_str(), stdout);
  std::fflush(stdout);
  int status = 0;
  if (keyingPort.refused() > 0)
    std::fprintf(stderr, "skedola: --cw-server dropped %llu datagram(s) from senders not allowed\n",
                 static_cast<unsigned long long>(keyingPort.refused()));
  if (!linux.recordingError().empty()) status = fail(linux.recordingError());
  if (!station().saveError.empty()) status = fail(station().saveError);
  return status;
}

}  // namespace skedola
