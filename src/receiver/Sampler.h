// The line sampler and character framing: one sample per call, from the tick.
#pragma once

namespace skedola {

void takeSample();

}  // namespace skedola
