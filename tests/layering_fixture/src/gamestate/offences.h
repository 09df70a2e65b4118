#include "gamestate/replay.h"
#include "protocol/fields.h"
#include "ads/pubblicita.h"
#include "match/board_view.h"
