// All state of the station in one record, shared by the tick and the
// foreground. Fields the other side reads without a lock are single bytes
// or words, atomics here so that the two threads never race on them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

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

struct StationState {
  // Timer and mode.
  std::atomic<OperatingMode> mode{OperatingMode::Idle};
  InterruptHandler oldTimerVector = nullptr;
  std::uint16_t biosTickDivider = 0;
  std::uint16_t biosTickCount = 0;
  std::atomic<bool> quitRequested{false};
  bool testMode = false;

  // Receiver (pattern arrays indexed 1..32; entry 0 unused).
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

  // Transmitter.
  std::atomic<std::int16_t> txSpeed{0};
  std::atomic<std::uint8_t> dotTicks{0}, dashTicks{0}, elementGapTicks{0}, letterGapTicks{0};
  std::int16_t elementTick = 0;
  std::int16_t elementStep = 0;
  ShortString<255> txText;          // changed by the foreground under the gate only
  std::array<char, 3001> txEcho{};  // 1..3000
  std::int32_t txEchoLength = 0;
  std::uint8_t txKey = 0, txScanCode = 0;

  // Buffers, macros and the correspondent (indexed from 1).
  std::array<ShortString<255>, 9> buffers{};
  std::uint8_t bufferCount = 0;
  std::array<ShortString<45>, 16> macros{};
  std::uint8_t macroCount = 0;
  std::array<ShortString<12>, 4> correspondent{};

  // Files.
  ShortString<12> bufferFileName, macroFileName;
  std::array<ShortString<12>, 21> bufferFiles{}, macroFiles{};
  std::uint8_t bufferFileCount = 0, macroFileCount = 0;
  std::uint8_t bufferMenuChoice = 0, macroMenuChoice = 0;
  bool configChanged = false;
  std::string saveError;  // why SKEDOLA.CFG could not be saved at exit, as told

  // Mouse and screen.
  bool mousePresent = false;
  std::int16_t mouseX = 0, mouseY = 0, mouseButtons = 0;
  std::atomic<bool> viewOpen{false};
  // ESC let go of the buttons held: they read as up until the press count
  // moves past forgottenPresses (a new press).
  std::atomic<bool> buttonsForgotten{false};
  std::atomic<unsigned> forgottenPresses{0};
  PopupWindow* popupTop = nullptr;

  // The operator's settings in force (files/Settings: SKEDOLA.CFG setting
  // lines and the command line). Their start values are the station as it
  // always was.
  std::atomic<SpeedUnits> speedUnits{SpeedUnits::Station};
  ShortString<10> myCall;                      // empty: the banner's own call
  std::atomic<std::uint16_t> sideToneHz{500};  // 0: no side tone
  std::uint8_t sideToneVolume = 100;           // per cent of the full level
  // A receive speed in words per minute that a decoder estimates by itself,
  // shown instead of the sample period's figure; 0 while there is none.
  std::atomic<std::int16_t> receiveWpmEstimate{0};
  // Setting values by table row, as canonical text (empty: none): read from
  // the file, given on the command line, and in force when start-up ended.
  std::array<ShortString<20>, maxSettings> settingFromFile{}, settingOverride{}, settingAtStart{};
};

// Every change of the operating mode from the foreground: made under the
// interrupt gate, so that a tick which switches mode around its own screen
// output (and gives it back with a compare-and-swap) cannot undo it.
void setMode(OperatingMode mode);

// The one record; reachable from the tick without arguments.
StationState& station();
// Back to all zero, as before start-up.
void zeroStationState();

}  // namespace skedola
