#pragma once
// Drawing of the local match screen: board, last move, king in check, pieces,
// destination markers, turn box, captured pieces, the promotion chooser, the
// four clock labels and the three end banners. Holds no match state: every
// pass redraws everything from SharedPlayOffline.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "match/board_view.h"
#include "platform/engine.h"
#include "rules/codes.h"
#include "rules/partita.h"

// Where the captured pieces go: Black's losses in a box below the board (the
// White side), White's in a box above it; the first row is the one next to
// the board, and the ninth piece of an army starts the second row.
// A landscape screen has no room above or below the board, so there the two
// boxes stand in the side margins, four by four: Black's losses in the lower
// half of the left margin, White's in the upper half of the right one, each
// filling from the row nearest the screen's middle.
struct CapturedLayout {
  plat::Rect blackBox;  // pieces of the Black army
  plat::Rect whiteBox;  // pieces of the White army
  int32_t cell = 0;
  bool sideMargins = false;
  // The k-th captured piece (from 0) of one army.
  plat::Rect BlackSlot(int k) const;
  plat::Rect WhiteSlot(int k) const;
};
CapturedLayout ComputeCapturedLayout(int32_t screenWidth, int32_t screenHeight,
                                     const BoardView& board);

// The promotion chooser's four choices, left to right.
inline constexpr std::array<Pezzi, 4> kPromotionChoices = {Pezzi::Regina, Pezzi::Torre,
                                                           Pezzi::Alfiere, Pezzi::Cavallo};
// The image name of choice i for the player of `turn`, e.g. "ReginaNeraRossa".
Pezzi PromotionPiece(int32_t turn, int choice);

// What the end banner says: its title, the result, and in words what
// happened (which army is mated or ran out of time, which player has no
// legal move and whether its partner would have had one, a draw by
// insufficient material). All empty while play goes on.
struct EndingWords {
  std::string title, result, detail;
};
EndingWords WordsForEnding(const Partita& match);

class GraphicsPlayOffline : public plat::Component {
 public:
  void Bind(plat::Binder& binder) override;
  void OnGUI() override;
  // One drawing pass on an explicit GUI and screen; `canvasScale` is the
  // layout's GUI pixels per reference unit. With a layout, the shown banners
  // and the notice are drawn again on top of the board.
  void Draw(plat::Gui& gui, int32_t screenWidth, int32_t screenHeight, float canvasScale,
            plat::Ui* layout = nullptr);
  // "square XY": its centre on the board of the last pass.
  std::optional<plat::Vec2> Locate(std::string_view what) const override;

  plat::Control* scaccoMattoBianco = nullptr;
  plat::Control* scaccoMattoNero = nullptr;
  plat::Control* stallo = nullptr;
  plat::Control* scacchiera = nullptr;
  plat::Control* bianco1 = nullptr;
  plat::Control* bianco2 = nullptr;
  plat::Control* nero1 = nullptr;
  plat::Control* nero2 = nullptr;
  plat::Control* message = nullptr;  // the driver's notice line
  plat::Control* leaveDialog = nullptr;  // the driver's "Leave the match?"

 private:
  // The four clock labels and the three banners with their words, from the
  // match state.
  void ShowClocksAndBanners();

  std::optional<BoardView> drawn_;
};
