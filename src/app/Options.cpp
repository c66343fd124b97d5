/*
 * Turns the command line into one Options value, or into a message saying why it cannot. A loop
 * takes the arguments from left to right and checks each value by itself; the checks that weigh
 * options against each other come after it, so they do not depend on the order given. Several
 * fields use empty or zero for "not given", which holds as long as the accepted ranges shut zero
 * out. The help and version texts are built here too, and a last flush of standard output yields
 * the exit code for what was printed.
 */
#include "app/Options.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "files/Settings.h"
#include "platform/linux/UdpKeyingPort.h"
#include "transmitter/Keyer.h"

namespace skedola {

namespace {

// Takes the whole text or nothing: "12x" fails because the parse stops before the end, and
// from_chars itself refuses an empty text, a leading blank, a plus sign and a number too big for
// an int. After "12x" `value` already holds 12, so callers must look at the result before they use
// it.
bool parseInt(const std::string& text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// An option that sets one of the remembered settings for this run.
struct SettingOption {
  std::string_view option;
  std::string_view setting;
  // Empty marks an option that takes an argument, so a fixed value can never be the empty text.
  std::string_view fixedValue;  // the value of an option that takes none
  bool withEncode;              // also for --encode, which has a side tone but no screen
};

// Two options may share a setting, as --sidetone and --no-sidetone do; the test for a setting
// given twice goes by the setting and so catches the pair.
constexpr SettingOption settingOptions[] = {
    {"--units", "units", "", false},
    {"--mycall", "mycall", "", false},
    {"--sidetone", "sidetone", "", true},
    {"--no-sidetone", "sidetone", "off", true},
    {"--sidetone-volume", "sidetone-volume", "", true},
};

// The pointer leads into the constant table and stays valid for the whole run; null means the
// option is not one of these.
const SettingOption* settingOption(std::string_view option) {
  for (const SettingOption& o : settingOptions)
    if (o.option == option) return &o;
  return nullptr;
}

}  // namespace

// On false, `options` may be partly filled and is not fit for use; `error` holds the reason.
// Fields whose options are not met keep what the caller passed in, so a fresh Options is expected.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  // Counts how often a kind of run was asked for, not how many different ones: "--demo --demo"
  // gives 2 and is refused like "--demo --decode FILE".
  int kinds = 0;
  // Options met that need a station, with --encode or without.
  std::vector<std::string> stationOnly, screenOnly;
  // Lead and tail may both be 0, so their values cannot tell whether they were given; this flag
  // does.
  bool pttTimes = false;
  auto setKind = [&](RunKind k) {
    options.kind = k;
    ++kinds;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves `i` onto the argument so that the loop does not read it again as an option; `a` stays
    // bound to the option itself. The next argument is taken whatever it looks like, even with a
    // leading dash, so an option that minds must check for itself.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs an argument";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      setKind(RunKind::Help);
    } else if (a == "--version") {
      setKind(RunKind::Version);
    } else if (a == "--demo") {
      setKind(RunKind::Demo);
    } else if (a == "--list-audio") {
      setKind(RunKind::ListAudio);
    } else if (a == "--rx-audio") {
      // The device is optional: a next argument that is no option names it.
      options.rxAudio = "";
      // The empty text set above means the sound card was asked for with no device named, which
      // differs from an unset rxAudio. In "--rx-audio --skim" the dash keeps --skim from being
      // taken as a device.
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') options.rxAudio = args[++i];
    } else if (a == "--pitch") {
      if (!value(v)) return false;
      int n = 0;
      if (!parseInt(v, n) || n < 200 || n > 2800) {
        error = "--pitch must be a number of Hz from 200 to 2800, not '" + v + "'";
        return false;
      }
      // Never 0 here, so the later checks can read 0 as "no --pitch given".
      options.pitch = n;
    } else if (a == "--list-ports") {
      setKind(RunKind::ListPorts);
    } else if (a == "--replay") {
      if (!value(options.replayFile)) return false;
      setKind(RunKind::Replay);
    } else if (a == "--decode") {
      if (!value(options.decodeFile)) return false;
      setKind(RunKind::Decode);
    } else if (a == "--skim") {
      // FILE or - for standard input; with --demo it stands alone.
      if (i + 1 < args.size() && (args[i + 1] == "-" || (!args[i + 1].empty() && args[i + 1][0] != '-'))) {
        // A file makes this a kind of its own, which excludes the others. A lone "-" is let
        // through although it starts with a dash.
        options.skimFile = args[++i];
        setKind(RunKind::Skim);
      } else {
        // The kind is left alone, because the live skimmer runs inside a station; whether that
        // station suits it is judged after the loop, when --demo or --rx-audio may have followed.
        options.skimLive = true;
      }
    } else if (a == "--json") {
      options.json = true;
    } else if (a == "--spots") {
      options.spotsOnly = true;
    } else if (a == "--spots-telnet") {
      if (!value(v) || !parseServerAddress(v, options.spotsAddress, options.spotsPort, error, a))
        return false;
    } else if (a == "--spots-file") {
      if (!value(v)) return false;
      options.spotsFile = v;
    } else if (a == "--dial-khz") {
      if (!value(v)) return false;
      char* end = nullptr;
      const double khz = std::strtod(v.c_str(), &end);
      // An empty text has to be caught by itself: strtod reads nothing from it and leaves `end` on
      // the final NUL, as if all had been read. The range is written as a negated "inside" test so
      // that "nan", for which both comparisons are false, is refused too; "inf" fails the upper
      // bound.
      if (v.empty() || *end != 0 || !(khz > 0 && khz <= 1e9)) {
        error = "--dial-khz must be the dial frequency in kHz (such as 14025 or 7012.5), not '" + v + "'";
        return false;
      }
      options.dialKhz = khz;
    } else if (a == "--rig") {
      if (!value(v)) return false;
      std::string address;
      int port = 0;
      // The server options let the address be left out, but a rig needs its host named, so a bare
      // port such as "4532" is turned away before the shared parser sees it.
      if (v.find(':') == std::string::npos) {
        error = "--rig needs HOST:PORT (rigctld's address and port, such as 127.0.0.1:4532), not '" + v + "'";
        return false;
      }
      // Parsed just to find mistakes now; the two parts are dropped and the text is kept as given.
      if (!parseServerAddress(v, address, port, error, a)) return false;
      options.rig = v;
    } else if (a == "--realtime") {
      options.realtime = true;
    } else if (a == "--iq-format") {
      if (!value(v)) return false;
      if (v != "cu8" && v != "cs16" && v != "cf32") {
        error = "--iq-format must be cu8, cs16 or cf32, not '" + v + "'";
        return false;
      }
      options.iqFormat = v;
    } else if (a == "--rate") {
      if (!value(v)) return false;
      int n = 0;
      if (!parseInt(v, n) || n < 48000 || n > 192000) {
        error = "--rate must be a number of samples per second from 48000 to 192000, not '" + v + "'";
        return false;
      }
      options.iqRate = n;
    } else if (a == "--encode") {
      if (!value(options.encodeText)) return false;
      setKind(RunKind::Encode);
    } else if (a.size() == 6 && a.rfind("--com", 0) == 0 && a[5] >= '1' && a[5] <= '4') {
      // The digit is the index: '3' - '0' is 3 for --com3. Entry 0 stands for no port, which is
      // why loops over this table start at 1.
      std::string& device = options.comDevices[a[5] - '0'];
      if (!value(device)) return false;
      // An unset shell variable must not turn into "detect every port", nor
      // a forgotten device into the next option taken as one.
      if (device.empty()) {
        error = a + " needs a device (such as /dev/ttyUSB0), not an empty argument";
        return false;
      }
      if (device[0] == '-') {
        error = a + " needs a device (such as /dev/ttyUSB0), not '" + device + "'";
        return false;
      }
    } else if (a == "--record-keying") {
      if (!value(options.recordKeying)) return false;
    } else if (a == "--sidetone-wav") {
      if (!value(options.sidetoneWav)) return false;
    } else if (a == "--tx-speed") {
      if (!value(v)) return false;
      int n = 0;
      if (!parseInt(v, n) || n < 20 || n > 140 || n % 2 != 0) {
        error = "--tx-speed must be an even number from 20 to 140, not '" + v + "'";
        return false;
      }
      // An accepted speed is at least 20, so a nonzero value means one was given already. Both
      // speed options write this field, and a repeat is refused even when the two agree.
      if (options.txSpeed) {
        error = "give the transmit speed once, with --tx-speed or --tx-wpm";
        return false;
      }
      options.txSpeed = n;
      stationOnly.push_back(a);
    } else if (a == "--tx-wpm") {
      if (!value(v)) return false;
      int n = 0;
      if (!parseInt(v, n) || n < slowestTxWpm() || n > fastestTxWpm()) {
        error = "--tx-wpm must be a number from " + std::to_string(slowestTxWpm()) + " to " +
                std::to_string(fastestTxWpm()) + ", not '" + v + "'";
        return false;
      }
      if (options.txSpeed) {
        error = "give the transmit speed once, with --tx-speed or --tx-wpm";
        return false;
      }
      // Stored as a speed number, so the rest of the program deals with one unit whichever option
      // was used.
      options.txSpeed = txSpeedNearestWpm(n);
      stationOnly.push_back(a);
    } else if (const SettingOption* o = settingOption(a)) {
      std::string canonical;
      // With no fixed value the argument is fetched; otherwise the table supplies it and the next
      // argument is left for the loop. Either way the value goes through the same check below.
      if (o->fixedValue.empty()) {
        if (!value(v)) return false;
      } else {
        v = o->fixedValue;
      }
      if (!canonicalSetting(o->setting, v, canonical, error)) {
        // Swaps the setting's name at the head of the message for the option typed. This relies on
        // canonicalSetting opening its message with that name: for "units" the first 5 characters
        // are cut.
        error = std::string(a) + error.substr(o->setting.size());  // "--units must be ..."
        return false;
      }
      for (const auto& [name, given] : options.settings) {
        // Goes by setting, not by option: after "--sidetone 600", --no-sidetone finds "sidetone"
        // in the list and is refused, so neither silently wins by coming last.
        if (name == o->setting) {
          error = a + ": the " + std::string(o->setting) + " setting is given already";
          return false;
        }
      }
      // The canonical value is stored, not the text typed. The check for a spotter's call reads
      // this list again after the loop.
      options.settings.emplace_back(o->setting, canonical);
      (o->withEncode ? stationOnly : screenOnly).push_back(a);
    } else if (a == "--demo-text") {
      if (!value(v)) return false;
      options.demoText = v;
    } else if (a == "--demo-wpm") {
      if (!value(v)) return false;
      int n = 0;
      if (!parseInt(v, n) || n < 5 || n > 60) {
        error = "--demo-wpm must be a number from 5 to 60, not '" + v + "'";
        return false;
      }
      options.demoWpm = n;
    } else if (a == "--decoder") {
      if (!value(v)) return false;
      if (v != "adaptive" && v != "classic") {
        error = "--decoder must be adaptive or classic, not '" + v + "'";
        return false;
      }
      options.adaptiveDecoder = v == "adaptive";
    } else if (a == "--cw-server") {
      if (!value(v)) return false;
      if (!parseServerAddress(v, options.cwServerAddress, options.cwServerPort, error)) return false;
    } else if (a == "--cw-server-allow-exit") {
      options.cwServerAllowExit = true;
    } else if (a == "--cw-server-allow") {
      if (!value(v)) return false;
      // A throwaway list that tests the entry, so that a bad one fails here as a command line
      // error. The text is kept, and the station builds its real list from it.
      AllowedSenders probe;
      if (!probe.add(v, error)) return false;
      options.cwServerAllow.push_back(v);
    } else if (a == "--tx-timeout") {
      if (!value(v)) return false;
      int n = 0;
      if (!parseInt(v, n) || n < 1 || n > 600) {
        error = "--tx-timeout must be a number of seconds from 1 to 600, not '" + v + "'";
        return false;
      }
      // At least 1, which leaves 0 to mean "not given"; the station then uses its two separate
      // defaults for key and PTT. A given value replaces both.
      options.txTimeout = n;
      screenOnly.push_back(a);
    } else if (a == "--ptt") {
      if (!value(v)) return false;
      if (v != "rts" && v != "off") {
        error = "--ptt must be rts or off, not '" + v + "'";
        return false;
      }
      options.pttRts = v == "rts";
      // Noted for "off" as well as "rts": the option as such needs a station, whatever its value.
      screenOnly.push_back(a);
    } else if (a == "--ptt-lead" || a == "--ptt-tail") {
      if (!value(v)) return false;
      int n = 0;
      // The two options share this branch but not their limit: a lead delays the first element and
      // may be 1 second, a tail up to 10.
      const int most = a == "--ptt-lead" ? 1000 : 10000;
      if (!parseInt(v, n) || n < 0 || n > most) {
        error =
            a + " must be a number of milliseconds from 0 to " + std::to_string(most) + ", not '" + v + "'";
        return false;
      }
      (a == "--ptt-lead" ? options.pttLeadMs : options.pttTailMs) = n;
      // Set for a value of 0 too, so "--ptt-lead 0" without --ptt rts is still refused.
      pttTimes = true;
    } else {
      error = "unknown option '" + a + "'";
      return false;
    }
  }
  // From here on the loop is done and every option is known. The checks run in order and the first
  // that fails gives the message, so a command line with several conflicts reports one at a time.
  if (kinds > 1) {
    error =
        "choose only one of --demo, --replay, --decode, --encode, --skim FILE, --list-ports, --list-audio, "
        "--help, --version";
    return false;
  }
  bool anyCom = false;
  for (int n = 1; n <= 4; ++n) anyCom = anyCom || !options.comDevices[n].empty();
  if (anyCom && options.kind != RunKind::Station) {
    error = "--com1..--com4 name real serial ports; they do not go with --demo, --replay or the batch tools";
    return false;
  }
  // The three kinds that run the interactive station; the other kinds do their work without a
  // screen.
  const bool station =
      options.kind == RunKind::Station || options.kind == RunKind::Demo || options.kind == RunKind::Replay;
  // --encode is let through because it transmits as well, so speed and side tone mean something to
  // it.
  if (!stationOnly.empty() && !station && options.kind != RunKind::Encode) {
    error = stationOnly.front() + " goes with the station (--demo, --replay) or --encode";
    return false;
  }
  // The spotter's call of --skim's spots.
  if (options.kind == RunKind::Skim) std::erase(screenOnly, std::string("--mycall"));
  // --mycall has just been taken off the list for --skim FILE, but the other entries still count:
  // "--skim FILE --units wpm" is refused, naming --units. The message names the first offender
  // met.
  if (!screenOnly.empty() && !station) {
    error = screenOnly.front() + " goes with the station, --demo or --replay";
    return false;
  }
  if (options.adaptiveDecoder && options.kind != RunKind::Station && options.kind != RunKind::Demo &&
      options.kind != RunKind::Replay && options.kind != RunKind::Decode) {
    error = "--decoder goes with the station, --demo, --replay and --decode only";
    return false;
  }
  // A nonempty address is the sign that a server was asked for, here and in the checks of the
  // options that depend on it.
  if (!options.cwServerAddress.empty() && !station) {
    error = "--cw-server goes with the station, --demo or --replay";
    return false;
  }
  if (pttTimes && !options.pttRts) {
    error = "--ptt-lead and --ptt-tail go with --ptt rts";
    return false;
  }
  if (options.cwServerAllowExit && options.cwServerAddress.empty()) {
    error = "--cw-server-allow-exit goes with --cw-server only";
    return false;
  }
  if (!options.cwServerAllow.empty() && options.cwServerAddress.empty()) {
    error = "--cw-server-allow goes with --cw-server only";
    return false;
  }
  if (options.rxAudio && options.kind != RunKind::Station) {
    error = "--rx-audio goes with the station on this machine's ports only";
    return false;
  }
  // The live skimmer on --demo gets no pitch: "--demo --skim --pitch 600" has neither --rx-audio
  // nor one of the two file kinds and is refused.
  if (options.pitch != 0 && !options.rxAudio && options.kind != RunKind::Decode &&
      options.kind != RunKind::Replay) {
    error = "--pitch goes with --rx-audio, --decode or --replay";
    return false;
  }
  // A bare --skim leaves the kind at Station, which passes only together with --rx-audio. This
  // also stops a forgotten file name from starting a station.
  if (options.skimLive && options.kind != RunKind::Demo &&
      !(options.kind == RunKind::Station && options.rxAudio)) {
    error = "--skim needs a file to read, or - for standard input (alone it goes with --demo or --rx-audio)";
    return false;
  }
  if (options.json && options.kind != RunKind::Skim) {
    error = "--json goes with --skim FILE only";
    return false;
  }
  if ((!options.iqFormat.empty() || options.iqRate != 0) && options.kind != RunKind::Skim) {
    error = "--iq-format and --rate go with --skim FILE only";
    return false;
  }
  // Compares "format missing" with "rate missing": both or neither agree and pass. With --rate
  // 96000 alone the first is true and the second false, so it is refused. Raw samples carry no
  // header that could fill in the other half.
  if (options.iqFormat.empty() != (options.iqRate == 0)) {
    error = "raw I/Q needs both --iq-format and --rate";
    return false;
  }
  // True when spot lines are to go anywhere: printed, served or filed. A dial frequency or a rig
  // does not count, so those can be given without a spotter's call.
  const bool spots = options.spotsOnly || !options.spotsAddress.empty() || !options.spotsFile.empty();
  if ((options.spotsOnly || options.realtime) && options.kind != RunKind::Skim) {
    error = "--spots and --realtime go with --skim FILE only";
    return false;
  }
  // The live skimmer (--demo --skim, --rx-audio --skim) serves and files its
  // spots too, and follows a rig's dial.
  if ((spots || options.dialKhz || !options.rig.empty()) && options.kind != RunKind::Skim &&
      !options.skimLive) {
    error = "--spots-telnet, --spots-file, --dial-khz and --rig go with --skim (FILE, or live)";
    return false;
  }
  if (options.dialKhz && !options.rig.empty()) {
    error = "give the dial frequency once, with --dial-khz or --rig";
    return false;
  }
  // Searched among the settings of this command line, so a call remembered in SKEDOLA.CFG does not
  // satisfy the check.
  bool mycall = false;
  for (const auto& [name, given] : options.settings) mycall = mycall || name == "mycall";
  if (spots && !mycall) {
    error = "spots need the spotter's call: give --mycall CALL (no spot server is started without it)";
    return false;
  }
  // Both decide what --skim prints on standard output, and it can be just one of them.
  if (options.spotsOnly && options.json) {
    error = "--spots prints spot lines, not --json";
    return false;
  }
  // An empty --demo-text still counts as given, because the test asks whether the text was set,
  // not what it holds.
  if ((options.demoText || options.demoWpm) && options.kind != RunKind::Demo) {
    error = "--demo-text and --demo-wpm go with --demo only";
    return false;
  }
  return true;
}

