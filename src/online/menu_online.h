#pragma once
// The lobby "MenuOnline": opens a room on the game server, lets its owner
// pick ranked or normal play and a time control, starts matchmaking, shows
// the players found, and hands the server's match set-up to "PlayOnline".
// Back (and the back key) and Sign out leave it for the main menu; Cancel
// stops the search.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine.h"
#include "protocol/protocol.h"

class MenuOnline : public plat::Component {
 public:
  enum class tipologiePartita : int32_t {
    uno0 = 0,
    tre0 = 1,
    cinque0 = 2,
    cinque3 = 3,
    dieci0 = 4,
    quindici15 = 5
  };

  plat::Control* PanelObject = nullptr;
  plat::Control* PlayObject = nullptr;
  plat::Control* MatchmakingObject = nullptr;
  plat::Control* UsernameText = nullptr;
  plat::Control* TrofeiSingoloText = nullptr;
  plat::Control* TrofeiCoppiaText = nullptr;
  plat::Control* RoomNamePlayText = nullptr;
  plat::Control* UtentiMatchMakingText = nullptr;
  plat::Control* RankedPlayButton = nullptr;
  plat::Control* NormalPlayButton = nullptr;
  plat::Control* Button1Plus0 = nullptr;
  plat::Control* Button3Plus0 = nullptr;
  plat::Control* Button5Plus0 = nullptr;
  plat::Control* Button5Plus3 = nullptr;
  plat::Control* Button10Plus0 = nullptr;
  plat::Control* Button15Plus15 = nullptr;
  plat::Control* ButtonPlay = nullptr;
  plat::Control* LobbyMessageText = nullptr;  // what the lobby tells the player
  plat::Control* ButtonBackLobby = nullptr;
  plat::Control* ButtonSignOut = nullptr;
  plat::Control* ButtonCancelMatchmaking = nullptr;
  plat::Control* ButtonPlayMenu = nullptr;
  plat::Control* ButtonFriendsMenu = nullptr;
  plat::Control* ButtonRankingMenu = nullptr;
  plat::Control* ButtonSupportMe = nullptr;

  // Stays 0 until the createRoom reply arrives; ModifyRoom and matchmaking send whatever it holds.
  int codiceRoom = 0;
  // Set by the server's report of four players; the next Update acts on it.
  bool partitaStart = false;
  int numeroPlayerMatchMaking = 0;
  bool ranked = false;
  tipologiePartita tipologiaPartita = tipologiePartita::quindici15;
  // User names by slot, the owner in slot 0; an empty string is a free slot.
  std::array<std::string, 4> room;
  int trofeiRoom = 0;

  void Bind(plat::Binder& binder) override;
  void Start() override;
  void Update() override;
  // The leaderboard, over the lobby while it is open.
  void OnGUI() override;

  void ButtonRankedPlayOnClick();
  void ButtonNormalPlayOnClick();
  void Button1e0PlayOnClick() { ChooseTime(tipologiePartita::uno0); }
  void Button3e0PlayOnClick() { ChooseTime(tipologiePartita::tre0); }
  void Button5e0PlayOnClick() { ChooseTime(tipologiePartita::cinque0); }
  void Button5e3PlayOnClick() { ChooseTime(tipologiePartita::cinque3); }
  void Button10e0PlayOnClick() { ChooseTime(tipologiePartita::dieci0); }
  void Button15e15PlayOnClick() { ChooseTime(tipologiePartita::quindici15); }
  void ButtonPlayPlayOnClick();
  // To the main menu, the connection closed; Sign out also forgets the password.
  void ButtonBackLobbyOnClick() { Leave(false); }
  void ButtonSignOutOnClick() { Leave(true); }
  // The room again, out of the queue.
  void ButtonCancelMatchmakingOnClick();
  // The server's leaderboard (only a server that speaks the extension has one).
  void ButtonRankingMenuOnClick();
  bool RankingOpen() const { return rankingOpen_; }
  const std::optional<Protocol::RankingReply>& Ranking() const { return ranking_; }

  void CreatingRoom();
  void ModifyRoom();
  void TCPMessages();
  void UDPMessages();

  // The button of each time control, by code.
  std::array<plat::Control*, 6> TimeButtons() const {
    // Listed in the order of tipologiePartita: cinque3 is 3 and Button5Plus3 stands at index 3.
    return {Button1Plus0, Button3Plus0, Button5Plus0, Button5Plus3, Button10Plus0, Button15Plus15};
  }

 private:
  void ChooseTime(tipologiePartita choice);
  void Leave(bool signOut);
  // The room's panels instead of the waiting one.
  void ShowRoom();
  void HandleMessage(const std::string& message);
  // Held for the match screen when the match opens in this frame.
  void KeepForMatch(const std::string& message);
  void NotOurMatch(const Protocol::GameInfo& info);
  bool gameInfoHandled = false;
  // A match without this player's seat was announced; its opening is ignored.
  bool foreignMatch = false;
  bool matchRequested = false;
  bool left = false;  // for the main menu
  bool rankingOpen_ = false;
  std::optional<Protocol::RankingReply> ranking_;  // the latest answer
};
