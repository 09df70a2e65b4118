#include "server/lobby.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <variant>

#include "protocol/names.h"
#include "server/glicko2.h"
#include "server/match.h"
#include "server/matchmaker.h"

namespace Server {

namespace {

bool PasswordFits(std::string_view password) {
  return !password.empty() && password.size() <= Protocol::kMaxPasswordLength;
}

// Computer seats never sign in, and their prefix is refused at sign-up: an
// account's name is checked for what can harm the wire and nothing more.
bool MaySignIn(std::string_view name) {
  const Protocol::NameProblem problem = Protocol::NameProblemOf(name);
  return problem == Protocol::NameProblem::None || problem == Protocol::NameProblem::Reserved;
}

}  // namespace

void Lobby::OnConnected(ConnectionId connection, std::string address) {
  connections_[connection].address = std::move(address);
}

void Lobby::OnDisconnected(ConnectionId connection) {
  auto it = connections_.find(connection);
  if (it == connections_.end()) return;
  std::shared_ptr<User> user = std::move(it->second.user);
  connections_.erase(it);
  if (user) SignOut(user, connection);
}

void Lobby::OnMessage(ConnectionId connection, const Protocol::ClientMessage& m) {
  std::visit(Protocol::Overloaded{
                 [&](const Protocol::SignIn& x) { HandleSignIn(connection, x); },
                 [&](const Protocol::CreateRoom& x) { HandleCreateRoom(connection, x); },
                 [&](const Protocol::ModifyRoom& x) { HandleModifyRoom(connection, x); },
                 [&](const Protocol::Matchmaking& x) { HandleMatchmaking(connection, x); },
                 [&](const Protocol::Extension& x) { HandleExtension(connection, x); },
                 [&](const Protocol::Resign& x) {
                   if (auto u = SpeaksExtension(connection)) matches_.Resign(u, x.match);
                 },
                 [&](const Protocol::DrawRequest& x) {
                   if (auto u = SpeaksExtension(connection)) matches_.Draw(u, x.match, x.step);
                 },
                 [&](const Protocol::Abort& x) {
                   if (auto u = SpeaksExtension(connection)) matches_.Abort(u, x.match);
                 },
                 [&](const Protocol::Unqueue& x) { HandleUnqueue(connection, x); },
                 [&](const Protocol::RankingRequest&) { HandleRanking(connection); }},
             m);
}

void Lobby::SignOut(const std::shared_ptr<User>& user, ConnectionId from) {
  if (user->connection != 0 && user->connection != from) return;
  user->connection = 0;
  user->address.clear();
  matchmaker_.Unqueue(user);
  ctx_.metrics.signedInUsers.fetch_sub(1, std::memory_order_relaxed);
  matches_.Leave(user);
  users_.ForgetIfIdle(user);
}

void Lobby::RefuseSignIn(ConnectionId id, Protocol::Refusal reason) {
  ctx_.metrics.signInsRefused.fetch_add(1, std::memory_order_relaxed);
  ctx_.out.Send(id, Protocol::WriteConnectionError(reason));
}

void Lobby::HandleSignIn(ConnectionId id, const Protocol::SignIn& m) {
  if (m.version != Protocol::kVersion) return RefuseSignIn(id, Protocol::Refusal::Version);
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  const std::string address = it->second.address;
  // A new attempt on the same connection starts from signed out.
  if (std::shared_ptr<User> before = std::move(it->second.user)) SignOut(before, id);
  if (m.create) {
    // A name with '<' or '>' could end another seat's message inside its gameInfo.
    if (Protocol::NameProblemOf(m.user) != Protocol::NameProblem::None || !PasswordFits(m.password))
      return RefuseSignIn(id, Protocol::Refusal::UsernameSignin);
    const bool queued = accounts_.SignUp(
        m.user, m.password, [this, id](const SignedUp& result) { FinishSignUp(id, result); });
    // A server too busy to hash: try again later, not a name that is taken.
    if (!queued) return RefuseSignIn(id, Protocol::Refusal::UsernamePassword);
    ctx_.out.Hold(id);
    return;
  }
  if (!MaySignIn(m.user) || m.password.size() > Protocol::kMaxPasswordLength)
    return RefuseSignIn(id, Protocol::Refusal::UsernamePassword);
  Attempt attempt{id, m.user, m.password, Protocol::NameKey(m.user), address};
  const std::optional<SteadyClock::duration> wait =
      throttle_.Reserve(attempt.key, address, ctx_.clock.Now());
  if (!wait) {
    ctx_.metrics.Count(Reject::Throttled);
    return RefuseSignIn(id, Protocol::Refusal::UsernamePassword);
  }
  ctx_.out.Hold(id);
  if (*wait <= SteadyClock::duration::zero()) return Check(std::move(attempt));
  ctx_.clock.After(*wait,
                   [this, attempt = std::move(attempt)]() mutable { Check(std::move(attempt)); });
}

void Lobby::Check(Attempt attempt) {
  if (!connections_.count(attempt.id)) return throttle_.Cancel(attempt.key, attempt.address);
  std::string password = std::exchange(attempt.password, {});
  std::string user = attempt.user;
  accounts_.SignIn(std::move(user), std::move(password),
                   [this, attempt = std::move(attempt)](const std::optional<Account>& account) {
                     FinishConnect(attempt, account);
                   });
}

void Lobby::FinishConnect(const Attempt& attempt, const std::optional<Account>& account) {
  // Counted even when the connection closed meanwhile: the check was made.
  throttle_.Settle(attempt.key, attempt.address, account.has_value(), ctx_.clock.Now());
  if (!connections_.count(attempt.id)) return;
  if (!account)
    RefuseSignIn(attempt.id, Protocol::Refusal::UsernamePassword);
  else
    SignIn(attempt.id, *account);
  ctx_.out.Release(attempt.id);
}

void Lobby::FinishSignUp(ConnectionId id, const SignedUp& result) {
  if (result.account) ctx_.metrics.accountsCreated.fetch_add(1, std::memory_order_relaxed);
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  if (result.account) {
    throttle_.Trust(Protocol::NameKey(result.account->name), it->second.address, ctx_.clock.Now());
    SignIn(id, *result.account);
  } else if (result.nameTaken) {
    RefuseSignIn(id, Protocol::Refusal::UsernameSignin);
  } else {
    // The server failed (its disk), not the name, and the wire has no text
    // for that: the refusal that also answers a throttled sign-in, which
    // sends the player to try again rather than to give the name up.
    RefuseSignIn(id, Protocol::Refusal::UsernamePassword);
  }
  ctx_.out.Release(id);
}

void Lobby::SignIn(ConnectionId id, const Account& account) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  const std::string key = Protocol::NameKey(account.name);
  std::shared_ptr<User>& slot = users_.Slot(key);
  if (slot) {
    if (slot->connection != 0 && slot->connection != id)
      return RefuseSignIn(id, Protocol::Refusal::UserAlreadyIn);
  } else {
    slot = std::make_shared<User>();
    slot->rating = {account.rating, account.deviation, account.volatility};
    slot->money = account.money;
  }
  const std::shared_ptr<User> user = slot;
  user->accountId = account.id;
  user->name = account.name;
  user->key = key;
  user->connection = id;
  user->address = it->second.address;
  // This session may confirm a new endpoint (a reconnect, a port the NAT moved).
  user->endpointConfirmed = false;
  // A new sign-in announces the extension anew.
  user->extension = false;
  it->second.user = user;
  ctx_.metrics.signedInUsers.fetch_add(1, std::memory_order_relaxed);
  ctx_.metrics.signInsAccepted.fetch_add(1, std::memory_order_relaxed);
  Protocol::Profile profile;
  profile.trofei = Trophies(user->rating);
  profile.money = user->money;
  ctx_.out.Send(id, Protocol::WriteProfile(profile));
}

