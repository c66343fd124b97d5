// The spot server as the station sees it: lines handed in go to every
// client logged in, each from a queue of its own, on the machine's own
// thread, so that a slow client never holds up the station or the others.
#pragma once

#include <cstddef>
#include <string_view>

namespace skedola {

class SpotServer {
 public:
  virtual ~SpotServer() = default;
  // Never waits for a client; any thread.
  virtual void publish(std::string_view line) = 0;
  // Clients connected now.
  virtual std::size_t clients() const = 0;
};

}  // namespace skedola
