// hamlib's rigctld with its dummy rig (-m 1) on a free loopback port, for
// the tests of the dial frequency; set() sends it a command as a client.
#pragma once

#include <memory>
#include <string>

#include "support/Shell.h"

namespace skedola::test {

class DummyRig {
 public:
  // Starts rigctld on a free port; `port` 0 picks one, else that one (to
  // start it again where it was).
  explicit DummyRig(int port = 0);
  static bool available();
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Sends one command ("F 14025000", "M CW 500") and reads its answer; false
  // when the daemon did not answer RPRT 0 within a few seconds.
  bool set(const std::string& command);
  // Ends the daemon (as a rig that goes away).
  void stop() { run_.reset(); }

 private:
  bool setOnce(const std::string& command);
  int port_ = 0;
  std::unique_ptr<PipedRun> run_;
};

}  // namespace skedola::test
