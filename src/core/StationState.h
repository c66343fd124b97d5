// The state of the station, shared by the tick and the foreground, in one
// section per owner. Fields the other side reads without a lock are single
// bytes or words, atomics here so that the two threads never race on them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Machine.h"
#include "platform/ShortString.h"

namespace skedola {

enum class OperatingMode : std::uint8_t { Idle = 0, Receive = 1, Transmit = 2 };

// The scale of both speed figures of the status line.
enum class SpeedUnits : std::uint8_t { Station = 0, Wpm = 1 };

// Room for the settings table of files/Settings.
constexpr std::size_t maxSettings = 16;

// Which decoder reads the receive line: the sampling receiver, or the one
// that reads the durations of marks and spaces.
enum class DecoderChoice : std::uint8_t { Classic = 0, Adaptive = 1 };

struct TextCursor {
  std::uint16_t x = 0, y = 0;  // window-relative, from 1; 0 lands in the first cell
};

struct PopupWindow;

// The speed number shown for a sample period: 700 div samplePeriod (none
// for a period of 0).
constexpr int speedNumber(int samplePeriod) { return samplePeriod > 0 ? 700 / samplePeriod : 0; }

// The speed history fills positions 1..19; when the index reaches this the
// tracker judges it (position 20 is never written: it closes the last mark).
constexpr std::uint8_t syncHistoryFull = 20;

// Called with every text the sampler writes into the TEXT window (decoded
// characters and word blanks, in code page 437), for the tools that decode
// without a screen. Null in the station. Runs inside the tick.
using ReceivedTextHook = void (*)(std::string_view text);

// The state of the station, one section per owner: the owner writes it, the
// others read it (through the owner's functions, or the section's read-only
// view below). Each section notes who may write what besides its owner.
// Start-up and shutdown (station/, app/) set up and read any of them.

// Start-up, the tick and shutdown (station/). The others change the mode
// and ask for the end through the functions below (setMode, requestQuit,
// the tick's idleForTickOutput and receiveAfterTickOutput).
struct ControlState {
  std::atomic<OperatingMode> mode{OperatingMode::Idle};  // the foreground through setMode only
  InterruptHandler oldTimerVector = nullptr;
  std::uint16_t biosTickDivider = 0;
  std::uint16_t biosTickCount = 0;
  std::atomic<bool> quitRequested{false};  // the exit dialog asks for the end (requestQuit)
  // Vector 8 is the station's: taken at start-up, given back at shutdown,
  // so that a run ending any other way knows what to put back.
  std::atomic<bool> timerTaken{false};
};

// The receiver (receiver/): sampling, framing, decoding and the speed
// tracking, from the tick. Pattern arrays are indexed 1..32; entry 0 unused.
// The receive keys (ui/) change it through the receiver's functions: the
// tracking (SpeedTracker, AdaptiveReceiver), wordSeparation
// (setWordSeparation) and textCursor (resetTextCursor, under the gate); the
// decoder setting (files/) through setDecoderChoice.
struct ReceiverState {
  std::atomic<std::int16_t> samplePeriod{0};
  std::int32_t sampleTickCount = 0;
  std::array<std::uint8_t, 33> rawPattern{};
  std::uint8_t patternIndex = 0;
  std::uint8_t markRun = 0;
  std::uint8_t spaceRun = 0;
  std::uint8_t wordGapCount = 0;
  std::atomic<std::uint8_t> wordSeparation{0};
  bool characterClosed = false;
  bool wordSpaceShown = false;
  std::array<std::uint8_t, 33> correctedPattern{};
  ShortString<6> decodedText;
  TextCursor inputCursor, correctedCursor;
  TextCursor textCursor;  // written by the tick; Del resets it under the gate
  std::array<std::uint8_t, 33> syncHistory{};
  std::atomic<std::uint8_t> syncHistoryIndex{0};
  std::atomic<bool> autoSync{false};
  std::atomic<bool> fastSync{false};
  std::atomic<DecoderChoice> decoder{DecoderChoice::Classic};
  // A receive speed in words per minute that a decoder estimates by itself,
  // shown instead of the sample period's figure; 0 while there is none.
  std::atomic<std::int16_t> receiveWpmEstimate{0};
  std::atomic<ReceivedTextHook> receivedTextHook{nullptr};
};

// The transmitter (transmitter/, and transmit mode in ui/): the speed and
// element counts, the keyer's place, the queue and its echo. The foreground
// changes txText under the gate only; the speed setting (files/) sets the
// speed through setTxSpeed.
struct TransmitterState {
  std::atomic<std::int16_t> txSpeed{0};
  std::atomic<std::uint8_t> dotTicks{0}, dashTicks{0}, elementGapTicks{0}, letterGapTicks{0};
  std::int16_t elementTick = 0;
  std::int16_t elementStep = 0;
  ShortString<255> txText;          // changed by the foreground under the gate only
  std::array<char, 3001> txEcho{};  // 1..3000
  std::int32_t txEchoLength = 0;
  std::uint8_t txKey = 0, txScanCode = 0;
  bool pickEchoPending = false;  // a pick's echo for the foreground to draw; under the gate
};

// The files (files/): buffers, macros, the file lists, names and menu
// choices. The correspondent dialog (ui/) puts the call, RST and name into
// macro slots 1..3 (setMacro).
struct FileState {
  std::array<ShortString<255>, 9> buffers{};  // indexed from 1
  std::uint8_t bufferCount = 0;
  std::array<ShortString<45>, 16> macros{};
  std::uint8_t macroCount = 0;
  ShortString<12> bufferFileName, macroFileName;
  std::array<ShortString<12>, 21> bufferFiles{}, macroFiles{};
  std::uint8_t bufferFileCount = 0, macroFileCount = 0;
  std::uint8_t bufferMenuChoice = 0, macroMenuChoice = 0;
  bool configChanged = false;  // also by the port and line keys (noteConfigChanged)
  std::string saveError;       // why SKEDOLA.CFG could not be saved at exit, as told
};

// The dialogs (ui/): the correspondent record and test mode.
struct DialogState {
  std::array<ShortString<12>, 4> correspondent{};  // indexed from 1
  bool testMode = false;
};

// The screen (screen/): the mouse, the views and the popup stack. The mouse
// picks (transmitter/) open and close their views and let go of the
// buttons through setViewOpen, forgetButtons and rememberButtons.
struct ScreenState {
  bool mousePresent = false;
  std::int16_t mouseX = 0, mouseY = 0, mouseButtons = 0;
  std::atomic<bool> viewOpen{false};
  // ESC let go of the buttons held: they read as up until the press count
  // moves past forgottenPresses (a new press).
  std::atomic<bool> buttonsForgotten{false};
  std::atomic<unsigned> forgottenPresses{0};
  PopupWindow* popupTop = nullptr;
};

// The operator's settings in force (files/Settings: SKEDOLA.CFG setting
// lines and the command line). Their start values are the station as it
// always was. The network keying (transmitter/NetKeyer) sets sideToneHz
// itself: its tone command is the side tone in force.
struct SettingsState {
  std::atomic<SpeedUnits> speedUnits{SpeedUnits::Station};
  ShortString<10> myCall;                      // empty: the banner's own call
  std::atomic<std::uint16_t> sideToneHz{500};  // 0: no side tone
  std::uint8_t sideToneVolume = 100;           // per cent of the full level
  // Setting values by table row, as canonical text (empty: none): read from
  // the file, given on the command line, and in force when start-up ended;
  // and the default of this run where it is not the station's own (the
  // decoder of a sound source).
  std::array<ShortString<20>, maxSettings> settingFromFile{}, settingOverride{}, settingAtStart{},
      settingRunDefault{};
};

struct StationState : ControlState,
                      ReceiverState,
                      TransmitterState,
                      FileState,
                      DialogState,
                      ScreenState,
                      SettingsState {};

// Every change of the operating mode from the foreground: made under the
// interrupt gate, so that a tick which switches mode around its own screen
// output (and gives it back with a compare-and-swap) cannot undo it.
void setMode(OperatingMode mode);
// The tick's own hold of the mode while it writes the status line: Idle
// now, and Receive again only if the foreground has not changed it since.
void idleForTickOutput();
void receiveAfterTickOutput();
// The exit dialog (or the network) asks for the end of the station.
void requestQuit();

// The one record; reachable from the tick without arguments. Start-up and
// shutdown (station/, app/) and the tests use it whole; every other part
// uses the accessors below.
StationState& station();

// Each section writable by its owner alone (scripts/check-layers.sh fails
// on a call from another folder):
//   ownControl     station/          ownReceiver  receiver/
//   ownTransmitter transmitter/, and transmit mode (ui/TransmitMode.cpp)
//   ownFiles       files/            ownSettings  files/
//   ownDialogs     ui/               ownScreen    screen/
// The others write through the owner's functions. One exception, as its
// owner (files/) sits in a layer above the writer: the network keying's
// tone and reset (transmitter/NetKeyer.cpp) set the side tone in force.
inline ControlState& ownControl() { return station(); }
inline ReceiverState& ownReceiver() { return station(); }
inline TransmitterState& ownTransmitter() { return station(); }
inline FileState& ownFiles() { return station(); }
inline SettingsState& ownSettings() { return station(); }
inline DialogState& ownDialogs() { return station(); }
inline ScreenState& ownScreen() { return station(); }

// Read-only views of the sections, for every part.
inline const ControlState& controlState() { return station(); }
inline const ReceiverState& receiverState() { return station(); }
inline const TransmitterState& transmitterState() { return station(); }
inline const FileState& fileState() { return station(); }
inline const DialogState& dialogState() { return station(); }
inline const ScreenState& screenState() { return station(); }
inline const SettingsState& settingsState() { return station(); }
// Back to all zero, as before start-up.
void zeroStationState();

}  // namespace skedola
