#pragma once
// A player as the lobby, the queues and the matches know them: a person
// signed in on a connection, or a computer seat. They name a connection by
// its id and never see a socket.
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/glicko2.h"
#include "server/throttle.h"

namespace Server {

using SteadyClock = std::chrono::steady_clock;
// One TCP session; 0 is none.
using ConnectionId = uint64_t;
// Where a player's datagrams come from, and go.
using Endpoint = asio::ip::udp::endpoint;

struct User {
  int64_t accountId = 0;  // 0 for a computer seat
  std::string name;
  std::string key;  // Protocol::NameKey of the name
  Rating rating;
  int32_t money = 0;
  // The signed-in connection and its address; 0 and empty when signed out.
  ConnectionId connection = 0;
  std::string address;
  std::optional<Endpoint> endpoint;
  // The endpoint was confirmed by a "connect" since the latest sign-in: until
  // the next sign-in, a "connect" from any other port is not this user's.
  bool endpointConfirmed = false;
  // The signed-in connection announced the protocol extension ("ext/1"):
  // only then is it sent the extension's messages.
  bool extension = false;
  TokenBucket udpBucket;
  // The room: created by "createRoom", set by "modifyRoom".
  int32_t room = 0;
  int timeControl = 0;
  bool ranked = false;
  int queue = -1;  // index into the queues while waiting
  SteadyClock::time_point queuedSince;
  std::vector<int32_t> matches;  // live matches holding a seat of this user
  bool bot = false;
  int botLevel = 4;
};

// The computer level (1..8) nearest a rating, the inverse of a computer
// seat's rating (MakeComputerSeat).
int BotLevelForRating(double rating);

// Every person the server knows by name: signed in, or still seated in a
// running match. Computer seats live only in their match.
class Users {
 public:
  std::shared_ptr<User> Find(const std::string& key) const;
  // The slot of the key, empty when nobody has it yet.
  std::shared_ptr<User>& Slot(const std::string& key) { return byKey_[key]; }
  // Drops a person signed out and seated nowhere.
  void ForgetIfIdle(const std::shared_ptr<User>& user);

 private:
  std::unordered_map<std::string, std::shared_ptr<User>> byKey_;
};

}  // namespace Server
