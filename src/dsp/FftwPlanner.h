// FFTW's planner is one for the whole program and not safe from two threads
// at once (running a plan is): every plan is made and destroyed under this
// one lock, by the tone detectors and the skimmer's filter bank alike.
#pragma once

#include <mutex>

namespace skedola {

std::mutex& fftwPlanner();

}  // namespace skedola
