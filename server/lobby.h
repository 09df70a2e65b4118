#pragma once
// The lobby: sign-up and sign-in on a connection, then the player's room
// (created, changed) and the request to be matched (or no longer), which it
// hands to the matchmaker. Connections are ids; replies go through the outbox.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "protocol/protocol.h"
#include "server/accounts.h"
#include "server/context.h"
#include "server/throttle.h"
#include "server/user.h"

namespace Server {

class Matchmaker;
class Matches;

class Lobby {
 public:
  Lobby(Context& ctx, Users& users, Accounts& accounts, Matchmaker& matchmaker, Matches& matches)
      : ctx_(ctx), users_(users), accounts_(accounts), matchmaker_(matchmaker), matches_(matches) {}

  void OnConnected(ConnectionId connection, std::string address);
  // A whole message whose fields were read.
  void OnMessage(ConnectionId connection, const Protocol::ClientMessage& m);
  // Out of any queue; the seats of running matches stay the user's (their clocks run).
  void OnDisconnected(ConnectionId connection);

 private:
  struct Connection {
    std::string address;
    std::shared_ptr<User> user;  // signed in on this connection
  };

  // A password check reserved with the throttle, waiting for its turn or its answer.
  struct Attempt {
    ConnectionId id = 0;
    std::string user, password, key, address;
  };

  void HandleSignIn(ConnectionId id, const Protocol::SignIn& m);
  void Check(Attempt attempt);
  void HandleCreateRoom(ConnectionId id, const Protocol::CreateRoom& m);
  void HandleModifyRoom(ConnectionId id, const Protocol::ModifyRoom& m);
  void HandleMatchmaking(ConnectionId id, const Protocol::Matchmaking& m);
  void HandleExtension(ConnectionId id, const Protocol::Extension& m);
  // The leaderboard to a signed-in user who announced the extension.
  void HandleRanking(ConnectionId id);
  // The owner of the room stops looking for players (the extension's).
  void HandleUnqueue(ConnectionId id, const Protocol::Unqueue& m);
  // The user signed in on the connection when it announced the extension;
  // nothing (counted) otherwise.
  std::shared_ptr<User> SpeaksExtension(ConnectionId id);
  void RefuseSignIn(ConnectionId id, Protocol::Refusal reason);
  void FinishConnect(const Attempt& attempt, const std::optional<Account>& account);
  void FinishSignUp(ConnectionId id, const SignedUp& result);
  void SignIn(ConnectionId id, const Account& account);
  void SignOut(const std::shared_ptr<User>& user, ConnectionId from);
  // The user signed in on the connection, or nothing (counted).
  std::shared_ptr<User> SignedIn(ConnectionId id);
  bool OwnRoom(const User& u, int32_t code);

  Context& ctx_;
  Users& users_;
  Accounts& accounts_;
  Matchmaker& matchmaker_;
  Matches& matches_;
  std::unordered_map<ConnectionId, Connection> connections_;
  LoginThrottle throttle_;
  int32_t nextRoom_ = 0;
};

}  // namespace Server
