// Start-up, the tick handler, the foreground loop and shutdown.
#pragma once

#include <cstdint>
#include <string_view>

namespace skedola {

// Before start-up: a warning of the command line told in a message box
// over the start-up help (network keying open beyond this machine), once.
void warnAtStart(std::string_view text);

// The state start-up begins from, before it draws the screen and reads the
// files: the ports and lines, speeds, counts and modes. For the tests and
// tools that run one part of the station on its own.
void setStartUpState();
void startUp();
void tickHandler();
// `ticks` ticks the handler called quiet, at once: the timer's
// QuietTicksHandler.
void runQuietTicks(std::uint32_t ticks);
void chainOldTimer();
void foregroundLoop();
void shutdown();

// Start-up, loop and shutdown in one: what the program entry runs. However
// it ends, an unwinding run still releases the keys and gives the timer back
// before the exception goes on.
void runStation();

// Key up, PTT off, DTR low on the receive port, side tone off, and the tick told to do nothing more: what
// shutdown leaves. Takes the interrupt gate, so any thread may call it (an orderly stop on a signal, for
// one).
void releaseAllKeys();

// releaseAllKeys, then interrupt 8 and the timer rate put back if the tick
// still holds them. For ends other than shutdown; never throws.
void releaseMachine() noexcept;

}  // namespace skedola
