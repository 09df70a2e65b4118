#pragma once
// The move list as a board screen shows it, in its layout's panel `MoveList`:
// the rows go in its child `MoveListRows`, one line a round of four moves
// (or two lines of two, or four of one, when the panel is narrow), each move
// marked with its player's colour, the marked move highlighted and kept in
// sight; the mouse wheel over it scrolls it. Its buttons `ButtonCopyMoves`
// and `ButtonHideMoves` copy the list and fold it away, leaving
// `ButtonShowMoves` to unfold it; the choice is remembered. Until the player chooses, it is folded
// on a window taller than wide, where the list would take room from the board.
#include <optional>
#include <string>

#include "match/move_list.h"
#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/ui.h"

// Where the lines of a move list lie in an area of the screen.
struct MoveListGeometry {
  int textPx = 14;
  int lineHeight = 32;
  int numberWidth = 0;  // "12." before the first move of a round
  int cellWidth = 0;
  int perLine = 4;  // moves on one line: 4, 2 or 1
  int visibleLines = 1;
  // The line (from 0) of move k, and its cell when `firstLine` is the top line shown.
  int LineOf(int k) const { return k / perLine; }
  plat::Rect Cell(plat::Rect area, int firstLine, int k) const;
  plat::Rect Number(plat::Rect area, int firstLine, int line) const;
};
// Text of `textPx` (at least the readable 14 px), lines at least 32 px high so
// each move can be tapped, as many moves to a line as the width holds.
MoveListGeometry FitMoveList(plat::Rect area, int textPx);

// The colour of a player's mark: the army's colour inside the player's.
plat::Color PlayerColor(int turn);
plat::Color ArmyColor(int turn);

class MoveListPanel {
 public:
  // The panel's handlers and controls; the layout must hold them.
  void Bind(plat::Binder& binder, const MoveList* list);
  // Shows the panel or the bar as remembered.
  void Start();
  // At the frame's start: a fold or unfold asked for last frame, and the
  // buttons' states.
  void Update();
  // Draws the list in the layout's panel unless folded. With `clickable`,
  // each move is a button and the one clicked is returned.
  std::optional<int> Draw(plat::Gui& gui, plat::Ui& ui, bool clickable);

  void Copy();
  void SetFolded(bool folded);
  bool Folded() const { return folded_; }
  // The top line shown by the last pass.
  int FirstLine() const { return firstLine_; }

  static constexpr const char* kShownPref = "MoveListShown";
  static constexpr const char* kCopyCaption = "Copy moves";
  static constexpr const char* kCopiedCaption = "Copied";
  static constexpr const char* kShowCaption = "Show moves";
  static constexpr const char* kShortShowCaption = "Moves";

 private:
  void ShowControls();
  static bool FoldedAsChosen();
  const MoveList* list_ = nullptr;
  plat::Control* panel_ = nullptr;
  plat::Control* rows_ = nullptr;
  plat::Control* show_ = nullptr;
  plat::Control* copy_ = nullptr;
  bool folded_ = false;
  std::optional<bool> pendingFold_;
  int firstLine_ = 0;
  int followed_ = -2;  // the marked move the lines last followed
  int followedSize_ = -1;
  double copiedUntil_ = -1;  // "Copied" shows until then
};

// The move list of the local match screen, written as the match is played
// and taken back.
class MatchMoveList : public plat::Component {
 public:
  void Bind(plat::Binder& binder) override;
  void Start() override;
  void Update() override;
  void OnGUI() override;
  const MoveList& List() const { return follower_.List(); }
  MoveListPanel& Panel() { return panel_; }

 private:
  MoveListFollower follower_;
  MoveListPanel panel_;
};
