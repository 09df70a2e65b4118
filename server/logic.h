#pragma once
// What the server does, without its sockets: one set of users, the running
// matches with their computer seats, the queues, the lobby and the relay's
// checks, wired to each other over one Context. The server drives it from
// its io thread; a test drives it by hand with fakes.
#include "server/accounts.h"
#include "server/bots.h"
#include "server/context.h"
#include "server/lobby.h"
#include "server/match.h"
#include "server/matchmaker.h"
#include "server/relay.h"
#include "server/user.h"

namespace Server {

struct Logic {
  Logic(Context& ctx, Accounts& accounts, Thinker& thinker)
      : matches(ctx, users, accounts, thinker),
        matchmaker(ctx, matches),
        lobby(ctx, users, accounts, matchmaker, matches),
        relay(ctx, users, matches) {}
  Logic(const Logic&) = delete;
  Logic& operator=(const Logic&) = delete;

  Users users;
  Matches matches;
  Matchmaker matchmaker;
  Lobby lobby;
  Relay relay;
};

}  // namespace Server
