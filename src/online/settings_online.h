#pragma once
// The online match being played: who sits where, the skins of the four
// players and the board, and the time control. Filled from the server's
// "gameInfo" by the lobby; the online match screen reads it. The board,
// formations, clocks and the clock record live in SharedPlayOffline's
// Partita, as for every match on this device.
#include <cstdint>
#include <string>

#include "online/user.h"
#include "protocol/protocol.h"
#include "rules/codes.h"

struct SettingsOnlineState {
  std::string versione = std::string(Protocol::kVersion);
  int32_t iDPartita = 0;
  // The seats in "gameInfo" order: turns 0, 2, 1 and 3.
  std::string Username1, Username2, Username3, Username4;
  int32_t myTurn = 0;  // the local player's turn, 0..3
  int32_t tipologiaPartita = 0;
  int32_t skinBianchiBlu = 0;
  int32_t skinBianchiRossi = 0;
  int32_t skinNeriBlu = 0;
  int32_t skinNeriRossi = 0;
  int32_t skinScacchiera = 0;
  // The match's clock history as sent and received, read from its Partita.
  std::string cronologiaTempi() const;

  // The piece skin of the player owning a piece of team `squadra`.
  int32_t SkinOf(Squadra squadra) const;
  // The piece skin of the player of `turn`.
  int32_t SkinOfTurn(int32_t turn) const;
  bool MyArmyIsWhite() const { return (myTurn & 1) == 0; }

  // Set by main from --debug-net: the match screen draws the received
  // datagrams' raw texts among its notices. Not part of a match's set-up.
  static inline bool debugNet = false;
};
inline SettingsOnlineState SettingsOnline;

// The set-up of a match about to start, from the server's "gameInfo": the
// seats, skins and time control into SettingsOnline; the formations, clocks
// and the start position of the two formations into SharedPlayOffline. The
// local player's turn is the seat holding `userName` as it was sent (ASCII),
// in any letter case (a later such seat wins). With no such seat the match is
// not this player's: nothing is set up, and the answer is false.
bool ApplyGameInfo(const Protocol::GameInfo& info, const std::string& userName);
inline bool ApplyGameInfo(const Protocol::GameInfo& info) {
  return ApplyGameInfo(info, User::UserName);
}
