// The transmitter's PTT around the keying: on before the first element,
// with a lead time before it, and held for a tail (hang) time after the
// last, so that it stays on between words. Off (the default) it is never
// touched. Everything here runs with the interrupt gate held.
#pragma once

namespace skedola {

// Before start-up (the command line): whether the station keys a PTT, and
// its lead and tail in milliseconds.
void configurePtt(bool enabled, int leadMs, int tailMs);
bool pttEnabled();
// The lead from the network (ESC d); back to the configured one with
// resetPttLead.
void setPttLead(int ms);
void resetPttLead();
// PTT held on without keying (ESC a1) until let go (ESC a0), a stop, or
// `ticks` (0: no limit) in a row with nothing keyed.
void setPttHeld(bool on);
void setPttHeldLimit(long ticks);
long pttHeldLimit();
// The limit let PTT go since the last call.
bool takePttTimeout();

// The tick in transmit mode, with `wanted` whether anything waits to be
// keyed: PTT on when it is (the lead counted from then), off a tail after
// it is not. True when keying may go on now.
bool pttTick(bool wanted);
// The tick in any other mode: nothing is keyed, the tail runs out.
void pttIdleTick();
// A stop (stopSending, the lines held by the machine): PTT off at once.
void pttStop();
// PTT is on, or its tail still runs.
bool pttHolding();
// PTT changed since the last call; `on` is what it is now.
bool takePttChange(bool& on);

}  // namespace skedola
