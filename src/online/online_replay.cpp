/*
 * Builds a replay record from two sources: names and time control from the online settings, and
 * the formations, history, clock record and ending from the match.
 */
#include "online/online_replay.h"

#include <utility>

#include "gamestate/replay_result.h"
#include "protocol/protocol.h"

namespace Online {

namespace {

// A seat's name as the replay line can hold it.
std::string LineSafe(std::string name) {
  // Replaced one for one, so "a/b" becomes "a?b" and no separator splits the line.
  for (char& c : name)
    if (c == '/' || c == '\n' || c == '\r') c = '?';
  return name;
}

}  // namespace

Replay ReplayOf(const SharedPlayOfflineState& match, const SettingsOnlineState& online,
                const Date& today) {
  Replay replay;
  // The first two seats are turns 0 and 2, so partners share a side of "vs".
  replay.nome = LineSafe(online.Username1) + "+" + LineSafe(online.Username2) + " vs " +
                LineSafe(online.Username3) + "+" + LineSafe(online.Username4);
  replay.data = today;
  replay.formazioneBianchi = match.formazioneBianchi();
  replay.formazioneNeri = match.formazioneNeri();
  replay.cronologiaMovimenti = match.CronologiaMovimenti();
  // Empty for an unknown time control; White's time in the match then stands in.
  const std::optional<Protocol::TimeControl> tc = Protocol::TimeControlOf(online.tipologiaPartita);
  // An online match always kept its clock record (the server's).
  replay.timeStart = std::to_string(tc ? tc->startMs : match.TimeInMillisecondsForWhite());
  replay.timeAddedInATurn = std::to_string(match.TimeAddedInATurn());
  replay.cronologiaTempi = match.cronologiaTempi();
  replay.ending = StoredEndingOf(match.partita);
  return replay;
}

}  // namespace Online
