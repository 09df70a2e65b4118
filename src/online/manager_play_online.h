#pragma once
// Driver of the online match screen "PlayOnline": a new match from the
// lobby's set-up, presses on the board through the online authority, the
// clocks, the local player's moves out and the server's states in. The only
// way off the screen is the result's Continue. When the server speaks the
// protocol extension the player may also resign, offer or answer a draw and
// abort, as requests the server decides.
#include "match/match_sounds.h"
#include "online/online_authority.h"
#include "platform/engine.h"

class GraphicsPlayOnline;

class ManagerPlayOnline : public plat::Component {
 public:
  ManagerPlayOnline();
  ~ManagerPlayOnline() override;

  void Bind(plat::Binder& binder) override;
  void Start() override;
  void Update() override;

  // The extension's controls, as the local match screen has them.
  void ButtonResignOnClick();
  void ButtonResignConfirmOnClick();
  void ButtonResignCancelOnClick();
  void ButtonDrawOnClick();
  void ButtonDrawAcceptOnClick();
  void ButtonDrawDeclineOnClick();
  void ButtonAbortOnClick();

  // The "game" for the local player's latest move has been sent.
  bool MexToServerMandato() const { return authority_.MexToServerMandato(); }
  OnlineAuthority& Authority() { return authority_; }
  // Every received datagram is listed on this drawing's screen (drawn only
  // with --debug-net), and the notices in words are shown there.
  void ShowDatagramsOn(GraphicsPlayOnline* graphics);

 private:
  void HandleBoardPress();
  // Shows the controls the match allows now, and the dialog that is open.
  void ShowControls();
  void Say(const std::string& text);
  // Once the result is final, the match goes to the replay list, once.
  void KeepReplayOnce();

  OnlineAuthority authority_;
  bool replayKept_ = false;
  MatchSounds sounds_;
  GraphicsPlayOnline* graphics_ = nullptr;
  bool resignAsked_ = false;
  plat::Control* resignButton_ = nullptr;
  plat::Control* drawButton_ = nullptr;
  plat::Control* abortButton_ = nullptr;
  plat::Control* resignDialog_ = nullptr;
  plat::Control* resignDialogText_ = nullptr;
  plat::Control* drawDialog_ = nullptr;
  plat::Control* drawDialogText_ = nullptr;
};

// The components of "PlayOnline": the driver and the drawing, joined; returns the drawing.
GraphicsPlayOnline& AddPlayOnlineComponents(plat::Screen& screen);
