// The last resort when the program itself faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT): a handler that does only what a signal handler may do.
// It puts DTR and RTS down on every open serial port with the ioctl (and
// gives each its line settings back), gives
// the terminal its mode back with tcsetattr and leaves the station's screen
// with a byte string made beforehand, ends the keying recording, and then
// lets the signal end the process as it would have. Everything it reads is
// put in plain memory beforehand, by the code that owns it; nothing here
// allocates or locks while a crash is handled.
#pragma once

#include <cstddef>
#include <string_view>

struct termios;

namespace skedola {

class KeyingRecorder;

namespace crash {

// The handlers in, on the alternate stack where a thread has one; a
// handled crash ends by the signal's default action. removeHandlers puts
// back the dispositions found.
void installHandlers();
void removeHandlers();

// An open serial device, and how its lines are let go (TIOCMBIC in the
// station, a stand-in in tests). Registered while the device is open.
// With `found`, the device also gets those line settings back.
using ClearLines = int (*)(int fd, int lines);
void addPort(int fd, ClearLines clear, const termios* found = nullptr);
void removePort(int fd);
// True once a crash is being handled: from then on no line may be raised.
bool keyingBarred();

// The terminal as it was found, and the bytes that leave the station's
// screen (alternate screen, mouse reporting, attributes, cursor).
void setTerminal(int inFd, int outFd, const termios& mode, std::string_view restore);
void clearTerminal();

// The keying recording (slot 0) and the PTT recording (slot 1), whose ends
// the handler writes to their `fd`.
constexpr int keyingSlot = 0, pttSlot = 1;
void setRecording(int fd, KeyingRecorder* recorder, int slot = keyingSlot);
void clearRecording(int slot = keyingSlot);

// An alternate signal stack for the calling thread while this lives, so
// that a stack overflow can still be handled.
class AltStack {
 public:
  AltStack();
  ~AltStack();
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

 private:
  char* memory_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace crash
}  // namespace skedola
