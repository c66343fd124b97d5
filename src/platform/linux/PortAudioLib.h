// PortAudio, loaded the first time a sound device is wanted rather than by
// the program's start: a run that uses none (the batch tools, a station
// without a side tone or sound-card receive) never loads the library nor
// the ALSA and JACK it brings. The functions used keep their names, as
// pointers in this namespace, valid once loadPortAudio has succeeded.
#pragma once

#include <portaudio.h>

#include <string>

namespace skedola {

// True once the library is loaded (on the first call; later calls give
// the first answer); false with `error` when it cannot be.
bool loadPortAudio(std::string& error);

#define SKEDOLA_PORTAUDIO_FUNCTIONS(X) \
  X(Pa_Initialize)                     \
  X(Pa_Terminate)                      \
  X(Pa_GetErrorText)                   \
  X(Pa_GetDeviceCount)                 \
  X(Pa_GetDefaultInputDevice)          \
  X(Pa_GetDefaultOutputDevice)         \
  X(Pa_GetDeviceInfo)                  \
  X(Pa_OpenStream)                     \
  X(Pa_OpenDefaultStream)              \
  X(Pa_SetStreamFinishedCallback)      \
  X(Pa_StartStream)                    \
  X(Pa_StopStream)                     \
  X(Pa_AbortStream)                    \
  X(Pa_CloseStream)                    \
  X(Pa_GetStreamInfo)

#define SKEDOLA_PORTAUDIO_DECLARE(name) extern decltype(&::name) name;
SKEDOLA_PORTAUDIO_FUNCTIONS(SKEDOLA_PORTAUDIO_DECLARE)
#undef SKEDOLA_PORTAUDIO_DECLARE

}  // namespace skedola
