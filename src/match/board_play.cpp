/*
 * Keeps the player's board choices in the prefs, turns a pointer gesture into square presses for
 * the match's authority, and works out from two successive boards what should slide or fade.
 * BoardPlay changes no piece itself: Update converts the pointer to a GUI point, Step reads the
 * gesture and the match state, and a move or selection happens only through SquarePressed.
 * BoardAnimator is separate from that path, so a move animates whoever made it. Its Observe has to
 * see the boards in drawing order, since each call compares with the one before.
 */
#include "match/board_play.h"

#include <algorithm>
#include <cmath>

#include "match/match_authority.h"
#include "match/shared_play_offline.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/storage.h"

BoardTurning StoredBoardTurning(const plat::Prefs& prefs) {
  const int v = prefs.GetInt(kPrefBoardTurning, 0);
  // Checked before the cast, so a stored -1 or too large number never becomes an enum value
  // without a name.
  return v >= 0 && v < kBoardTurnings ? static_cast<BoardTurning>(v) : BoardTurning::WhiteAtBottom;
}

void StoreBoardTurning(plat::Prefs& prefs, BoardTurning turning) {
  prefs.SetInt(kPrefBoardTurning, static_cast<int>(turning));
}

bool StoredAnimations(const plat::Prefs& prefs) { return prefs.GetInt(kPrefAnimations, 1) != 0; }

void StoreAnimations(plat::Prefs& prefs, bool on) { prefs.SetInt(kPrefAnimations, on ? 1 : 0); }

std::string TurnBoardOver(plat::Prefs& prefs, int32_t turn) {
  // The stored choice is first resolved to the way up shown for this turn, so the result is a
  // fixed side even when the board was following the move.
  const BoardOrientation now = OrientationFor(StoredBoardTurning(prefs), turn);
  const BoardTurning next = now == BoardOrientation::WhiteAtBottom ? BoardTurning::BlackAtBottom
                                                                   : BoardTurning::WhiteAtBottom;
  StoreBoardTurning(prefs, next);
  return std::string("Board: ") + TurningName(next);
}

const char* PlayerName(int32_t turn) {
  static constexpr const char* kNames[4] = {"White-blue", "Black-blue", "White-red", "Black-red"};
  // The mask keeps the index within the four names: turn 4 wraps to 0.
  return kNames[turn & 3];
}

std::string WhyNotMovable(int32_t turn, Squadra owner) {
  if (owner == Squadra::None || TurnMayMove(turn, owner)) return {};
  // Same army: the partner's piece, named by its player.
  const bool sameArmy = IsWhiteTeam(owner) == IsWhiteTeam(TurnTeam(turn));
  // Partners are two turns apart: for turn 3, (3 + 2) & 3 gives 1, so Black-red is told the piece
  // is Black-blue's.
  if (sameArmy) return std::string("This piece belongs to ") + PlayerName((turn + 2) & 3);
  return std::string("It is ") + PlayerName(turn) + "'s turn";
}

BoardPlay::Outcome BoardPlay::Update(const plat::Input& input, int32_t screenHeight,
                                     const BoardView& board, SharedPlayOfflineState& s,
                                     MatchAuthority& authority) {
  return Step(input.PointerPressedThisFrame(), input.PointerReleasedThisFrame(),
              input.PointerDown(), GuiPointFromPointer(input.PointerPosition(), screenHeight),
              board, s, authority);
}

