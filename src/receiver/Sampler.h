// The line sampler and character framing: one sample per call, from the tick.
#pragma once

#include <string_view>

#include "core/StationState.h"

namespace skedola {

// Reads the receive line once, draws it on the INPUT trace, frames the
// character and prints it and the word blanks in the TEXT window. Called by
// the tick every samplePeriod ticks in Receive; it restarts that count.
void takeSample();
// A space sample now would change nothing: no character open, the word
// blank written, the gap counted out.
bool samplerAtRest();

// The hook of every text the sampler writes (ReceivedTextHook).
void setReceivedTextHook(ReceivedTextHook hook);

// Writes decoded text in the TEXT window at its cursor, in the colour in
// force, and hands it to the hook; for either decoder.
void writeReceivedText(std::string_view text);
// One cell of the INPUT trace at its cursor: a mark or a blank.
void drawInputCell(bool mark);

// For the receive keys: the TEXT cursor back to the window's first cell
// (the caller holds the interrupt gate while it clears the window), and
// the word separation, in samples of space.
void resetTextCursor();
void setWordSeparation(std::uint8_t blanks);

}  // namespace skedola
