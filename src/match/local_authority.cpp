/*
 * Turns presses, promotion choices and undo requests into calls on one shared match state, held by
 * reference, which also keeps the selection and markers from one press to the next.
 */
#include "match/local_authority.h"

#include "match/shared_play_offline.h"

const Partita& LocalAuthority::Match() const { return s_.partita; }

bool LocalAuthority::SquarePressed(int square) {
  if (s_.selezionePromozionePedoni() || s_.partita.Over()) return false;
  // Must come before the square is split into the indices that read Scacchiera.
  if (square < 0 || square >= 64) return false;
  const int x = rules::FileOf(square), y = rules::RankOf(square);
  const Vector2 pressed{static_cast<float>(x), static_cast<float>(y)};
  if (s_.Scacchiera[x][y].cerchioPerSpostamenti) {
    // A marked square is a legal destination; a refusal leaves the match as it was.
    (void)s_.Movimento(x, y);
  } else if (s_.casellaSelezionata != pressed) {
    s_.casellaSelezionata = pressed;
    s_.MostraPossibiliMovimenti(x, y);
  } else {
    s_.casellaSelezionata.reset();
    s_.ClearMarkers();
  }
  // Also true when Movimento refused: the press was used, whether or not a move was played.
  return true;
}

bool LocalAuthority::PromotionChosen(Pezzi generic) { return s_.CompletePromotion(generic).Ok(); }

bool LocalAuthority::TakeBackRequested() { return s_.TakeBack().Ok(); }

void LocalAuthority::Update(float frameSeconds) { s_.RunClock(clock_, frameSeconds); }
