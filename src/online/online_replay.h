#pragma once
// A finished online match kept in the replay list like a local one: its own
// line of the replay file, named by its players ("Ann+Ben vs Cid+Dee"), its
// result in the results file, so it can be stepped through and continued.
#include <string>

#include "gamestate/replay.h"
#include "match/shared_play_offline.h"
#include "online/settings_online.h"

namespace Online {

// The replay of the match as it stands: the seats' names (a "/" or a line
// break, which the replay line cannot hold, read as "?"), today's date, the
// formations, the history, the time control's clocks and the clock record.
Replay ReplayOf(const SharedPlayOfflineState& match, const SettingsOnlineState& online,
                const Date& today);

}  // namespace Online
