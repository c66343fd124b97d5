// Keying from the network: the messages of a logger, taken on the port's
// own thread, go into the transmit queue under the interrupt gate as typed
// keys do. The station enters transmit mode by itself for them and leaves
// it again when it has sent them; replies go back when the text is keyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DatagramPort.h"

namespace skedola {

struct NetKeyingSettings {
  bool allowExit = false;  // ESC 5 ends the station
};

// Before start-up: the port to serve (null: none) and its settings.
void configureNetKeying(DatagramPort* port, const NetKeyingSettings& settings);
// Before start-up: the transmitter's time-out. The key is never held down
// longer than `keySeconds` at a stretch (a tune, tunes one after another),
// nor PTT held by the network with nothing keyed longer than `pttSeconds`;
// then it is let go and the operator told why.
constexpr int defaultKeyTimeout = 10, defaultPttTimeout = 120;
void configureTxTimeout(int keySeconds, int pttSeconds);

// How long what the network asks for may wait while the station cannot
// send (a dialog, a notice over the screen, the program stopped): a tune
// that cannot start in this time is dropped, text is dropped.
constexpr double tuneWaitSeconds = 0.5, textWaitSeconds = 3.0;
// From start-up, once the tick runs: the station's settings as they are now
// are the ones ESC 0 goes back to. Nothing happens without a port.
void startNetKeying();
// No datagram is taken after this returns.
void stopNetKeying();

// The port's thread: one datagram.
void takeKeyingDatagram(std::string_view datagram, DatagramSender sender);

struct NetKeyingCounts {
  std::uint64_t taken = 0;      // datagrams handed over
  std::uint64_t malformed = 0;  // of those, malformed or out of range: nothing changed
  std::uint64_t truncated = 0;  // of those, longer than a message: only its start was read
};
NetKeyingCounts netKeyingCounts();

// The tick, with the gate held. A tune keys the transmitter in place of the
// queue: true while it does (the queue waits). In transmit mode only.
bool tuneTick();
// The tick cannot send now (sending paused, the lines held): a tune ends
// with the key up, and what the network asked for waits (a tune at most
// tuneWaitSeconds, its text at most textWaitSeconds, then it is dropped).
void tunePaused();
// A tune holds the key down now; one is asked for (it may wait for the queue).
bool netKeyingTuning();
bool netKeyingTunePending();
// The tick, after the mode's work, in every mode: replies of text that is
// now keyed, and the transmitter's time-out.
void netKeyingAfterTick();
// The hook after the tick has nothing to do until the foreground next takes
// the gate (off, or idle with no reply waiting).
bool netKeyingQuiet();
// The dispatcher: 2 wpm faster (+1) or slower (-1), from network text.
void netSpeedStep(int direction);
// Every stop of sending (stopSending): a tune ends, and a reply waiting for
// text that will not be keyed now says "break".
void netKeyingStopped();

// The foreground, with the gate held.
// Network text waits for transmit mode, which the station entered for it.
bool netKeyingStartsTransmit();
// Transmit mode opened: true when the network started it (its queue is
// kept, and it leaves by itself when done).
bool netKeyingTakeStart();
void netKeyingLeftTransmit();
// The operator typed in a transmit mode the network opened: what is queued
// is the operator's too, and waits as long as the operator lets it.
void netKeyingOperatorTookOver();
// Nothing queued, tuning or waiting: a transmit mode the network started can
// end now.
bool netKeyingIdle();
// Echo of network text not yet shown, at most `room` characters.
std::size_t takeNetKeyingEcho(char* out, std::size_t room);
// The network changed the speed since the last call.
bool takeNetSpeedChange();
// ESC 5 came and --cw-server-allow-exit allows it.
bool netKeyingExitRequested();
// What the operator must be told (text dropped or cut, a time-out, a
// refused exit), oldest first, each once; empty when there is nothing.
std::string takeNetKeyingNotice();

}  // namespace skedola
