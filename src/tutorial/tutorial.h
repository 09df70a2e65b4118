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
// Before any board drawing `board` is empty and the box lies above the screen.
plat::Rect TextBoxRect(int stage, int screenWidth, int screenHeight, const BoardView& board);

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

  // One GUI pass on an explicit GUI and screen.
  void Draw(plat::Gui& gui, int screenWidth, int screenHeight);
  // A press at (px, py), bottom-left origin, as the frame's input step sees it.
  void HandlePress(float px, float py);
  // "square XY": its centre on the board of the last pass; nothing in stage 0.
  std::optional<plat::Vec2> Locate(std::string_view what) const override;

  int Stage() const { return stage; }
  const Board& Scacchiera() const { return scacchiera; }

 private:
  void NextStage();
  void ShowOnly(int shown);

  std::array<plat::Control*, tutorial::kStages> oggettiStage{};
  int stage = 0;
  Board scacchiera{};
  int startX = 0;
  int startY = 0;
  std::optional<BoardView> drawn_;  // the board of the last pass, if it drew one
};
