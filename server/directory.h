#pragma once
// The directory over HTTP: the game asks it where the game server is
// (/Sarnivel/GetIPServer.php, the public address as plain text), operators
// read /metrics from it. It serves on threads of its own.
#include <memory>
#include <string>

#include "rules/result.h"
#include "server/metrics.h"
#include "server/server.h"

namespace Server {

class Directory {
 public:
  Directory();
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Binds Options::httpPort (0: a free one) on Options::bind and serves;
  // refused with a reason when the port cannot be had.
  Status Open(const Options& options, std::string publicAddress, const Metrics& metrics);
  int Port() const { return port_; }
  // Idempotent.
  void Stop();

 private:
  struct Http;
  std::unique_ptr<Http> http_;
  std::string publicAddress_;
  int port_ = 0;
};

}  // namespace Server
