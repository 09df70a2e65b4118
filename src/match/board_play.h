#pragma once
// What every board screen shares beyond where its squares lie: the player's
// board choices (which way up, animations), a press and drag turned into
// requests to the match's authority, why a piece may not be moved, and the
// slide of a move, which is drawing only.
#include <optional>
#include <string>
#include <vector>

#include "match/board_view.h"
#include "rules/codes.h"

class MatchAuthority;
struct SharedPlayOfflineState;
namespace plat {
class Input;
class Prefs;
}  // namespace plat

// ---- remembered choices (integer prefs) ----
inline constexpr const char* kPrefBoardTurning = "Board Orientation";
inline constexpr const char* kPrefAnimations = "Animations";
// A stored value out of range reads as White at the bottom.
BoardTurning StoredBoardTurning(const plat::Prefs& prefs);
void StoreBoardTurning(plat::Prefs& prefs, BoardTurning turning);
// On unless switched off.
bool StoredAnimations(const plat::Prefs& prefs);
void StoreAnimations(plat::Prefs& prefs, bool on);

// The F key: the board turned over (from following the move, to the
// opposite of `turn`'s way up), remembered. The message that says so.
std::string TurnBoardOver(plat::Prefs& prefs, int32_t turn);

// Why the player to move (`turn` 0..3) may not take the piece of `owner`:
// "This piece belongs to White-red" for the partner's, "It is Black-blue's
// turn" for the other army's. Empty for no piece and for the mover's own.
std::string WhyNotMovable(int32_t turn, Squadra owner);
// The player names of the four turns.
const char* PlayerName(int32_t turn);

// A press, a drag and a release on the board of a match whose state is
// SharedPlayOffline and whose moves its authority decides; the board lies
// where its screen last drew it. Tap and tap plays as before; a press on a
// piece the player may move also picks it up: let go over one of its
// targets, it plays there; anywhere else it goes back and stays selected. A
// second tap on the selected piece lets it go.
class BoardPlay {
 public:
  struct Outcome {
    bool taken = false;  // the authority took a press or a drop
    std::string why;     // a pressed piece the player may not move, and why
  };
  Outcome Update(const plat::Input& input, int32_t screenHeight, const BoardView& board,
                 SharedPlayOfflineState& state, MatchAuthority& authority);
  // The same with the pointer given: GUI point (top-left origin).
  Outcome Step(bool pressed, bool released, bool down, plat::Vec2 guiPoint, const BoardView& board,
               SharedPlayOfflineState& state, MatchAuthority& authority);
  // A dialog opened, the match changed: nothing stays carried.
  void Drop() { gesture_.Drop(); }
  const BoardGesture& Gesture() const { return gesture_; }

 private:
  BoardGesture gesture_;
  bool untapOnRelease_ = false;  // the press was on the piece already selected
};

// Slides between two boards a frame apart: a piece that left one square for
// another glides there, a piece that went fades out, one that came fades in.
// Only a change of one move (or one taken back) is animated; anything larger
// (a new match, a jump in a replay) is shown at once.
class BoardAnimator {
 public:
  static constexpr double kSeconds = 0.15;
  struct Slide {
    BoardView::Square from, to;
  };
  struct Fade {
    BoardView::Square at;
    Casella piece;
    bool in = false;  // coming: the square's piece fades in
  };
  // The board drawn this frame, at `now` seconds; off, every change is shown at once.
  void Observe(const Board& board, double now, bool enabled);
  void Forget() { seen_ = false; }
  // 0 at the change, 1 once done (and while nothing moves).
  double Progress(double now) const;
  bool Running(double now) const { return Progress(now) < 1; }
  const std::vector<Slide>& Slides() const { return slides_; }
  const std::vector<Fade>& Fades() const { return fades_; }

 private:
  Board last_{};
  bool seen_ = false;
  double start_ = -1;
  std::vector<Slide> slides_;
  std::vector<Fade> fades_;
};
