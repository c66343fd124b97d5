// --list-audio: the sound input devices --rx-audio can take, by number.
#include <cstdio>
#include <string>

#include "app/Options.h"
#include "platform/linux/AudioCapture.h"

namespace skedola {

// A failed search gives 2, but an empty list is a normal answer and not an error. The results of
// puts and printf are not looked at here: finishStandardOutput() finds a failed write and sets the
// exit code.
int runListAudio(const Options&) {
  std::string error;
  const std::vector<AudioInputDevice> found = listAudioInputs(error);
  if (!error.empty()) {
    std::fprintf(stderr, "skedola: %s\n", error.c_str());
    return 2;
  }
  if (found.empty()) {
    std::puts("No sound input devices found.");
    return finishStandardOutput();
  }
  for (const AudioInputDevice& d : found)
    std::printf("%3d  %s  (%d channel%s, %.0f Hz)%s\n", d.number, d.name.c_str(), d.channels,
                d.channels == 1 ? "" : "s", d.defaultRate, d.isDefault ? "  default" : "");
  return finishStandardOutput();
}

}  // namespace skedola
