// The PC services the station is written against, as free functions over
// the current machine and the console.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Console.h"
#include "platform/Machine.h"

namespace skedola {

// Bit operations over powersOfTwo.
constexpr auto powersOfTwo = [] {
  std::array<std::uint32_t, 32> p{};
  for (int i = 0; i < 32; ++i) p[i] = std::uint32_t{1} << i;
  return p;
}();
constexpr bool testBit(std::uint32_t value, int n) {
  return (value & powersOfTwo[n & 31]) == powersOfTwo[n & 31];
}
constexpr std::uint32_t setBit(std::uint32_t value, int n) { return value | powersOfTwo[n & 31]; }
constexpr std::uint32_t clearBit(std::uint32_t value, int n) { return value & ~powersOfTwo[n & 31]; }

// Serial ports: their lines through core/Lines (the registers are
// platform/SerialRegisters.h, for the serial lines alone).
// A port lost while in use that has not been told yet (com 0: none).
LostPort takeLostPort();
// An alert of the machine not told yet (empty: none).
std::string takeAlert();
// The machine holds every line down (the program is stopped).
bool linesHeld();

// Timer and interrupts.
InterruptHandler getInterruptVector(int number);
void setInterruptVector(int number, InterruptHandler handler);
void setTimerDivisor(std::uint16_t divisor);
void chainInterrupt(InterruptHandler handler);
void endOfInterrupt();
// From the tick handler: see Timer::quietTicksAhead.
void quietTicksAhead(std::uint32_t ticks);
// See Timer::setQuietTicksHandler.
void setQuietTicksHandler(QuietTicksHandler handler);
// See Timer::tickNow.
void tickNow();

// Speaker, clock, files.
void speakerTone(unsigned hz);
void speakerOff();
void speakerVolume(unsigned percent);  // 0..100
std::string speakerStart();
TimeOfDay getTimeOfDay();
std::vector<std::string> findFiles(std::string_view extension);
bool fileExists(std::string_view name);

// Console (forwarding to console()).
void setWindow(int x1, int y1, int x2, int y2);
void clearWindow();
void gotoXY(int x, int y);
int whereX();
int whereY();
void setTextColor(int c);
void setTextBackground(int c);
std::uint8_t textAttr();
void writeText(std::string_view text);
void writeChar(char c);
void writeInt(long value, int width = 0);
void writeLine();
void hideCursor();
void showCursor();

// Keyboard and mouse.
bool keyPressed();
std::uint8_t readKey();
void waitForInput();
void wakeForeground();
bool mouseReset();
void mouseShow();
void mouseHide();
MouseState mouseState();
bool mouseButtonDown(int n);  // 1 left, 2 right, 3 middle
void mouseSetXRange(int min, int max);
void mouseSetYRange(int min, int max);
// A notice stands in place of the screen (the terminal is too small).
bool screenHidden();

// An error the station cannot go on from: the foreground unwinds to main(),
// which releases the key, restores the terminal and prints the reason.
class FatalError {
 public:
  explicit FatalError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace skedola
