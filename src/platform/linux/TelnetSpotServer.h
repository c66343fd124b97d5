// The spot server on Linux: a TCP socket listening on the address the
// operator named, and a thread of its own that polls it and every client's
// non-blocking socket. Each client is a ClusterSession; a line published is
// queued for each and written as its socket takes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ClusterSession.h"
#include "platform/SpotServer.h"

namespace skedola {

class TelnetSpotServer final : public SpotServer {
 public:
  static constexpr std::size_t maxClients = 32;

  explicit TelnetSpotServer(std::string nodeCall, ClusterSession::Limits limits = {});
  ~TelnetSpotServer() override;
  TelnetSpotServer(const TelnetSpotServer&) = delete;
  TelnetSpotServer& operator=(const TelnetSpotServer&) = delete;

  // Listens; port 0 takes a free one (tests). False with the reason.
  bool open(const std::string& address, int port, std::string& error);
  int boundPort() const { return boundPort_; }
  void start();
  // Every client is told the station closes (its closing line, within a
  // second), then let go.
  void stop();

  // Told on the server's thread when a client logs in or leaves (set
  // before start): "spot client OK1XYZ logged in from 127.0.0.1".
  std::function<void(const std::string&)> note;

  void publish(std::string_view line) override;
  std::size_t clients() const override { return clients_.load(); }
  // Clients let go so far (tests).
  std::size_t closedClients() const { return closed_.load(); }

 private:
  void run();
  void wake();

  std::string node_;
  ClusterSession::Limits limits_;
  int listenFd_ = -1, wakeRead_ = -1, wakeWrite_ = -1;
  int boundPort_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> clients_{0}, closed_{0};
  std::mutex inboxMutex_;
  std::vector<std::string> inbox_;
};

}  // namespace skedola
