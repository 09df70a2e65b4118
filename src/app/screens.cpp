#include "app/screens.h"

#include "ads/pubblicita.h"
#include "gamestate/settings.h"
#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match/move_list_view.h"
#include "match/shared_play_offline.h"
#include "menu/menu_base.h"
#include "online/manager_play_online.h"
#include "online/menu_online.h"
#include "online/online_config.h"
#include "online/settings_online.h"
#include "online/user.h"
#include "online/user_connection.h"
#include "replay/manager_replay.h"
#include "tutorial/tutorial.h"

// One registration per screen; a screen's layout is assets/layouts/NAME.json.
void RegisterGameScreens(plat::Engine& engine) {
  engine.RegisterScreen("Menu", [](plat::Screen& s) {
    s.Add<MenuBase>();
    // The advert service starts with the first menu and lives for the run.
    Pubblicita::AddTo(s);
  });
  engine.RegisterScreen("PlayOffline", [](plat::Screen& s) { AddPlayOfflineComponents(s); });
  engine.RegisterScreen("Replay", [](plat::Screen& s) { s.Add<ManagerReplay>(); });
  engine.RegisterScreen("Tutorial", [](plat::Screen& s) { s.Add<Tutorial>(); });
  engine.RegisterScreen("MenuOnline", [](plat::Screen& s) {
    s.Add<MenuOnline>();
    // The connection monitor starts with the first lobby and lives for the run.
    UserConnection::AddTo(s);
  });
  engine.RegisterScreen("PlayOnline", [](plat::Screen& s) { AddPlayOnlineComponents(s); });
}

void ResetGameState() {
  SharedPlayOffline = SharedPlayOfflineState{};
  ManagerPlayOffline::timeStart.reset();
  ManagerReplay::indiceReplay = 0;
  Settings = {};
  SettingsOnline = {};
  SettingsOnlineState::debugNet = false;
  User::Reset();
  UserConnection::checkSeconds = 10.0f;
  Online::ResetConfig();
}