std::shared_ptr<User> Lobby::SignedIn(ConnectionId id) {
  auto it = connections_.find(id);
  if (it != connections_.end() && it->second.user) return it->second.user;
  ctx_.metrics.Count(Reject::NotSignedIn);
  return nullptr;
}

void Lobby::HandleExtension(ConnectionId id, const Protocol::Extension& m) {
  const std::shared_ptr<User> user = SignedIn(id);
  if (!user) return;
  // A later version than ours is answered with ours; the client speaks the lower.
  if (m.version < Protocol::kExtensionVersion) return ctx_.metrics.Count(Reject::Malformed);
  user->extension = true;
  ctx_.out.Send(id, Protocol::WriteExtensionReply({Protocol::kExtensionVersion}));
}

std::shared_ptr<User> Lobby::SpeaksExtension(ConnectionId id) {
  std::shared_ptr<User> user = SignedIn(id);
  if (!user) return nullptr;
  if (user->extension) return user;
  ctx_.metrics.Count(Reject::NoExtension);
  return nullptr;
}

bool Lobby::OwnRoom(const User& u, int32_t code) {
  if (u.room != 0 && (code == u.room || code == 0)) return true;
  ctx_.metrics.Count(Reject::NoRoom);
  return false;
}

void Lobby::HandleCreateRoom(ConnectionId id, const Protocol::CreateRoom& m) {
  const std::shared_ptr<User> user = SignedIn(id);
  if (!user) return;
  if (!Protocol::SameName(m.user, user->name)) return ctx_.metrics.Count(Reject::ForeignUser);
  matchmaker_.Unqueue(user);
  if (++nextRoom_ <= 0) nextRoom_ = 1;
  user->room = nextRoom_;
  // What a new lobby shows before any change: 15+15, normal play; the
  // client sends no modifyRoom until the player changes something.
  user->timeControl = 5;
  user->ranked = false;
  ctx_.out.ExpectTrophies(id, Trophies(user->rating));
  ctx_.out.Send(id, Protocol::WriteCreateRoomReply(user->room));
  // A player back after leaving a running match: the lobby that asked for
  // this room is the one that opens the match again.
  matches_.Rejoin(user);
}

