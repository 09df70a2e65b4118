#pragma once
// The directory over HTTP: the game asks it where the game server is
// (/Sarnivel/GetIPServer.php, the public address as plain text). Operators
// read /metrics on a port and address of its own, which the directory's port
// does not answer.
//
// Both are replies of a few bytes to a GET, served by a small HTTP/1.1
// responder on an Asio loop of the directory's own thread. A connection
// costs a socket and a buffer there, not a thread, so clients that send
// slowly hold nothing an honest client needs; each port caps connections
// per address and in all (the oldest gives way to a newcomer), and a
// request must arrive whole and be answered within a deadline.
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

  // Binds Options::httpPort on Options::bind and Options::metricsPort on
  // Options::metricsBind (0: a free one) and serves; refused with a reason
  // when a port cannot be had.
  Status Open(const Options& options, std::string publicAddress, Metrics& metrics);
  int Port() const;
  int MetricsPort() const;
  // Idempotent.
  void Stop();

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace Server
