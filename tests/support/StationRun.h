// The whole station on a fresh simulated machine: scripted keys in, screen,
// ports and files out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/sim/SimMachine.h"

namespace skedola::test {

// One key as readKey delivers it: a plain character, or an extended key
// (0, then its scan code).
struct Key {
  std::uint8_t code = 0;
  bool extended = false;
};

namespace key {
constexpr Key plain(char c) { return Key{static_cast<std::uint8_t>(c), false}; }
constexpr Key scan(int code) { return Key{static_cast<std::uint8_t>(code), true}; }
constexpr Key F(int n) { return scan(58 + n); }             // F1..F10
constexpr Key alt(int digit) { return scan(119 + digit); }  // Alt-1..Alt-8
constexpr Key Enter = plain(13);
constexpr Key Esc = plain(27);
constexpr Key Space = plain(' ');
constexpr Key Tab = plain(9);
constexpr Key Backspace = plain(8);
constexpr Key AltT = scan(20);
constexpr Key AltH = scan(35);
constexpr Key AltX = scan(45);
constexpr Key AltB = scan(48);
constexpr Key AltM = scan(50);
constexpr Key Home = scan(71);
constexpr Key Up = scan(72);
constexpr Key PgUp = scan(73);
constexpr Key Left = scan(75);
constexpr Key Right = scan(77);
constexpr Key End = scan(79);
constexpr Key Down = scan(80);
constexpr Key Del = scan(83);
constexpr Key CtrlF9 = scan(102);
}  // namespace key

struct StationRun {
  // zeroStationState(), console().reset(), a fresh SimMachine installed.
  explicit StationRun(int comPorts = 4);
  // Takes its machine out again, so that nothing calls into a dead one.
  ~StationRun();
  StationRun(const StationRun&) = delete;
  StationRun& operator=(const StationRun&) = delete;
  SimMachine sim;

  // Runs runStation() on the scripted input (the first key dismisses the
  // start-up help) until the station quits, or the script is used up and
  // tick `until` has passed. True when it ended through the exit dialog.
  bool run(std::uint64_t until = 0);

  // Scripts keys arriving at `tick`, in the order given.
  void press(std::uint64_t tick, std::initializer_list<Key> keys);
  // Scripts plain characters arriving at `tick`.
  void type(std::uint64_t tick, std::string_view text);
};

}  // namespace skedola::test
