/*
 * Runs a whole machine on one virtual clock: time moves only when a caller advances the timer or
 * the foreground waits for a key, and that wait drives the tick handler. The ports, speaker, clock
 * and scripted input keep no time of their own; they read the timer's count to stamp what is
 * written and to decide what is due. When the keys and the allowed time are both used up, the wait
 * throws SimEnd.
 */
#include "platform/sim/SimMachine.h"

#include <algorithm>
#include <cctype>

#include "platform/Gate.h"

namespace skedola {

// --- serial ports ---------------------------------------------------------

SimSerialPorts::SimSerialPorts(Timer& timeBase, int count) : timeBase_(timeBase), count_(count) {
  for (int i = 0; i < 4; ++i) ports_[i].base = i < count ? standardBases[i] : 0;
}

std::uint16_t SimSerialPorts::comPortBase(int n) {
  if (n < 1 || n > 4 || n > count_) return 0;
  return ports_[n - 1].base;
}

// Finds the port whose register this is: base plus 4 is modem control, base plus 6 modem status.
// 0x2FE with offset 6 gives 0x2F8, COM2. Ports beyond the count have base 0 and never match.
SimSerialPorts::Port* SimSerialPorts::find(std::uint16_t address, int offset) {
  for (int i = 0; i < count_ && i < 4; ++i)  // a machine may report more ports than it models
    if (ports_[i].base != 0 && ports_[i].base + offset == address) return &ports_[i];
  return nullptr;
}

std::uint8_t SimSerialPorts::readModemStatus(std::uint16_t address) {
  ++accesses_;
  Port* p = find(address, 6);
  if (!p || p->lost) return 0;
  std::uint8_t value = p->status;
  if (p->source) value |= p->source->modemStatus(timeBase_.tickCount());
  return value;
}

std::uint32_t SimSerialPorts::statusSteadyTicks(std::uint16_t address) {
  Port* p = find(address, 6);
  if (!p || p->lost || !p->source) return 0;
  return p->source->steadyTicks(timeBase_.tickCount());
}

std::uint8_t SimSerialPorts::readModemControl(std::uint16_t address) {
  ++accesses_;
  Port* p = find(address, 4);
  return p ? p->control : 0;
}

void SimSerialPorts::writeModemControl(std::uint16_t address, std::uint8_t value) {
  ++accesses_;
  Port* p = find(address, 4);
  if (!p || p->lost) return;
  p->control = value;
  // The register keeps the full value while the log gets the line: under a hold, writing 0x0B
  // stores 0x0B and logs 0x08, with DTR and RTS down.
  p->writes.push_back({timeBase_.tickCount(), held_ ? static_cast<std::uint8_t>(value & ~3) : value});
}

void SimSerialPorts::holdLines(bool held) {
  if (held == held_) return;
  held_ = held;
  for (int i = 0; i < count_ && i < 4; ++i) {
    Port& p = ports_[i];
    // With DTR and RTS both low in the register, a hold changes nothing on the line, so nothing is
    // logged. A control of 3 logs 0 when held and 3 when let go.
    if (p.base == 0 || p.lost || (p.control & 3) == 0) continue;
    p.writes.push_back({timeBase_.tickCount(), held ? static_cast<std::uint8_t>(p.control & ~3) : p.control});
  }
}

void SimSerialPorts::losePort(int n, std::string reason) {
  Port& p = port(n);
  if (p.lost) return;
  p.lost = true;
  p.lostReason = std::move(reason);
  // Must come before the register is cleared, as the entry is made only if something was up.
  if (p.control != 0) p.writes.push_back({timeBase_.tickCount(), 0});  // the line is gone: no key
  p.control = 0;
}

// Tells each loss once, lowest port first and one a call; an empty LostPort means there are no
// more.
LostPort SimSerialPorts::takeLostPort() {
  for (int n = 1; n <= 4; ++n) {
    Port& p = port(n);
    if (p.lost && !p.lostTold) {
      p.lostTold = true;
      return LostPort{n, p.lostReason};
    }
  }
  return {};
}

// --- timer ----------------------------------------------------------------

SimTimer* SimTimer::current_ = nullptr;

SimTimer::SimTimer() {
  // Handlers are plain functions without an object, so biosHandler() finds its timer here.
  // advance() and stepQuiet() set it again, which lets several timers take turns.
  current_ = this;
  vectors_[8] = &SimTimer::biosHandler;
}

void SimTimer::biosHandler() {
  if (current_) ++current_->biosTicks_;
}

// One ordinary tick. The count goes up first, so the handler sees its own tick's number, and
// quiet_ is cleared before the call because the handler may announce new quiet ticks. With another
// divisor time still passes, but vector 8 is not called.
void SimTimer::runHandler() {
  ticks_.store(ticks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);  // one writer
  quiet_ = 0;
  if (divisor_ == 4369 && vectors_[8]) {
    InterruptGuard gate;
    vectors_[8]();
  }
}

// Runs announced quiet ticks in one handler call, cut at `limit`: 50 announced at tick 100 with
// limit 120 run as 20. The other 30 are dropped, and the handler may announce afresh. False means
// no time passed.
bool SimTimer::stepOverQuiet(std::uint64_t limit) {
  const std::uint64_t now = ticks_.load(std::memory_order_relaxed);
  if (!stepQuietTicks || quiet_ == 0 || !quietHandler_ || divisor_ != 4369 || now >= limit) return false;
  const auto ticks = static_cast<std::uint32_t>(std::min<std::uint64_t>(quiet_, limit - now));
  quiet_ = 0;
  ticks_.store(now + ticks, std::memory_order_relaxed);
  InterruptGuard gate;
  quietHandler_(ticks);
  return true;
}

void SimTimer::advance(std::uint64_t count) {
  current_ = this;
  // Quiet ticks told before this call may no longer be: the caller may
  // have changed what the tick does since.
  quiet_ = 0;
  const std::uint64_t end = ticks_.load(std::memory_order_relaxed) + count;
  while (ticks_.load(std::memory_order_relaxed) < end) {
    if (!stepOverQuiet(end)) runHandler();
    if (afterTick) afterTick(ticks_.load(std::memory_order_relaxed));
  }
}

// Uses what the tick before it announced, where advance() would drop it; keyPressed() relies on
// this by calling advance(1) first.
bool SimTimer::stepQuiet(std::uint64_t limit) {
  current_ = this;
  if (!stepOverQuiet(limit)) return false;
  if (afterTick) afterTick(ticks_.load(std::memory_order_relaxed));
  return true;
}

// --- keyboard and mouse ---------------------------------------------------

void SimInput::scriptKey(std::uint64_t tick, std::uint8_t code) {
  // Only the front of the queue is looked at, so keys must be scripted in tick order: an early key
  // behind a late one has to wait.
  keys_.push_back({tick, code});
  finalPollAnswered_ = false;
}
void SimInput::scriptExtended(std::uint64_t tick, std::uint8_t scanCode) {
  scriptKey(tick, 0);
  scriptKey(tick, scanCode);
}
void SimInput::scriptText(std::uint64_t tick, const std::string& text) {
  for (char c : text) scriptKey(tick, static_cast<std::uint8_t>(c));
}
void SimInput::scriptMouse(std::uint64_t tick, int x, int y, int buttons) {
  mouse_.push_back({tick, MouseState{x, y, buttons}, false});
}
void SimInput::scriptMousePress(std::uint64_t tick, int x, int y, int buttons) {
  mouse_.push_back({tick, MouseState{x, y, buttons}, true});
}
void SimInput::scriptNotice(std::uint64_t from, std::uint64_t to) { notices_.emplace_back(from, to); }

bool SimInput::noticeAt(std::uint64_t tick) const {
  for (const auto& [from, to] : notices_)
    if (tick >= from && tick < to) return true;
  return false;
}

bool SimInput::screenHidden() { return noticeAt(timer_.tickCount()); }

// Goes by the tick a key arrived, not the present one, so a key that came under a notice is lost
// even when first polled for later. With a notice from 100 to 200, a key at 100 is lost and one at
// 200 kept.
void SimInput::dropKeysUnderNotice() {
  const std::uint64_t now = timer_.tickCount();
  while (!keys_.empty() && keys_.front().tick <= now && noticeAt(keys_.front().tick)) keys_.pop_front();
}

bool SimInput::keyPressed() {
  dropKeysUnderNotice();
  if (!keys_.empty() && keys_.front().tick <= timer_.tickCount()) return true;
  // The foreground polls; simulated time moves on while it does.
  if (keys_.empty() && timer_.tickCount() >= runUntil) {
    // One last "no key", so that a loop whose own end is already due (an
    // exit just confirmed) ends by itself; the next poll ends the run.
    if (!finalPollAnswered_) {
      finalPollAnswered_ = true;
      return false;
    }
    throw SimEnd{};
  }
  if (!timer_.stepQuietTicks) {
    timer_.advance(1);
    return false;
  }
  // As a real machine's foreground sleeps: until a key comes, something
  // wakes it, or the script has more to give.
  woken_.store(false, std::memory_order_relaxed);
  // At least one ordinary tick runs, giving the handler its chance to announce quiet ticks, which
  // stepQuiet() then jumps over.
  do {
    timer_.advance(1);
    timer_.stepQuiet(nextScripted());
  } while (!woken_.load(std::memory_order_relaxed) && nextScripted() > timer_.tickCount());
  return false;
}

std::uint64_t SimInput::nextScripted() const {
  const std::uint64_t now = timer_.tickCount();
  // With a key at 500 and a notice from 200 to 300, tick 100 gives 200. Both edges of a notice
  // count, so no quiet step jumps across a change of the screen.
  std::uint64_t limit = keys_.empty() ? std::max(runUntil, now) : keys_.front().tick;
  if (!mouse_.empty()) limit = std::min(limit, mouse_.front().tick);
  for (const auto& [from, to] : notices_) {
    if (from > now) limit = std::min(limit, from);
    if (to > now) limit = std::min(limit, to);
  }
  return std::max(limit, now);
}

std::uint8_t SimInput::readKey() {
  if (keys_.empty()) {
    // The ticks up to runUntil are still run, so the station's work in that time happens before
    // the end.
    if (timer_.tickCount() < runUntil) timer_.advance(runUntil - timer_.tickCount());
    throw SimEnd{};
  }
  std::uint64_t now = timer_.tickCount();
  if (keys_.front().tick > now) timer_.advance(keys_.front().tick - now);
  dropKeysUnderNotice();
  // Notices may have taken the last keys; the second call then finds the queue empty and ends the
  // run.
  if (keys_.empty()) return readKey();
  std::uint8_t code = keys_.front().code;
  keys_.pop_front();
  return code;
}

MouseState SimInput::mouseState() {
  std::uint64_t now = timer_.tickCount();
  while (!mouse_.empty() && mouse_.front().tick <= now) {
    const Mouse& next = mouse_.front();
    const unsigned presses = mouseNow_.presses;
    // A press is a button newly down: from 1 to 3 counts one, from 3 to 1 none. The count is
    // carried over by hand because the assignment below replaces the whole state.
    const bool pressed = next.press || (next.state.buttons & ~mouseNow_.buttons) != 0;
    mouseNow_ = next.state;
    mouseNow_.presses = pressed ? presses + 1 : presses;
    mouse_.pop_front();
  }
  return mouseNow_;
}

// --- speaker and clock ----------------------------------------------------

void SimSpeaker::speakerTone(unsigned hz) {
  hz_ = hz;
  events.push_back({timeBase_.tickCount(), hz});
}
void SimSpeaker::speakerOff() {
  hz_ = 0;
  events.push_back({timeBase_.tickCount(), 0});
}

TimeOfDay SimClock::getTimeOfDay() {
  // A tick is 4369 periods of the 1193182 Hz timer clock, about 3.66 ms. From a noon start, tick
  // 1000 is 43203.66 s, which gives 12:00:03.66; the remainder below wraps at midnight.
  double s = startSeconds + static_cast<double>(timeBase_.tickCount()) * 4369.0 / 1193182.0;
  long hs = static_cast<long>(s * 100.0) % (24L * 360000L);
  return TimeOfDay{static_cast<int>(hs / 360000), static_cast<int>(hs / 6000 % 60),
                   static_cast<int>(hs / 100 % 60), static_cast<int>(hs % 100)};
}

// --- files ----------------------------------------------------------------

static std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> SimFileSystem::findFiles(std::string_view extension) {
  std::vector<std::string> out;
  for (auto& [name, contents] : files) {
    if (directories.count(name)) continue;
    auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    if (upper(name.substr(dot + 1)) == upper(extension)) out.push_back(name);
  }
  return out;
}

bool SimFileSystem::fileExists(std::string_view name) {
  for (auto& f : files)
    if (f.first == name) return !directories.count(f.first);
  return false;
}

bool SimFileSystem::readFile(std::string_view name, std::size_t limit, std::string& contents,
                             std::string& error) {
  std::string n(name);
  // The sets are asked before the contents, so a name can be made to fail without a file behind
  // it. On failure `contents` stays as it was.
  if (directories.count(n)) {
    error = "Is a directory";
    return false;
  }
  if (unreadable.count(n)) {
    error = "Permission denied";
    return false;
  }
  if (std::string* c = get(n)) {
    contents = c->substr(0, limit);
    return true;
  }
  error = "No such file or directory";
  return false;
}

bool SimFileSystem::writeFile(std::string_view name, std::string_view contents, std::string& error) {
  std::string n(name);
  if (unwritable.count(n) || directories.count(n)) {
    error = "Permission denied";
    return false;
  }
  put(n, std::string(contents));
  return true;
}

void SimFileSystem::put(const std::string& name, const std::string& contents) {
  if (std::string* c = get(name)) {
    *c = contents;
    return;
  }
  files.emplace_back(name, contents);
}

// The pointer goes into `files` and holds only until an entry is added or removed there.
std::string* SimFileSystem::get(const std::string& name) {
  for (auto& f : files)
    if (f.first == name) return &f.second;
  return nullptr;
}

// --- the machine ----------------------------------------------------------

SimMachine::SimMachine(int comPorts) : serial(timer, comPorts), input(timer), speaker(timer), clock(timer) {}

void SimMachine::install() {
  // Hands over addresses of members, so this object must stay alive and in place while it is the
  // current machine.
  setMachine(Machine{&serial, &timer, &input, &speaker, &clock, &files, &alerts});
}

}  // namespace skedola
