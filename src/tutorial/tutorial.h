#pragma once
// The tutorial screen ("Tutorial"): five explanation stages, then a guided
// first move with one of White's pawns that opens a real local match.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "match/board_view.h"
#include "platform/engine.h"
#include "rules/codes.h"

namespace tutorial {

inline constexpr int kStages = 7;
inline constexpr int kPickStage = 5;  // pick one of White's pawns
inline constexpr int kMoveStage = 6;  // move it to a marked square

// The usual start position with the default formation for both armies.
Board StartBoard();

using Square = BoardView::Square;

// The background box of the stage text: under the board in stages 3 and 4,
// over it in the others; on a landscape screen over the stage card beside it.
// Nothing in stage 0, which shows no board.
std::optional<plat::Rect> TextBoxRect(int stage, int screenWidth, int screenHeight,
                                      const BoardView& board);

// The one-move history of the guided move, e.g. "4143 ".
std::string GuidedHistory(Square from, Square to);

}  // namespace tutorial

class Tutorial : public plat::Component {
 public:
  void Bind(plat::Binder& binder) override;
  void Start() override;
  void Update() override;
  void OnGUI() override;

  void OnStage0Click();
  void OnStage1Click();
  void OnStage2Click();
  void OnStage3Click();
  void OnStage4Click();
  // Stage 0's Skip, and the question the back key asks on the later stages.
  // Leaving saves nothing; the first-start flag stays as the menu set it.
  void OnButtonSkipTutorial();
  void OnButtonLeaveTutorial();
  void OnButtonStayTutorial();

  // One GUI pass on an explicit GUI and screen.
  void Draw(plat::Gui& gui, int screenWidth, int screenHeight);
  // A press at (px, py), bottom-left origin, as the frame's input step sees it.
  void HandlePress(float px, float py);
  // "square XY": its centre on the board of the last pass; nothing in stage 0.
  std::optional<plat::Vec2> Locate(std::string_view what) const override;

  int Stage() const { return stage; }
  bool Asking() const { return leaveTutorial && leaveTutorial->active; }
  const Board& Scacchiera() const { return scacchiera; }
  // The board of the last pass, which presses follow; none in stage 0.
  const std::optional<BoardView>& Drawn() const { return drawn_; }

 private:
  void NextStage();
  void ShowOnly(int shown);
  void Back();
  void Ask(bool asking);
  void Hint(plat::Control* hint, const char* text);

  std::array<plat::Control*, tutorial::kStages> oggettiStage{};
  int stage = 0;
  Board scacchiera{};
  int startX = 0;
  int startY = 0;
  plat::Control* leaveTutorial = nullptr;  // "Leave the tutorial?"
  plat::Control* pickHint = nullptr;       // stage 5's hint beside the card
  plat::Control* moveHint = nullptr;       // stage 6's
  // The board of this screen's last pass, if it drew one; presses and the text
  // box follow it, never a board another screen drew.
  std::optional<BoardView> drawn_;
  BoardGesture gesture_;  // the picked pawn carried to its square
};
