// The command line: which machine the station runs on, and the batch tools.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skedola {

enum class RunKind { Station, Demo, Replay, Decode, Encode, Skim, ListPorts, ListAudio, Help, Version };

struct Options {
  RunKind kind = RunKind::Station;
  std::array<std::string, 5> comDevices{};  // [1..4]; empty = not given
  std::string replayFile;                   // --replay
  std::string decodeFile;                   // --decode
  std::string encodeText;                   // --encode
  std::string recordKeying;                 // --record-keying
  std::string sidetoneWav;                  // --sidetone-wav
  std::optional<int> txSpeed;               // --tx-speed (even, 20..140), or --tx-wpm as the nearest
  // Settings given for this run (--units, --mycall, --sidetone, ...): name
  // and canonical value, in the order given.
  std::vector<std::pair<std::string, std::string>> settings;
  std::optional<std::string> demoText;  // --demo-text
  std::optional<int> demoWpm;           // --demo-wpm
  std::optional<bool> adaptiveDecoder;  // --decoder adaptive|classic
  std::string cwServerAddress;          // --cw-server; empty = off
  int cwServerPort = 0;
  bool cwServerAllowExit = false;
  std::vector<std::string> cwServerAllow;  // --cw-server-allow ADDR[/BITS], each checked
  int txTimeout = 0;                       // --tx-timeout S; 0: the defaults
  bool pttRts = false;                     // --ptt rts
  int pttLeadMs = 0, pttTailMs = 0;        // --cw-server-allow-exit
  // --rx-audio [DEVICE]: the receive line from the sound card's tone (an
  // empty DEVICE: the default input).
  std::optional<std::string> rxAudio;
  int pitch = 0;          // --pitch HZ for the tone detector; 0 searches it
  std::string skimFile;   // --skim FILE|-
  bool skimLive = false;  // --skim alone: the live skimmer (--rx-audio, or --demo's busy band)
  bool json = false;      // --json: --skim's lines as JSON objects
  std::string iqFormat;   // --iq-format cu8|cs16|cf32: raw I/Q; empty = WAV
  int iqRate = 0;         // --rate N of raw I/Q
  // Spots from --skim: --spots prints only the spot lines; --spots-telnet
  // serves them (address and port), --spots-file appends them to a file.
  bool spotsOnly = false;
  std::string spotsAddress;  // empty = no spot server
  int spotsPort = 0;
  std::string spotsFile;
  std::optional<double> dialKhz;  // --dial-khz F
  std::string rig;                // --rig HOST:PORT of a rigctld
  bool realtime = false;          // --realtime: the file fed at its own pace
};

// Parses argv; on failure returns false with a one-line reason in `error`.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usageText();
std::string versionText();
// 0 once standard output is written out; 2, with the reason on standard
// error, when a write to it failed (a full disk, a closed pipe).
int finishStandardOutput();

// The batch tools and the interactive station; each returns the exit code.
int runDecode(const Options& options);
int runEncode(const Options& options);
int runSkim(const Options& options);
int runListPorts(const Options& options);
int runListAudio(const Options& options);
int runInteractive(const Options& options);

}  // namespace skedola
