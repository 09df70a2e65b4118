// The viewer may include the match screen and every room under it.
#include "replay/manager_replay.h"
#include "match/board_drawing.h"
#include "ads/pubblicita.h"
#include "gamestate/replay_file.h"
#include "platform/engine.h"
#include "rules/partita.h"
