// The adaptive decoder in the station: the receive line read on every tick,
// the time between two changes of its level handed to the decoder, and
// what it reads shown as the sampling receiver shows its own.
#pragma once

#include "core/StationState.h"

namespace skedola {

// From the tick in Receive while the adaptive decoder is chosen, instead of
// the sampler and the speed tracking.
void adaptiveTick();

// The decoder a setting chooses, put in force before anything is shown
// (start-up shows it): no more than the choice itself.
void setDecoderChoice(DecoderChoice choice);

// Chooses the decoder (foreground; holds the tick off): the one left is
// put back to rest, the one taken starts afresh, and the status line shows
// the speed and the SYNCHRO field of the one chosen, in the colour in
// force, with the status-line window current. Nothing is shown when
// `show` is false (before the screen is drawn).
void chooseClassicDecoder(bool show = true);
void chooseAdaptiveDecoder(bool show = true);
// The receive-mode key that switches between the two.
void switchDecoder();
// Home with the adaptive decoder: back to its start-up estimate, "..." over
// the speed figure as for the sampling receiver.
void restartAdaptive();
// F9 with the adaptive decoder: MANUAL holds its speed where it is (and
// SYNCHRO says so), F9 again lets it follow the signal (ADAPT).
void toggleAdaptiveHold();
// Up and Down while it is held: one sample period faster or slower, as for
// the sampling receiver in MANUAL; nothing while it follows.
void stepAdaptiveSpeed(int periods);

}  // namespace skedola
