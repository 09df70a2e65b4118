#pragma once
// The tutorial screen ("Tutorial"): five explanation stages, then a guided
// first move with one of White's pawns that opens a real local match.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/engine.h"
#include "rules/codes.h"

namespace tutorial {

inline constexpr int kStages = 7;
inline constexpr int kPickStage = 5;  // pick one of White's pawns
inline constexpr int kMoveStage = 6;  // move it to a marked square

// The usual start position with the default formation for both armies.
Board StartBoard();

struct Square {
  int x = 0, y = 0;
  bool operator==(const Square&) const = default;
};
// The square under a pointer at (px, py), bottom-left origin, on a board whose
// files start at x = sx and whose rank 0 starts at pointer row bottom (see
// BoardBottomRow), with squares c pixels wide; nothing outside the board, or
// before any board was drawn (c not positive).
std::optional<Square> TouchedSquare(float px, float py, int sx, int bottom, int c);

// The background box of the stage text: under the board in stages 3 and 4,
// over it in the others; on a landscape screen over the stage card beside it.
plat::Rect TextBoxRect(int stage, int screenWidth, int screenHeight, int sy, int c);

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
};
