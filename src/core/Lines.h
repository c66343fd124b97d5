// The station's lines: the receive line it decodes, the key and the PTT it
// sends with, and test mode's DTR. The only station code that knows how COM
// numbers and line names map to the machine; everything else says what it
// means ("key down", "receive from COM1/DSR") and asks here.
//
// By default the receive source is the chosen modem-status line of the
// receive port and the key output DTR of the transmit port; another source
// or output (a sound card, the network) is plugged in with useReceiveSource
// or useKeyOutput, and observers (the side tone, the keying recorder, the
// WAV file) follow every change of the key, whoever makes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/LineIo.h"

namespace skedola {

// The side tone of the station as it always was; the sidetone setting
// changes the sideToneHz in force.
constexpr unsigned sideToneHz = 500;

// The receive lines by modem-status bit: 4 CTS, 5 DSR, 6 RI, 7 DCD.
constexpr std::array<std::string_view, 4> lineNames{"CTS", "DSR", "RI", "DCD"};
constexpr std::string_view lineName(int bit) { return bit >= 4 && bit <= 7 ? lineNames[bit - 4] : ""; }

// Start-up: the ports the machine reports; receive from COM3/CTS, transmit
// on COM2, key up, test mode's DTR off. Nothing is written.
void connectLines();
// Back to no ports and nothing plugged in, as before start-up.
void resetLines();

// The ports the machine reports (at most 4) and whether COMn is there.
int comPorts();
bool comPresent(int n);

// What a change of port did: whether the port was taken, and whether test
// mode's DTR had to be dropped because the receive port became the
// transmit port.
struct PortChange {
  bool chosen = false;
  bool testDtrDropped = false;
};

// Receive side. The port is a COM number, 0 for none (COM3 not there).
int receivePort();
int receiveLineBit();
std::string_view receiveLineName();
// The receive source now; a port that is not there counts as space and is
// never read.
bool receiveMark();
// Alt-1..4 in receive mode: a port that is there becomes the receive port,
// its RTS is cleared, and test mode's DTR goes with it.
PortChange selectReceivePort(int n);
// The receive port alone, as the configuration file chooses it: no line
// is touched. False for a port that is not there; 0 chooses none.
bool chooseReceivePort(int n);
// RTS of the receive port cleared, its other lines kept.
void clearReceiveRts();
void selectReceiveLine(int bit);

// Transmit side.
int transmitPort();
// Alt-1..4 in transmit mode: any number up to the ports reported (a hole
// is no port). A key held on the old port is let go there; the next
// keyDown keys the new one.
PortChange selectTransmitPort(int n);
// As the configuration file chooses it: only a port that is there; 0
// chooses none.
bool chooseTransmitPort(int n);
// The key; the key output is written only when the key changes.
void keyDown();
void keyUp();
bool keyIsDown();
// PTT; the output is written only when it changes.
void setPtt(bool on);
bool pttIsOn();
// PTT on and carried by its output now: false as soon as the output is
// gone (the transmit port pulled out), whatever the keyer holds. What the
// screen's marker shows.
bool pttOnLine();
// PTT on RTS of the transmit port (following it to another port), or no
// PTT output at all (RTS left as it is).
void usePttOnRts(bool on);
// Follows PTT, told every change as a key observer is (`down` on, `onLine`
// on an output that carries it); null for none.
void setPttObserver(KeyObserver* observer);

// Test mode's DTR on the receive port. Never raised on the transmit port:
// false, with nothing changed, when the receive port is the transmit port.
bool setTestDtr(bool on);
bool testDtrOn();

// The receive and the transmit port asked for their lines once, so that
// the machine finds out a port that went away while it was not read.
void probeLines();
// Key up, PTT off, every line of the transmit port down and test mode's DTR
// down: what every end of the station leaves. The caller holds the
// interrupt gate.
void releaseLines();

// Plugging in. A receive source plugged in is what the receiver reads; a
// null source or output goes back to the serial line.
void useReceiveSource(ReceiveSource* source);
// The receive port and line chosen again (Alt-1..8) while a plugged-in
// source was read: the receiver reads the serial line, the source stays
// plugged in for receiveFromSource. False when the serial line was read
// already.
bool receiveFromSerialLine();
// The plugged-in source read again instead of the serial line; false with
// nothing changed when none is plugged in or it is read already.
bool receiveFromSource();
// Whether the receiver reads a plugged-in source now.
bool receivingFromSource();
// The source read now times its changes (ReceiveSource::timesChanges), and
// those found since the last call, from the tick after receiveMark().
bool receiveTimesChanges();
// How many of the next ticks read the level the receive line has now, where
// the source knows (0: unknown); 0 too while a source not chosen is read.
std::uint32_t receiveSteadyTicks();
std::size_t takeReceiveChanges(TimedChange* out, std::size_t max, double& knownMs);
// The RX field of the source read now (such as "AUDIO"); empty while the
// receive line is a modem-status line. Read with the interrupt gate held:
// the source may change it as it reads.
std::string_view receiveSourceLabel();
// The plugged-in source's name, read or not; empty with none.
std::string_view receiveSourceName();
// Why the plugged-in source was lost, once; empty otherwise.
std::string takeReceiveSourceLoss();
void useKeyOutput(KeyOutput* output);
void usePttOutput(PttOutput* output);
// Observers, at most eight; added before the tick starts, removed after it
// stopped.
void addKeyObserver(KeyObserver& observer);
void removeKeyObserver(KeyObserver& observer);
// Tells the observers the key as it is now: after the machine held every
// line down and gave them back (a suspended program continued).
void announceKey();

// An observer for the length of a scope.
class ScopedKeyObserver {
 public:
  explicit ScopedKeyObserver(KeyObserver* observer) : observer_(observer) {
    if (observer_) addKeyObserver(*observer_);
  }
  ~ScopedKeyObserver() {
    if (observer_) removeKeyObserver(*observer_);
  }
  ScopedKeyObserver(const ScopedKeyObserver&) = delete;
  ScopedKeyObserver& operator=(const ScopedKeyObserver&) = delete;

 private:
  KeyObserver* observer_;
};

}  // namespace skedola
