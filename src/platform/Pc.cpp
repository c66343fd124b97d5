/*
 * Routes the station's free functions to the devices last given to setMachine, and its screen
 * functions to console(). The device table is a single struct of pointers read afresh at every
 * call, so a new setMachine redirects the calls that follow it. Serial, speaker, clock, file and
 * alert calls accept a missing device and answer with 0, false or an empty value. Timer calls and
 * most input calls use their pointer directly, so those two devices must be set before them. A few
 * values are changed on the way: port addresses are range checked, low tones dropped, volume
 * capped and mouse buttons remapped.
 */
#include "platform/Pc.h"

#include "platform/SerialRegisters.h"

namespace skedola {

namespace {
// Every pointer starts null. setMachine copies the pointers and not the devices, so each device
// must outlive its use here.
Machine theMachine;
}

Machine& machine() { return theMachine; }
void setMachine(const Machine& m) { theMachine = m; }

int comPortCount() { return theMachine.serial ? theMachine.serial->comPortCount() : 0; }
std::uint16_t comPortBase(int n) { return theMachine.serial ? theMachine.serial->comPortBase(n) : 0; }

// A register address below the first UART register cannot be a port; this
// also catches "port 0 minus 2" wrapping round.
static bool validPort(std::uint16_t address) { return address >= 0x100 && address < 0xFF00; }

// An absent port has base 0, so its status address is 0 + 6 = 6: below 0x100, it reads as 0 and
// the device is not asked. 0x3FE passes.
std::uint8_t readModemStatus(std::uint16_t address) {
  if (!validPort(address) || !theMachine.serial) return 0;
  return theMachine.serial->readModemStatus(address);
}
std::uint8_t readModemControl(std::uint16_t address) {
  if (!validPort(address) || !theMachine.serial) return 0;
  return theMachine.serial->readModemControl(address);
}
void writeModemControl(std::uint16_t address, std::uint8_t value) {
  if (!validPort(address) || !theMachine.serial) return;
  theMachine.serial->writeModemControl(address, value);
}
// The fallback 0 means "unknown", so a caller may not take the level as steady for any tick.
std::uint32_t modemStatusSteadyTicks(std::uint16_t address) {
  return validPort(address) && theMachine.serial ? theMachine.serial->statusSteadyTicks(address) : 0;
}
bool timesModemStatusChanges(std::uint16_t address) {
  return validPort(address) && theMachine.serial && theMachine.serial->timesStatusChanges(address);
}
std::size_t takeModemStatusChanges(std::uint16_t address, SerialPorts::StatusChange* out, std::size_t max,
                                   double& knownMs) {
  // Set before the early return, so that the caller's variable holds a defined time even when no
  // device is asked.
  knownMs = 0;
  if (!validPort(address) || !theMachine.serial) return 0;
  return theMachine.serial->takeStatusChanges(address, out, max, knownMs);
}

std::string takeAlert() { return theMachine.alerts ? theMachine.alerts->takeAlert() : std::string(); }
LostPort takeLostPort() { return theMachine.serial ? theMachine.serial->takeLostPort() : LostPort{}; }
bool linesHeld() { return theMachine.serial && theMachine.serial->linesHeld(); }

InterruptHandler getInterruptVector(int number) { return theMachine.timer->getInterruptVector(number); }
void setInterruptVector(int number, InterruptHandler handler) {
  theMachine.timer->setInterruptVector(number, handler);
}
void setTimerDivisor(std::uint16_t divisor) { theMachine.timer->setTimerDivisor(divisor); }
void chainInterrupt(InterruptHandler handler) { theMachine.timer->chainInterrupt(handler); }
void endOfInterrupt() { theMachine.timer->endOfInterrupt(); }
void quietTicksAhead(std::uint32_t ticks) { theMachine.timer->quietTicksAhead(ticks); }
void setQuietTicksHandler(QuietTicksHandler handler) { theMachine.timer->setQuietTicksHandler(handler); }
void tickNow() { theMachine.timer->tickNow(); }

void speakerTone(unsigned hz) {
  // The call is dropped, not turned into silence: a tone already sounding goes on until
  // speakerOff. 19 is the lowest value passed on.
  if (hz <= 18) return;
  if (theMachine.speaker) theMachine.speaker->speakerTone(hz);
}
void speakerOff() {
  if (theMachine.speaker) theMachine.speaker->speakerOff();
}
void speakerVolume(unsigned percent) {
  // Only the upper end needs a limit, as the type is unsigned: 250 goes on as 100.
  if (theMachine.speaker) theMachine.speaker->speakerVolume(percent > 100 ? 100 : percent);
}
std::string speakerStart() { return theMachine.speaker ? theMachine.speaker->speakerStart() : std::string(); }
TimeOfDay getTimeOfDay() { return theMachine.clock ? theMachine.clock->getTimeOfDay() : TimeOfDay{}; }
std::vector<std::string> findFiles(std::string_view extension) {
  return theMachine.files ? theMachine.files->findFiles(extension) : std::vector<std::string>{};
}
bool fileExists(std::string_view name) { return theMachine.files && theMachine.files->fileExists(name); }

void setWindow(int x1, int y1, int x2, int y2) { console().setWindow(x1, y1, x2, y2); }
void clearWindow() { console().clearWindow(); }
void gotoXY(int x, int y) { console().gotoXY(x, y); }
int whereX() { return console().whereX(); }
int whereY() { return console().whereY(); }
void setTextColor(int c) { console().setTextColor(c); }
void setTextBackground(int c) { console().setTextBackground(c); }
std::uint8_t textAttr() { return console().textAttr(); }
void writeText(std::string_view text) { console().writeText(text); }
void writeChar(char c) { console().writeChar(c); }
void writeInt(long value, int width) { console().writeInt(value, width); }
void writeLine() { console().writeLine(); }
void hideCursor() { console().hideCursor(); }
void showCursor() { console().showCursor(); }

bool keyPressed() { return theMachine.input->keyPressed(); }
std::uint8_t readKey() { return theMachine.input->readKey(); }
void waitForInput() { theMachine.input->waitForInput(); }
// Does nothing while no input device is set, unlike the key calls above, which need one.
void wakeForeground() {
  if (theMachine.input) theMachine.input->wakeForeground();
}
bool mouseReset() { return theMachine.input->mouseReset(); }
void mouseShow() { theMachine.input->mouseShow(); }
void mouseHide() { theMachine.input->mouseHide(); }
MouseState mouseState() {
  MouseState s = theMachine.input->mouseState();
  // Only the exact value 4 is changed, to bits 0 and 1 (left and right); middle with left, 5,
  // stays 5.
  if (s.buttons == 4) s.buttons = 3;  // middle alone is given as both
  return s;
}
bool mouseButtonDown(int n) {
  int b = theMachine.input->mouseState().buttons;
  // Tests the device's own bits, without the remapping in mouseState: middle alone (4) is true for
  // n = 3 only. The range test comes first because n = 0 would shift by -1, which is undefined.
  return n >= 1 && n <= 3 && (b & (1 << (n - 1))) != 0;
}
void mouseSetXRange(int min, int max) { theMachine.input->mouseSetXRange(min, max); }
void mouseSetYRange(int min, int max) { theMachine.input->mouseSetYRange(min, max); }
bool screenHidden() { return theMachine.input && theMachine.input->screenHidden(); }

}  // namespace skedola
