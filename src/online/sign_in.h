#pragma once
// Signing in from the menu's two online panels, enter (an existing account)
// and sign in (a new one). The menu screen is an OnlineSignIn: the panels'
// fields and attempt handlers keep their names on MenuBase, while the
// directory request, the server's replies and the UDP link stay in the
// online room, which the menu sits above.
#include <string>

#include "platform/engine.h"

class OnlineSignIn : public plat::Component {
 public:
  void OnButtonEnterOnlineMenu();
  void OnButtonSignIn();
  void EnterServer();
  void SignInServer();
  plat::Routine GettingIPServerForEntering();
  plat::Routine GettingIPServerForSigning();
  plat::Routine ConnectUDP();
  plat::Control* UserNameOnline = nullptr;
  plat::Control* PasswordOnline = nullptr;
  plat::Control* UsernameSignIn = nullptr;
  plat::Control* PasswordSignIn = nullptr;
  plat::Control* ConfirmPasswordSignIn = nullptr;
  plat::Control* ButtonEnterOnlineMenu = nullptr;
  plat::Control* ButtonSignIn = nullptr;
  plat::Control* ErrorMessagesOnline = nullptr;
  plat::Control* ErrorMessagesSignIn = nullptr;
  std::string ErrorMessagesOnlinestring;
  std::string ErrorMessagesSignInString;

 protected:
  // The panels' fields and the two attempt handlers, by their layout names.
  void BindOnline(plat::Binder& binder);
  // The online part of the menu's per-frame step: panel messages, replies, the lobby.
  void UpdateOnline();

 private:
  // The attempt of either path; `create` is the sign-in path.
  plat::Routine Attempt(bool create);
  void HandleOnlineMessage(const std::string& message);
  // Enter in a panel's field, or with nothing focused, presses the panel's
  // button as a click would, when a click could.
  static void PressByKey(plat::Control* button);
  // A refused attempt keeps the name and empties the password fields, so
  // the next password typed is not added to the refused one.
  void ClearPasswords(bool create);
  std::string& PanelMessage(bool create) {
    return create ? ErrorMessagesSignInString : ErrorMessagesOnlinestring;
  }
  bool lobbyRequested = false;
};
