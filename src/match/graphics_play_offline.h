#pragma once
// Drawing of the local match screen: board, last move, king in check, pieces,
// destination markers, turn box, captured pieces, the promotion chooser, the
// four clock labels and the three end banners. Holds no match state: every
// pass redraws everything from SharedPlayOffline.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "match/board_drawing.h"
#include "match/board_view.h"
#include "platform/engine.h"
#include "rules/codes.h"
#include "rules/partita.h"

// A box of the pieces an army lost, `columns` to a row (16 places, for the
// 15 an army can lose): the first piece in the top row or in the bottom one,
// the next row starting after a full one.
struct CapturedGrid {
  plat::Rect box;
  int32_t cell = 0;
  int32_t columns = 8;
  bool fromTop = true;
  // The k-th captured piece (from 0).
  plat::Rect Slot(int k) const;
};
// The grid of 8, 4 or 2 columns with the largest cells `area` holds, centred in it.
CapturedGrid FitCapturedGrid(plat::Rect area, bool fromTop);

// Where the captured pieces go. Black's losses fill from the top row down,
// White's from the bottom row up: with Black's box below the board (the
// White side) and White's above it, the first row is the one next to the
// board; in the side margins of a landscape screen, Black's losses in the
// lower half of the left one and White's in the upper half of the right one,
// each fills from the row nearest the screen's middle.
struct CapturedLayout {
  CapturedGrid black;  // pieces of the Black army
  CapturedGrid white;  // pieces of the White army
  plat::Rect BlackSlot(int k) const { return black.Slot(k); }
  plat::Rect WhiteSlot(int k) const { return white.Slot(k); }
};
// Without a layout to place them: the boxes above and below a board that
// fills the width, or in the margins beside one that fills the height.
CapturedLayout ComputeCapturedLayout(int32_t screenWidth, int32_t screenHeight,
                                     const BoardView& board);

// Where the match screen draws. With its layout, the board is the largest
// square inside the control `scacchiera` that covers no other shown control
// (other than those laid over everything, and the background), the turn box
// fills the control `TurnBox` and the captured pieces `CapturedBlack` and
// `CapturedWhite`, whose own colours are the boxes. Without one, the board
// fills the screen as BoardView::ForScreen places it, with the boxes around it.
struct MatchGeometry {
  BoardView board;
  TurnBoxLayout turnBox;
  CapturedLayout captured;
  bool layoutBoxes = false;  // the layout's controls draw the boxes themselves
};
MatchGeometry ComputeMatchGeometry(plat::Ui* layout, int32_t screenWidth, int32_t screenHeight,
                                   int32_t turn);

struct SharedPlayOfflineState;
// What the match state adds to a board's look: the selected square, shown
// only while its piece is one the player of `turn` may move (none when
// `turn` is none), and the piece the pointer holds.
void LookFromSelection(BoardLook& look, const SharedPlayOfflineState& s,
                       std::optional<int32_t> turn);
// Each army's captured pieces in its box of `geometry`, in the images
// `image` names. Each army's losses stay on the side of the army that took
// them, so with the board turned the two boxes change places.
void DrawCapturedPieces(plat::Gui& gui, const MatchGeometry& geometry, BoardOrientation orientation,
                        const ListaCaselle& captured,
                        const std::function<std::string(const Casella&)>& image);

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
  // One drawing pass on an explicit GUI and screen (`canvasScale`, the
  // layout's GUI pixels per reference unit, is the layout's own now). With a
  // layout, the geometry is its (see ComputeMatchGeometry), and the shown
  // banners and the notice are drawn again on top of the board.
  void Draw(plat::Gui& gui, int32_t screenWidth, int32_t screenHeight, float canvasScale,
            plat::Ui* layout = nullptr);
  // "square XY": its centre on the board of the last pass.
  std::optional<plat::Vec2> Locate(std::string_view what) const override;
  // Which way up the board is drawn, and whether moves slide, as the prefs
  // say (OnGUI reads them; a bare Draw keeps White at the bottom and no slides).
  void SetLook(BoardTurning turning, bool animations) {
    turning_ = turning;
    animations_ = animations;
  }
  // The clock of the slides, in seconds.
  void SetTime(double now) { now_ = now; }

  plat::Control* scaccoMattoBianco = nullptr;
  plat::Control* scaccoMattoNero = nullptr;
  plat::Control* stallo = nullptr;
  plat::Control* scacchiera = nullptr;
  plat::Control* bianco1 = nullptr;
  plat::Control* bianco2 = nullptr;
  plat::Control* nero1 = nullptr;
  plat::Control* nero2 = nullptr;
  plat::Control* message = nullptr;           // the driver's notice line
  plat::Control* leaveDialog = nullptr;       // the driver's "Leave the match?"
  plat::Control* saveFailedDialog = nullptr;  // the driver's "could not be saved"
  plat::Control* resignDialog = nullptr;      // the driver's "Resign?"
  plat::Control* drawDialog = nullptr;        // the driver's draw offer
  plat::Control* turnLine = nullptr;          // who is to move
  // Where the turn box and the captured pieces go, drawn by the layout.
  plat::Control* turnBox = nullptr;
  plat::Control* capturedBlack = nullptr;
  plat::Control* capturedWhite = nullptr;

 private:
  // The four clock labels and the three banners with their words, from the
  // match state.
  void ShowClocksAndBanners();

  std::optional<BoardView> drawn_;
  BoardTurning turning_ = BoardTurning::WhiteAtBottom;
  bool animations_ = false;
  double now_ = 0;
  BoardAnimator animator_;
  // The clock labels' colours as the layout gave them, taken at the first pass.
  std::optional<std::array<ClockColours, 4>> clockColours_;
};
