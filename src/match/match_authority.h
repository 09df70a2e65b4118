#pragma once
// Who decides what happens to a match shown on a board screen. The screen
// turns input into requests ("the player pressed square s", "chose a rook",
// "take back"); an authority answers them. The local one plays on the match
// at once. Others fit the same seat: computer players, which think on a
// worker thread on a copy of the match and hand their move back to the frame
// loop with Engine::Post, and an online one, which plays only the local
// player's own turns, sends each move and takes over the states a server
// sends. Screens never play the turn cycle themselves.
#include <cstdint>

#include "rules/codes.h"

class Partita;

// Who plays a turn (0..3).
enum class Seat : int32_t {
  Person = 0,    // someone at this device
  Computer = 1,  // a computer player
  Remote = 2,    // someone elsewhere, through a server
};

class MatchAuthority {
 public:
  virtual ~MatchAuthority() = default;

  // The match as it stands; read on the frame loop only.
  virtual const Partita& Match() const = 0;
  virtual Seat SeatOf(int turn) const = 0;

  // Input from the screen, on the frame loop. Each answers whether it was
  // taken; it is ignored when the match does not take it now (not this
  // device's turn, the match over, ...).
  virtual bool SquarePressed(int square) = 0;
  virtual bool PromotionChosen(Pezzi generic) = 0;
  virtual bool TakeBackRequested() = 0;

  // Once a frame: the clocks, and whatever arrived from elsewhere.
  virtual void Update(float frameSeconds) = 0;
};
