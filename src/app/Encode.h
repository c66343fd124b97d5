// The transmitter without a screen: a text in, the keying timeline out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Timeline.h"

namespace skedola {

struct EncodeSetup {
  int txSpeed = 0;           // even 20..140 as Up and Down would set it; 0: the start-up counts
  std::string recordKeying;  // --record-keying file, or empty
  std::string sidetoneWav;   // --sidetone-wav file, or empty
};

// Types `text` into the TRANSMIT window of a fresh simulated station, in
// simulated time, and returns the keying of DTR on the transmit port from
// the first key-down to the last key-up. A text longer than the queue is
// typed on as the queue makes room. False with `error` when a file asked
// for cannot be written.
bool encodeText(std::string_view text, const EncodeSetup& setup, std::vector<KeyingInterval>& keying,
                std::string& error);

}  // namespace skedola