BoardPlay::Outcome BoardPlay::Step(bool pressed, bool released, bool down, plat::Vec2 p,
                                   const BoardView& board, SharedPlayOfflineState& s,
                                   MatchAuthority& authority) {
  Outcome out;
  const BoardGesture::Event e = gesture_.Update(pressed, released, down, p, board);
  using Kind = BoardGesture::Event::Kind;
  if (e.kind == Kind::Press) {
    const int x = e.square.x, y = e.square.y;
    // A copy, taken with the turn and selection before SquarePressed can change them; the tests
    // below are about the board as it was pressed.
    const Casella c = s.Scacchiera[x][y];
    const int32_t turn = s.turn();
    const Vector2 pressedAt{static_cast<float>(x), static_cast<float>(y)};
    const bool selectedBefore = s.casellaSelezionata == pressedAt;
    const bool mine = c.pezzo != Pezzi::None && TurnMayMove(turn, c.squadra);
    const bool playing = !s.selezionePromozionePedoni() && !s.partita.Over();
    // The selected piece again: picked up; a tap lets it go on the release.
    if (playing && selectedBefore && mine && !c.cerchioPerSpostamenti &&
        authority.SeatOf(turn) == Seat::Person) {
      // The authority is not told yet: deselecting now would remove the targets a drag from this
      // square needs.
      gesture_.Carry(e.square);
      untapOnRelease_ = true;
      out.taken = true;
      return out;
    }
    out.taken = authority.SquarePressed(rules::Sq(x, y));
    untapOnRelease_ = false;
    // The selection is read again after the call, so a piece is carried only if this press really
    // left it selected.
    if (out.taken && mine && !c.cerchioPerSpostamenti && s.casellaSelezionata == pressedAt)
      gesture_.Carry(e.square);
    // A piece that stays where it is says why.
    if (playing && c.pezzo != Pezzi::None && !c.cerchioPerSpostamenti && (!out.taken || !mine)) {
      out.why = WhyNotMovable(turn, c.squadra);
      if (out.why.empty()) out.why = std::string("It is ") + PlayerName(turn) + "'s turn";
    }
    return out;
  }
  if (e.kind != Kind::Release) return out;
  const Vector2 from{static_cast<float>(e.from.x), static_cast<float>(e.from.y)};
  // The selection may have changed while the pointer was down; the drop then no longer belongs to
  // this piece.
  if (s.casellaSelezionata != from) return out;
  if (e.onBoard && e.square == e.from) {
    // A drag out and back, or the tap that first selected the piece, leaves it selected.
    if (!e.moved && untapOnRelease_)
      out.taken = authority.SquarePressed(rules::Sq(e.from.x, e.from.y));
    return out;
  }
  // Let go over a target: the move; anywhere else the piece goes back, still selected.
  if (e.onBoard && s.Scacchiera[e.square.x][e.square.y].cerchioPerSpostamenti)
    out.taken = authority.SquarePressed(rules::Sq(e.square.x, e.square.y));
  return out;
}

namespace {

bool SamePiece(const Casella& a, const Casella& b) {
  return a.pezzo == b.pezzo && a.squadra == b.squadra;
}

}  // namespace

void BoardAnimator::Observe(const Board& board, double now, bool enabled) {
  if (!seen_) {
    last_ = board;
    seen_ = true;
    return;
  }
  std::vector<BoardView::Square> gone, came;  // what left a square, what arrived on one
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      const Casella &was = last_[x][y], &is = board[x][y];
      if (SamePiece(was, is)) continue;
      if (was.pezzo != Pezzi::None) gone.push_back({x, y});
      if (is.pezzo != Pezzi::None) came.push_back({x, y});
    }
  const Board before = last_;
  // Updated before the early returns, so a change that is not animated still becomes the next
  // comparison's base.
  last_ = board;
  // An unchanged board leaves a running animation alone; a changed one replaces it.
  if (gone.empty() && came.empty()) return;
  slides_.clear();
  fades_.clear();
  start_ = -1;
  // One move: a piece (two when castling) moves, one may be taken or return.
  if (!enabled || came.size() > 2 || gone.size() > 3) return;
  std::vector<bool> used(gone.size(), false);
  auto match = [&](const BoardView::Square& to, bool sameKind) -> int {
    const Casella& piece = board[to.x][to.y];
    for (size_t k = 0; k < gone.size(); ++k) {
      // A capture's target square is in both lists, and its old piece must not be taken for the
      // one arriving.
      if (used[k] || gone[k] == to) continue;
      const Casella& left = before[gone[k].x][gone[k].y];
      // A pawn may change its code on its first move; a promotion changes the piece.
      if (sameKind ? SamePiece(left, piece)
                   : IsWhiteTeam(left.squadra) == IsWhiteTeam(piece.squadra))
        return static_cast<int>(k);
    }
    return -1;
  };
  for (const BoardView::Square& to : came) {
    // The same piece, else one of its army (a pawn promoted on arrival).
    int k = match(to, true);
    if (k < 0) k = match(to, false);
    if (k >= 0) {
      used[k] = true;
      slides_.push_back({gone[k], to});
    } else {
      fades_.push_back({to, board[to.x][to.y], true});
    }
  }
  // Whatever matched no arrival was taken. For a capture from {4,3} on {3,4}, the first slides and
  // the old piece of {3,4} fades out, read from the earlier board.
  for (size_t k = 0; k < gone.size(); ++k)
    if (!used[k]) fades_.push_back({gone[k], before[gone[k].x][gone[k].y], false});
  start_ = now;
}

double BoardAnimator::Progress(double now) const {
  if (start_ < 0 || (slides_.empty() && fades_.empty())) return 1;
  const double t = (now - start_) / kSeconds;
  // A frame clock summed in floats lands a hair short of the end.
  return std::isfinite(t) && t < 1 - 1e-6 ? std::max(t, 0.0) : 1.0;
}
