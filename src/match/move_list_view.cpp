#include "match/move_list_view.h"

#include <algorithm>
#include <cmath>

#include "match/shared_play_offline.h"

plat::Rect MoveListGeometry::Cell(plat::Rect area, int firstLine, int k) const {
  const int line = LineOf(k) - firstLine;
  const int column = k % perLine;
  // A little air between neighbours; the cell itself keeps the 32 px of a tap.
  return {area.x + numberWidth + column * cellWidth, area.y + line * lineHeight, cellWidth - 4,
          lineHeight - 4};
}

plat::Rect MoveListGeometry::Number(plat::Rect area, int firstLine, int line) const {
  return {area.x, area.y + (line - firstLine) * lineHeight, numberWidth - 4, lineHeight - 4};
}

MoveListGeometry FitMoveList(plat::Rect area, int textPx) {
  MoveListGeometry g;
  g.textPx = std::max(14, textPx);
  g.lineHeight = std::max(36, static_cast<int>(std::lround(g.textPx * 1.9)));
  // "5250." and "Qa1xb2#" with the player's mark beside it.
  g.numberWidth = static_cast<int>(std::lround(g.textPx * 3.4));
  const int least = static_cast<int>(std::lround(g.textPx * 4.6));
  const int room = std::max(0, area.w - g.numberWidth);
  g.perLine = room >= 4 * least ? 4 : room >= 2 * least ? 2 : 1;
  g.cellWidth = std::max(1, room / g.perLine);
  g.visibleLines = std::max(1, area.h / g.lineHeight);
  return g;
}

plat::Color PlayerColor(int turn) {
  // Blue for turns 0 and 1, red for 2 and 3.
  return turn % 4 < 2 ? plat::Color{70, 130, 230, 255} : plat::Color{220, 70, 64, 255};
}

plat::Color ArmyColor(int turn) {
  return turn % 2 == 0 ? plat::Color{246, 244, 236, 255} : plat::Color{18, 18, 22, 255};
}

// ---- The panel ----------------------------------------------------------------

void MoveListPanel::Bind(plat::Binder& binder, const MoveList* list) {
  list_ = list;
  binder.Handler("ButtonCopyMovesOnClick", [this] { Copy(); });
  // Folding changes where the board goes, so it waits for the next frame's
  // start: the board and the panel of one picture always agree.
  binder.Handler("ButtonHideMovesOnClick", [this] { pendingFold_ = true; });
  binder.Handler("ButtonShowMovesOnClick", [this] { pendingFold_ = false; });
  binder.Element("MoveList", panel_);
  binder.Element("MoveListRows", rows_);
  binder.Element("ButtonShowMoves", show_);
  binder.Element("ButtonCopyMoves", copy_);
}

bool MoveListPanel::FoldedAsChosen() {
  plat::Prefs& prefs = plat::GetPrefs();
  if (prefs.HasKey(kShownPref)) return prefs.GetInt(kShownPref, 1) == 0;
  // Until the player chooses: beside the board it costs the board nothing,
  // below it the board would shrink, so there it starts folded.
  const plat::Engine& e = plat::GetEngine();
  return e.ScreenHeight() > e.ScreenWidth();
}

void MoveListPanel::Start() {
  folded_ = FoldedAsChosen();
  pendingFold_.reset();
  firstLine_ = 0;
  followed_ = -2;
  followedSize_ = -1;
  copiedUntil_ = -1;
  ShowControls();
}

void MoveListPanel::Update() {
  if (pendingFold_) {
    const bool fold = *pendingFold_;
    pendingFold_.reset();
    SetFolded(fold);
  }
  folded_ = FoldedAsChosen();  // a turned window without a choice turns with it
  ShowControls();
}

void MoveListPanel::SetFolded(bool folded) {
  folded_ = folded;
  plat::GetPrefs().SetInt(kShownPref, folded ? 0 : 1);
  ShowControls();
}

void MoveListPanel::Copy() {
  if (!list_ || list_->Size() == 0) return;
  plat::GetEngine().SetClipboardText(list_->ClipboardText());
  copiedUntil_ = plat::GetInput().TimeSinceStart() + 1.5;
  ShowControls();
}

void MoveListPanel::ShowControls() {
  if (panel_) panel_->SetActive(!folded_);
  if (show_) {
    show_->SetActive(folded_);
    // Beside the board of a narrow phone the button is narrow too.
    plat::Ui& ui = plat::GetUi();
    const bool wide = ui.ScreenRect(*show_).w >= ui.ScreenFontSize(*show_) * 36 / 5;
    show_->text = wide ? kShowCaption : kShortShowCaption;
  }
  if (!list_) return;
  if (copy_) {
    copy_->interactable = list_->Size() > 0;
    copy_->text = plat::GetInput().TimeSinceStart() < copiedUntil_ ? kCopiedCaption : kCopyCaption;
  }
}

