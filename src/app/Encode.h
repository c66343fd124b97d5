// The transmitter without a screen: a text in, the keying timeline out.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Timeline.h"

namespace skedola {

struct EncodeSetup {
  int txSpeed = 0;                    // even 20..140 as Up and Down would set it; 0: the start-up counts
  std::string recordKeying;           // --record-keying file, or empty
  std::string sidetoneWav;            // --sidetone-wav file, or empty
  std::string textName = "the text";  // names the text in a read error
  // Settings for the run (sidetone, sidetone-volume, ...): name and
  // canonical value, as the command line gives them.
  std::vector<std::pair<std::string, std::string>> settings;
};

// Types the text from `text` into the TRANSMIT window of a fresh simulated
// station, in simulated time, reading it as the queue makes room, and gives
// the keying of DTR on the transmit port to `keying` interval by interval as
// it is keyed: from the first key-down to the last key-up, then the key-up
// of a word space (or the longer key-up of blanks at the text's end), so
// that timelines written one after the other keep their words apart. The
// side tone file ends with the same silence. Memory does not grow with the
// text. A line end in the text is a blank; a NUL is dropped. `keying`
// returns false to stop (its output failed). False with `error` when a file
// asked for cannot be written or the text cannot be read.
bool encodeStream(ByteSource& text, const EncodeSetup& setup,
                  const std::function<bool(const KeyingInterval&)>& keying, std::string& error);
// The same for a text in memory, the keying collected.
bool encodeText(std::string_view text, const EncodeSetup& setup, std::vector<KeyingInterval>& keying,
                std::string& error);

}  // namespace skedola