// The ranges printed here are plain text and repeat the limits tested in parseOptions, such as
// 200..2800 for --pitch and 48000..192000 for --rate. A limit changed there must be changed here
// by hand. The words-per-minute range is not printed, as it is worked out from the keyer.
std::string usageText() {
  return "Usage: skedola [OPTION]...\n"
         "A CW (Morse) station: decodes a keying line of a serial port and keys a\n"
         "transmitter through DTR.\n"
         "\n"
         "  (no option)            the station on the serial ports of this machine\n"
         "  --com1 DEV .. --com4 DEV\n"
         "                         the device that stands for COMn (/dev/ttyUSB0 ...)\n"
         "  --demo                 the station on the simulated machine, with a\n"
         "                         practice signal on COM3/CTS\n"
         "  --demo-text TEXT       the practice signal sends TEXT (repeated)\n"
         "  --demo-wpm N           the practice signal keeps N words per minute\n"
         "  --replay FILE          the simulated station, the receive line playing FILE\n"
         "                         (a keying timeline or a WAV file of a receiver's audio)\n"
         "  --decode FILE          no screen: decode the keying timeline or WAV file FILE\n"
         "                         as it is read (- for standard input)\n"
         "  --rx-audio [DEVICE]    receive from the sound card: a tone detector keys the\n"
         "                         receive line (DEVICE: a number or part of a name)\n"
         "  --list-audio           print the sound input devices and their numbers\n"
         "  --pitch HZ             where the tone of the audio is, 200..2800 (found by\n"
         "                         itself without; with it, looked for and followed near)\n"
         "  --skim FILE            no screen: decode every CW signal of the audio or I/Q\n"
         "                         in FILE (- for standard input), a line per transmission\n"
         "  --skim                 with --demo or --rx-audio: the SKIMMER view (Alt-S)\n"
         "                         (--demo plays a busy band on a simulated sound card)\n"
         "  --json                 --skim's lines as JSON objects\n"
         "  --iq-format FMT        --skim reads raw I/Q: cu8, cs16 or cf32 ...\n"
         "  --rate N               ... at N samples per second (48000..192000)\n"
         "  --spots                --skim prints only DX-cluster spot lines of the calls\n"
         "                         heard (needs --mycall, the spotter)\n"
         "  --spots-telnet [ADDR:]PORT\n"
         "                         serve the spots to cluster clients on TCP PORT of ADDR\n"
         "                         (127.0.0.1 unless named)\n"
         "  --spots-file FILE      append the spot lines to FILE\n"
         "  --dial-khz F           the radio's dial frequency in kHz, for the spots\n"
         "  --rig HOST:PORT        read the dial frequency and mode from a rigctld\n"
         "  --realtime             --skim feeds the file at its own pace\n"
         "  --encode TEXT          no screen: print the keying timeline of TEXT\n"
         "                         (- reads the text from standard input)\n"
         "  --tx-speed N           transmit speed number (even, 20..140)\n"
         "  --tx-wpm N             transmit speed in words per minute (the nearest number)\n"
         "  --units wpm|station    speed figures of the status line in words per minute\n"
         "                         or in the station's own numbers (the default)\n"
         "  --mycall CALL          the operator's call in the banner and the farewell\n"
         "                         (with --skim: the spotter of the spots)\n"
         "  --sidetone HZ          side tone pitch, 200..2000 (500)\n"
         "  --sidetone-volume N    side tone level, 0..100 per cent (100)\n"
         "  --no-sidetone          no side tone; the sound device is left alone\n"
         "  --decoder NAME         the receiver's decoder: classic (the default for a\n"
         "                         serial line), or adaptive, which reads the durations\n"
         "                         of marks and spaces (the default for sound: --rx-audio\n"
         "                         and WAV files; Alt-D switches while running)\n"
         "  --record-keying FILE   write the transmit keying as a timeline\n"
         "  --sidetone-wav FILE    write the side tone to a WAV file\n"
         "  --cw-server [ADDR:]PORT\n"
         "                         key from the network keying protocol of loggers on\n"
         "                         UDP PORT of ADDR (127.0.0.1 unless named)\n"
         "  --cw-server-allow-exit the network's exit message ends the station\n"
         "  --cw-server-allow ADDR[/BITS]\n"
         "                         take datagrams only from these senders (repeatable);\n"
         "                         others are dropped and counted\n"
         "  --tx-timeout S         let the key go after S seconds down at a stretch (10),\n"
         "                         and PTT held by the network with nothing keyed (120)\n"
         "  --ptt rts|off          key PTT on RTS of the transmit port (off: RTS alone)\n"
         "  --ptt-lead MS          PTT on MS milliseconds before the first element (0)\n"
         "  --ptt-tail MS          PTT held MS milliseconds after the last (0)\n"
         "  --list-ports           print the serial devices found and their COM numbers\n"
         "  --help                 this text\n"
         "  --version              the version\n"
         "\n"
         "\n"
         "The transmit speed, units, call and side tone are remembered in SKEDOLA.CFG\n"
         "when saved at exit; an option overrides the file for one run.\n"
         "Exit codes: 0 success, 2 bad command line, file or device.\n";
}

