/*
 * Sets up an online match from the server's gameInfo and tells which skin a piece or turn wears.
 * ApplyGameInfo finds the local player's seat before it writes anything, then fills SettingsOnline
 * and begins a new Partita in SharedPlayOffline, the same one the clock history is read from.
 */
#include "online/settings_online.h"

#include <optional>

#include "match/shared_play_offline.h"
#include "protocol/names.h"

int32_t SettingsOnlineState::SkinOf(Squadra squadra) const {
  switch (squadra) {
    case Squadra::BiancoRosso:
      return skinBianchiRossi;
    // Both codes lead to the black-blue seat's skin; any code not listed falls to white-blue.
    case Squadra::Nero:
    case Squadra::NeroBlu:
      return skinNeriBlu;
    case Squadra::NeroRosso:
      return skinNeriRossi;
    default:
      return skinBianchiBlu;
  }
}

std::string SettingsOnlineState::cronologiaTempi() const {
  return SharedPlayOffline.partita.CronologiaTempi();
}

int32_t SettingsOnlineState::SkinOfTurn(int32_t turn) const {
  // The mask wraps a running turn count onto the four seats: turn 6 gives 2, white-red.
  switch (turn & 3) {
    case 1:
      return skinNeriBlu;
    case 2:
      return skinBianchiRossi;
    case 3:
      return skinNeriRossi;
    default:
      return skinBianchiBlu;
  }
}

bool ApplyGameInfo(const Protocol::GameInfo& info, const std::string& userName) {
  // The server knows the name as it went out, and may send it back in the
  // account's own case.
  const std::string sent = Protocol::ToAscii(userName);
  std::optional<int> myTurn;
  // There is no break, so the last matching seat counts. A seat index is not a turn: seat 1 plays
  // turn 2.
  for (int seat = 0; seat < 4; ++seat)
    if (Protocol::SameName(info.users[static_cast<size_t>(seat)], sent))
      myTurn = Protocol::TurnOfSeat(seat);
  if (!myTurn) return false;

  SettingsOnlineState& o = SettingsOnline;
  o.myTurn = *myTurn;
  o.iDPartita = info.match;
  o.Username1 = info.users[0];
  o.Username2 = info.users[1];
  o.Username3 = info.users[2];
  o.Username4 = info.users[3];
  o.skinBianchiBlu = info.pieceSkins[0];
  // Skins come in seat order too, so index 1 belongs to turn 2 and index 2 to turn 1, as
  // SkinOfTurn expects.
  o.skinBianchiRossi = info.pieceSkins[1];
  o.skinNeriBlu = info.pieceSkins[2];
  o.skinNeriRossi = info.pieceSkins[3];
  o.skinScacchiera = info.boardSkin;
  o.tipologiaPartita = info.timeControl;

  // A reference to the live Partita, not a copy: its clocks must be read into start before Begin.
  const Partita& before = SharedPlayOffline.partita;
  MatchStart start;
  start.formazioneBianchi = info.formazioneBianchi;
  start.formazioneNeri = info.formazioneNeri;
  start.withTime = true;
  // An unknown time control leaves the clocks as they were.
  start.white = before.Clock(Army::White);
  start.black = before.Clock(Army::Black);
  start.increment = before.Increment();
  if (const std::optional<Protocol::TimeControl> tc = Protocol::TimeControlOf(info.timeControl)) {
    start.white = start.black = tc->startMs;
    start.increment = tc->incrementMs;
  }
  // The start position of the new formations, whatever the last match left.
  SharedPlayOffline.Begin(Partita::Build(start));
  return true;
}
