// A loopback UDP receiver for the syslog sink's tests.
#pragma once

#include <memory>
#include <string>

namespace qz::loglib::testing {

class udpReceiver {
 public:
  virtual ~udpReceiver() = default;
  virtual int port() const = 0;
  // The next datagram, or empty after timeoutMs without one.
  virtual std::string receive(int timeoutMs) = 0;
};

// Bound to 127.0.0.1 on a free port; null when sockets are unavailable.
std::unique_ptr<udpReceiver> newUDPReceiver();

}  // namespace qz::loglib::testing
