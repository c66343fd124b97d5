// What --decode and --replay read: a keying timeline, or a WAV file of a
// receiver's audio turned into one by the tone detector. Which of the two
// a file is, its first bytes tell, not its name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Timeline.h"

namespace skedola {

class KeyingInput {
 public:
  virtual ~KeyingInput() = default;
  // The next interval; false at the end or on an error, which error() then
  // tells.
  virtual bool next(KeyingInterval& out) = 0;
  virtual const std::string& error() const = 0;
  // A receiver's audio (a WAV file), not a keyed line.
  virtual bool isAudio() const { return false; }
};

// Null with `error` when the input is a WAV file whose header cannot be
// read. `pitch` (Hz, 0 to search) goes to the tone detector.
std::unique_ptr<KeyingInput> openKeyingInput(ByteSource& source, const std::string& name, double pitch,
                                             std::string& error);

// A whole file, for --replay; `audio`, when given, is told whether it was a
// receiver's audio.
bool readKeyingFile(const std::string& path, double pitch, std::vector<KeyingInterval>& out,
                    std::string& error, bool* audio = nullptr);

}  // namespace skedola
