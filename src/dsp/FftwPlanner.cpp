/*
 * One mutex, built on the first call, shared by every caller.
 */
#include "dsp/FftwPlanner.h"

namespace skedola {

std::mutex& fftwPlanner() {
  static std::mutex m;
  return m;
}

}  // namespace skedola
