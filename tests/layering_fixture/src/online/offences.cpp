// Online play stands on the match screen and the game state; the tutorial is beside it.
#include "match/shared_play_offline.h"
#include "gamestate/settings.h"
#include "online/user.h"
#include "tutorial/tutorial.h"
#include "menu/menu_base.h"
#include "server/server.h"
#include "user.h"
#include <nlohmann/json.hpp>
#include <app/screens.h>
