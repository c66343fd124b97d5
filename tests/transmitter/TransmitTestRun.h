// The whole station in transmit mode: the help dismissed at tick 0, SPACE at
// tick 10 opens the TRANSMIT window, and checks can be made at given ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/StationState.h"
#include "screen/Popup.h"
#include "support/Screen.h"
#include "support/StationRun.h"
#include "transmitter/Keying.h"

namespace skedola::test {

constexpr std::uint64_t transmitOpen = 10;  // SPACE arrives; the first typed key can come at 11

// Driver coordinates of a screen cell (1-based column and row).
constexpr int mouseX(int column) { return 8 * (column - 1); }
constexpr int mouseY(int row) { return 8 * (row - 1); }

class TransmitRun : public StationRun {
 public:
  explicit TransmitRun(int comPorts = 4) : StationRun(comPorts) {
    press(0, {key::Esc});
    press(transmitOpen, {key::Space});
    sim.timer.afterTick = [this](std::uint64_t t) {
      auto it = checks_.find(t);
      if (it != checks_.end())
        for (auto& f : it->second) f();
    };
  }
  // A run ends where its script does, with the TRANSMIT window (and maybe a
  // view) still open.
  ~TransmitRun() { discardPopups(); }
  TransmitRun(const TransmitRun&) = delete;
  TransmitRun& operator=(const TransmitRun&) = delete;

  // Runs `check` right after tick `tick`.
  void at(std::uint64_t tick, std::function<void()> check) { checks_[tick].push_back(std::move(check)); }
  // The TRANSMIT window's text row (1..4) as shown, columns 6..74.
  static std::string transmitRow(int row) { return rowText(row + 2, 6, 74); }
  // Keying on COMn from its first key-down to its last key-up.
  std::vector<int> keying(int com = 2) { return keyingTicks(sim.serial.port(com).writes); }
  // The same, of the writes made from tick `from` on.
  std::vector<int> keyingFrom(std::uint64_t from, int com = 2) {
    std::vector<SimSerialPorts::Write> later;
    for (const auto& w : sim.serial.port(com).writes)
      if (w.tick >= from) later.push_back(w);
    return keyingTicks(later);
  }
  std::uint64_t firstDown(int com = 2) { return firstKeyDown(sim.serial.port(com).writes); }

 private:
  std::map<std::uint64_t, std::vector<std::function<void()>>> checks_;
};

// Trailing blanks off, for row comparisons.
inline std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace skedola::test
