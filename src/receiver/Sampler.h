// The line sampler and character framing: one sample per call, from the tick.
#pragma once

#include <string_view>

namespace skedola {

// Reads the receive line once, draws it on the INPUT trace, frames the
// character and prints it and the word blanks in the TEXT window. Called by
// the tick every samplePeriod ticks in Receive; it restarts that count.
void takeSample();

// Called with every text the sampler writes into the TEXT window (decoded
// characters and word blanks, in code page 437), for the tools that decode
// without a screen. Null in the station. Runs inside the tick.
using ReceivedTextHook = void (*)(std::string_view text);
void setReceivedTextHook(ReceivedTextHook hook);

// Writes decoded text in the TEXT window at its cursor, in the colour in
// force, and hands it to the hook; for either decoder.
void writeReceivedText(std::string_view text);
// One cell of the INPUT trace at its cursor: a mark or a blank.
void drawInputCell(bool mark);

}  // namespace skedola
