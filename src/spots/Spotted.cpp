/*
 * Shares the recent calls and the dial between threads: one mutex guards the ring and its index,
 * while the set dial and the rig pointer are separate atomics.
 */
#include "spots/Spotted.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace skedola {

namespace {

std::mutex spottedMutex;
std::array<std::string, 256> spotted;  // a ring, the newest at next - 1
std::size_t next = 0;
std::atomic<double> dialHz{0};
std::atomic<RigLink*> viewRig{nullptr};

}  // namespace

void noteSpotted(std::string_view call) {
  std::lock_guard<std::mutex> lock(spottedMutex);
  spotted[next] = call;
  next = (next + 1) % spotted.size();
}

bool spottedLately(std::string_view call) {
  // Unused slots hold empty strings, so an empty call would otherwise match one.
  if (call.empty()) return false;
  std::lock_guard<std::mutex> lock(spottedMutex);
  return std::find(spotted.begin(), spotted.end(), call) != spotted.end();
}

void forgetSpotted() {
  std::lock_guard<std::mutex> lock(spottedMutex);
  for (std::string& s : spotted) s.clear();
  next = 0;
}

void setViewDialHz(double hz) { dialHz.store(hz); }
double viewDialHz() { return dialHz.load(); }

// The link is not owned here and must outlive any call that has loaded the pointer.
void useViewRig(RigLink* rig) { viewRig.store(rig); }

DialReading viewDial() {
  // A rig link's reading is returned as it is, even if a dial was set.
  if (RigLink* rig = viewRig.load()) return rig->dial();
  const double hz = dialHz.load();
  if (hz > 0) return {hz, RigMode::Cw, true, true};
  return {};
}

bool takeRigNotice(std::string& notice) {
  RigLink* rig = viewRig.load();
  return rig && rig->takeMessage(notice);
}

}  // namespace skedola
