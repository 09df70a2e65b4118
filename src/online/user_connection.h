#pragma once
// Watches the connection to the game server for the whole run: every 10
// seconds it asks whether the server closed it, and then draws a box over
// any screen with a Reconnect button. Closes the connection at quit.
#include "platform/engine.h"

class UserConnection : public plat::Component {
 public:
  UserConnection();
  ~UserConnection() override;
  // Adds the monitor to the screen unless one already lives.
  static void AddTo(plat::Screen& screen);
  static UserConnection* Instance();

  // Seconds between two checks; tests shorten it.
  static float checkSeconds;

  bool connesso = true;
  plat::GuiSkin skin;

  void Start() override;
  void OnGUI() override;
  void OnApplicationQuit() override;

  plat::Routine connection();
  // What Reconnect does: a new connection, the sign-in again, the lobby.
  void Reconnect();

 private:
  plat::Routine Reconnecting();
  plat::Routine ConfirmUDP();
  bool reconnecting = false;
};