void Lobby::HandleModifyRoom(ConnectionId id, const Protocol::ModifyRoom& m) {
  const std::shared_ptr<User> user = SignedIn(id);
  if (!user || !OwnRoom(*user, m.room)) return;
  if (user->queue >= 0 && (user->timeControl != m.timeControl || user->ranked != m.ranked))
    matchmaker_.Unqueue(user);
  user->timeControl = m.timeControl;
  user->ranked = m.ranked;
  ctx_.out.Send(id, Protocol::WriteModifyRoomReply(user->room));
}

void Lobby::HandleMatchmaking(ConnectionId id, const Protocol::Matchmaking& m) {
  const std::shared_ptr<User> user = SignedIn(id);
  if (!user || !OwnRoom(*user, m.room)) return;
  matchmaker_.Enter(user);
}

void Lobby::HandleRanking(ConnectionId id) {
  const std::shared_ptr<User> user = SpeaksExtension(id);
  if (!user) return;
  accounts_.Ranking(user->accountId, Protocol::kRankingTop,
                    [this, id, user](const std::optional<Leaderboard>& board) {
                      // Only to the session that asked, still signed in as that user.
                      auto it = connections_.find(id);
                      if (!board || it == connections_.end() || it->second.user != user) return;
                      Protocol::RankingReply reply;
                      reply.place =
                          static_cast<int32_t>(std::min<int64_t>(board->place, INT32_MAX));
                      reply.trophies = Trophies(user->rating);
                      for (const Leaderboard::Entry& e : board->top)
                        reply.top.push_back({e.name, Trophies(Rating{e.rating})});
                      ctx_.out.Send(id, Protocol::WriteRankingReply(reply));
                    });
}

void Lobby::HandleUnqueue(ConnectionId id, const Protocol::Unqueue& m) {
  const std::shared_ptr<User> user = SpeaksExtension(id);
  if (!user || !OwnRoom(*user, m.room)) return;
  // The others of the queue hear the new count from the matchmaker; the
  // player's own lobby is told that nobody waits with it any more.
  matchmaker_.Unqueue(user);
  ctx_.out.Send(id, Protocol::WriteMatchMaking(0));
}

}  // namespace Server
