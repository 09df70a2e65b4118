#pragma once
// A stand-in for the connection to the game server, and a match set up as
// the lobby sets one up, for the online match tests.
#include <string>
#include <string_view>
#include <vector>

#include "app/screens.h"
#include "online/online_link.h"
#include "online/settings_online.h"
#include "protocol/protocol.h"

namespace online_match_test {

// Keeps what was sent; hands out what a test queued as received.
class FakeLink : public Online::Link {
 public:
  std::vector<std::string> sent;
  std::vector<std::string> inbox;

  void SendDatagram(std::string_view text) override { sent.emplace_back(text); }
  std::vector<std::string> TakeDatagrams() override {
    std::vector<std::string> out;
    out.swap(inbox);
    return out;
  }
};

// The "gameInfo" of a match where "me" holds the seat of `myTurn`.
inline Protocol::GameInfo InfoFor(int myTurn, int timeControl = 2) {
  Protocol::GameInfo g;
  g.match = 77;
  g.users = {"wb", "wr", "bb", "br"};
  g.users[static_cast<size_t>(Protocol::SeatOfTurn(myTurn))] = "me";
  g.formazioneBianchi = "0123";
  g.formazioneNeri = "0123";
  g.pieceSkins = {0, 0, 0, 0};
  g.timeControl = timeControl;
  return g;
}

// A server state: "game/HISTORY/CLOCKS".
inline std::string State(std::string_view history, std::string_view clocks) {
  return Protocol::WriteGameState({std::string(history), std::string(clocks)});
}

// Program state back to process start, with no link.
inline void Reset() {
  ResetGameState();
  SettingsOnline = SettingsOnlineState{};
  Online::SetCurrentLink(nullptr);
}

}  // namespace online_match_test
