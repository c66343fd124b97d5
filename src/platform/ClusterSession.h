// One client of the spot server, as a cluster node talks to it: asked for
// its call, then sent every spot line. What the client sends is read only
// for its call and for bye or quit; nothing it sends runs anything. Pure:
// bytes in, bytes out, the time given by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace skedola {

class ClusterSession {
 public:
  struct Limits {
    std::size_t queuedSpots = 1000;  // beyond, the oldest spot not begun is dropped
    std::size_t lineBytes = 512;     // a longer line is dropped
    double linesPerSecond = 20;      // lines beyond the rate (and its burst) are dropped
    double burstLines = 100;
    std::size_t floodCut = 200;  // lines dropped for rate or length before the client is cut
  };

  explicit ClusterSession(std::string_view nodeCall, Limits limits);
  explicit ClusterSession(std::string_view nodeCall) : ClusterSession(nodeCall, Limits{}) {}

  // Bytes from the client at `nowSeconds` (any clock that goes forward).
  void receive(std::string_view bytes, double nowSeconds);
  // A spot line (no line end): queued once the client has given its call.
  void publish(std::string_view line);
  // Ends the session with a reason (the station stops, the server is
  // full): the spots queued, then the closing line.
  void close(std::string_view reason);

  // What is to be sent next, and how much of it went.
  std::string_view output() const;
  void sent(std::size_t bytes);
  bool hasOutput() const { return !queue_.empty(); }

  bool loggedIn() const { return !call_.empty(); }
  const std::string& call() const { return call_; }
  // Once ending, the session closes when its output has gone (the closing
  // line is the last of it).
  bool ending() const { return ending_; }
  const std::string& reason() const { return reason_; }
  std::uint64_t droppedSpots() const { return droppedSpots_; }
  std::uint64_t droppedLines() const { return droppedLines_; }

 private:
  void line(std::string_view text, double now);
  void say(std::string text);
  void end(std::string_view reason, bool keepSpots = false);

  std::string node_;
  Limits limits_;
  struct Out {
    std::string bytes;
    bool spot;
  };
  std::deque<Out> queue_;
  std::size_t queuedSpots_ = 0;
  std::size_t frontSent_ = 0;
  std::string call_;
  std::string input_;
  bool overlong_ = false, afterCr_ = false;
  int telnet_ = 0;  // where in a telnet command the input is (0: none)
  double tokens_ = 0, lastSeconds_ = 0;
  bool started_ = false, toldLong_ = false, ending_ = false;
  std::string reason_;
  std::uint64_t droppedSpots_ = 0, droppedLines_ = 0;
};

}  // namespace skedola
