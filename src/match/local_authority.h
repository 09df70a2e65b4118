#pragma once
// The authority of a match played on this device: every press plays on the
// match at once, the army clocks run here, and undo takes a move back.
#include "match/clock.h"
#include "match/match_authority.h"

struct SharedPlayOfflineState;

class LocalAuthority : public MatchAuthority {
 public:
  explicit LocalAuthority(SharedPlayOfflineState& state) : s_(state) {}

  const Partita& Match() const override;
  Seat SeatOf(int) const override { return Seat::Person; }
  // A marked square plays the selected piece there; another square becomes
  // the selection and shows its destinations; the selected square again
  // clears the selection. Nothing while a promotion waits or once play is
  // over (a mate, a draw, a fallen flag).
  bool SquarePressed(int square) override;
  bool PromotionChosen(Pezzi generic) override;
  bool TakeBackRequested() override;
  // The clock of the army to move; its flag falls on the frame after it
  // reaches zero.
  void Update(float frameSeconds) override;

 private:
  SharedPlayOfflineState& s_;
  ClockAccumulator clock_;
};
