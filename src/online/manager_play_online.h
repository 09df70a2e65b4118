#pragma once
// Driver of the online match screen "PlayOnline": a new match from the
// lobby's set-up, presses on the board through the online authority, the
// clocks, the local player's moves out and the server's states in. The only
// way off the screen is the result's Continue.
#include "match/match_sounds.h"
#include "online/online_authority.h"
#include "platform/engine.h"

class GraphicsPlayOnline;

class ManagerPlayOnline : public plat::Component {
 public:
  ManagerPlayOnline();
  ~ManagerPlayOnline() override;

  void Start() override;
  void Update() override;

  // The "game" for the local player's latest move has been sent.
  bool MexToServerMandato() const { return authority_.MexToServerMandato(); }
  OnlineAuthority& Authority() { return authority_; }
  // Every received datagram is listed on this drawing's screen.
  void ShowDatagramsOn(GraphicsPlayOnline* graphics);

 private:
  void HandleBoardPress();

  OnlineAuthority authority_;
  MatchSounds sounds_;
  GraphicsPlayOnline* graphics_ = nullptr;
};

// The components of "PlayOnline": the driver and the drawing, joined; returns the drawing.
GraphicsPlayOnline& AddPlayOnlineComponents(plat::Screen& screen);
