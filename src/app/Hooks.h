// What the interactive station takes from the receiver and transmitter
// subsystems when it wires up a machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Options.h"
#include "platform/LineIo.h"
#include "platform/Machine.h"
#include "platform/sim/SimMachine.h"

namespace skedola {

// The built-in practice signal of --demo (keys CTS).
std::shared_ptr<SignalSource> makePracticeSignal(const Options& options);
// A keying timeline file played on CTS, looping; null with `error` set when
// the file cannot be read.
// `audio`, when given, is told whether the file was a receiver's audio.
std::shared_ptr<SignalSource> makeReplaySignal(const std::string& file, std::string& error, int pitch = 0,
                                               bool* audio = nullptr);

// The side tone: PortAudio when a sound device is there (silent otherwise),
// plus the WAV file of --sidetone-wav. Timed by `timer`'s ticks.
std::unique_ptr<Speaker> makeSideTone(Timer& timer, const Options& options);
// The same; null with `error` naming the file when the WAV file cannot be
// written (the form above throws FatalError then).
std::unique_ptr<Speaker> makeSideTone(Timer& timer, const Options& options, std::string& error);

// The settings of the command line, as overrides of SKEDOLA.CFG for this
// run: --tx-speed (or --tx-wpm) and every option of Options::settings.
// `soundSource`: the station receives a receiver's audio (--rx-audio, or
// --replay of a WAV file), whose decoder is the adaptive one unless told.
void overrideSettings(const Options& options, bool soundSource = false);

// For the tests of the crash handling: a timer in front of `inner` that,
// observing the key, makes the station fault on the tick after the key
// first goes down, when SKEDOLA_TEST_CRASH asks for it (segv, abort or
// fatal); null otherwise.
class CrashHook : public Timer, public KeyObserver {};
std::unique_ptr<CrashHook> makeCrashHook(Timer& inner);

}  // namespace skedola
