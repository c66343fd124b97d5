// The dial frequency from a hamlib rigctld over TCP: its thread asks for
// the frequency ("f") and the mode ("m") once a second, and connects again
// when the daemon goes away, keeping the last reading meanwhile, marked as
// not current. Each loss and return is a message for the operator.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/RigLink.h"

namespace skedola {

class RigctldLink final : public RigLink {
 public:
  RigctldLink() = default;
  ~RigctldLink() override;
  RigctldLink(const RigctldLink&) = delete;
  RigctldLink& operator=(const RigctldLink&) = delete;

  // "HOST:PORT" (an IPv4 address or localhost); false with the reason.
  bool configure(const std::string& hostPort, std::string& error);
  // Starts the thread; `firstWaitSeconds` > 0 waits that long for a first
  // reading (false when none came).
  bool start(double firstWaitSeconds);
  void stop();

  DialReading dial() const override;
  bool takeMessage(std::string& message) override;

  double pollSeconds = 1.0;  // how often it asks
  // Whether the first link is a message too (the batch tells it; the live
  // station shows the frequency and tells only a loss and a return).
  bool tellFirstLink = true;

 private:
  void run();
  bool poll(int fd, std::string& failure);
  void note(std::string message);

  std::string address_, where_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  DialReading reading_;
  std::deque<std::string> messages_;
};

}  // namespace skedola