std::optional<int> MoveListPanel::Draw(plat::Gui& gui, plat::Ui& ui, bool clickable) {
  if (!list_ || folded_ || !panel_ || !rows_ || !panel_->ActiveInHierarchy()) return std::nullopt;
  const plat::Rect area = ui.ScreenRect(*rows_);
  const MoveListGeometry g = FitMoveList(area, ui.ScreenFontSize(*rows_));
  const int size = list_->Size();
  const int lines = (size + g.perLine - 1) / g.perLine;

  // The lines follow the marked move when it (or the list) changes, and keep
  // still otherwise.
  const int marked = list_->Marked();
  if (marked != followed_ || size != followedSize_) {
    const int line = marked < 0 ? 0 : g.LineOf(marked);
    if (line < firstLine_) firstLine_ = line;
    if (line >= firstLine_ + g.visibleLines) firstLine_ = line - g.visibleLines + 1;
    followed_ = marked;
    followedSize_ = size;
  }
  // The wheel over the panel scrolls it; the mark is followed again when it moves.
  const plat::Input& input = plat::GetInput();
  if (const int wheel = input.WheelSteps(); wheel != 0) {
    const plat::Vec2 at = input.PointerPosition();  // y up from the bottom row
    const float guiY = static_cast<float>(plat::GetEngine().ScreenHeight() - 1) - at.y;
    if (ui.ScreenRect(*panel_).Contains(at.x, guiY)) firstLine_ -= wheel;
  }
  firstLine_ = std::clamp(firstLine_, 0, std::max(0, lines - g.visibleLines));

  const plat::GuiElementScope scope(gui, {"move list", "MoveList"});
  plat::TextStyle text;
  text.size = g.textPx;
  text.wrap = false;
  text.color = {232, 232, 236, 255};
  if (size == 0) {
    gui.Label({area.x, area.y, area.w, g.lineHeight}, "No moves yet", &text);
    return std::nullopt;
  }

  plat::GuiSkin cellSkin;
  cellSkin.fontSize = g.textPx;
  std::optional<int> clicked;
  const int lastLine = std::min(lines, firstLine_ + g.visibleLines);
  for (int line = firstLine_; line < lastLine; ++line) {
    const int first = line * g.perLine;
    // The round's number on its first line, and on the top line shown.
    if (first % 4 == 0 || line == firstLine_) {
      plat::TextStyle number = text;
      number.color = {170, 176, 196, 255};
      number.align = plat::Align::Right;
      gui.Label(g.Number(area, firstLine_, line),
                std::to_string(MoveList::RoundOf(first) + 1) + ".", &number);
    }
    for (int k = first; k < std::min(size, first + g.perLine); ++k) {
      const plat::Rect cell = g.Cell(area, firstLine_, k);
      const bool isMarked = k == marked;
      cellSkin.boxColor = cellSkin.buttonColor =
          isMarked ? plat::Color{226, 178, 72, 255} : plat::Color{40, 46, 66, 255};
      cellSkin.buttonHoverColor =
          isMarked ? plat::Color{240, 198, 104, 255} : plat::Color{58, 66, 94, 255};
      gui.PushSkin(cellSkin);
      if (clickable) {
        if (gui.Button(cell, "")) clicked = k;
      } else {
        gui.Box(cell, "");
      }
      gui.PopSkin();
      // The player's mark: the army's colour framed by the player's.
      const int turn = MoveList::TurnOf(k);
      const int mark = std::max(10, g.textPx * 3 / 4);
      const int inset = std::max(2, mark / 4);
      const plat::Rect outer{cell.x + 6, cell.y + (cell.h - mark) / 2, mark, mark};
      plat::GuiSkin markSkin = cellSkin;
      markSkin.boxColor = PlayerColor(turn);
      gui.PushSkin(markSkin);
      gui.Box(outer, "");
      gui.PopSkin();
      markSkin.boxColor = ArmyColor(turn);
      gui.PushSkin(markSkin);
      gui.Box({outer.x + inset, outer.y + inset, mark - 2 * inset, mark - 2 * inset}, "");
      gui.PopSkin();
      plat::TextStyle moveText = text;
      if (isMarked) moveText.color = {24, 24, 32, 255};
      const int textX = outer.x + mark + 6;
      gui.Label({textX, cell.y, std::max(1, cell.x + cell.w - textX - 2), cell.h}, list_->Text(k),
                &moveText);
    }
  }
  return clicked;
}

// ---- The match screen's list ------------------------------------------------

void MatchMoveList::Bind(plat::Binder& binder) { panel_.Bind(binder, &follower_.List()); }

void MatchMoveList::Start() {
  const Partita& m = SharedPlayOffline.partita;
  follower_.Sync(m.FormazioneBianchi(), m.FormazioneNeri(), m.Cronologia());
  panel_.Start();
}

void MatchMoveList::Update() {
  const Partita& m = SharedPlayOffline.partita;
  follower_.Sync(m.FormazioneBianchi(), m.FormazioneNeri(), m.Cronologia());
  panel_.Update();
}

void MatchMoveList::OnGUI() {
  // Moves played in this frame's Update are written before the list is drawn.
  const Partita& m = SharedPlayOffline.partita;
  follower_.Sync(m.FormazioneBianchi(), m.FormazioneNeri(), m.Cronologia());
  (void)panel_.Draw(plat::GetGui(), plat::GetUi(), false);
}