// The package's version is the program's; the start-up screen keeps the
// "v 2.5" of the station it follows, which the second line explains.
std::string versionText() {
  // SKEDOLA_VERSION has to be a string literal from the build, since it is joined to its
  // neighbours at compile time.
  return "skedola " SKEDOLA_VERSION
         "\n"
         "(the \"v 2.5\" of the start-up screen is the version of the station design it follows)\n";
}

// Meant to be called once all output is written, and its result used as the exit code: buffered
// text may fail to reach a full disk or a closed pipe only at this flush. Call it before anything
// else can change errno, which may still hold the cause of an earlier failed write.
int finishStandardOutput() {
  // A write that failed already (a text longer than the buffer) says why.
  const int earlier = std::ferror(stdout) ? errno : 0;
  // Cleared so that a leftover from some unrelated call is not reported as the cause of a failed
  // flush.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // The earlier cause wins, as it is the first thing that went wrong; a flush after it may succeed
  // or fail for another reason.
  const int error = earlier ? earlier : errno;
  // Both tests are needed: a flush can succeed with nothing left to write although an earlier
  // write lost text, and the stream's error flag still shows that.
  if (flushed && !std::ferror(stdout)) return 0;
  // With no cause known, EIO stands in, because strerror(0) would print a message of success
  // beside a failure.
  std::fprintf(stderr, "skedola: standard output: %s\n", std::strerror(error ? error : EIO));
  return 2;
}

}  // namespace skedola
