#include "tutorial/tutorial.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "match/board_drawing.h"
#include "match/manager_play_offline.h"
#include "platform/storage.h"
#include "platform/tidy.h"
#include "rules/history.h"
#include "rules/partita.h"

namespace tutorial {

namespace {

// The text box uses a light tint: it lies over the stage panel's own card,
// which must stay readable under it.
plat::GuiSkin TextBoxSkin() {
  plat::GuiSkin skin;
  skin.boxColor = {255, 236, 190, 34};
  return skin;
}

}  // namespace

Board StartBoard() { return Partita().ToBoard(); }

std::optional<plat::Rect> TextBoxRect(int stage, int w, int h, const BoardView& board) {
  if (stage == 0) return std::nullopt;
  if (w > h) {
    // Beside the board the stage card sits in the right margin (see the
    // landscape rects of Tutorial.json): 340 units high, 100 from the top,
    // from 24 units right of the board to 24 units from the edge.
    const double k = std::min(w / 1080.0, h / 1920.0);
    const int left = static_cast<int>(std::lround(w / 2.0 + 984 * k));
    const int right = static_cast<int>(std::lround(w - 24 * k));
    const int top = static_cast<int>(std::lround(108 * k));
    const int bottom = static_cast<int>(std::lround(432 * k));
    return plat::Rect{left, top, std::max(0, right - left), bottom - top};
  }
  const int q = (w - 300 * w / 1080) / 8;
  const int x0 = 20 * w / 1080;
  const int g = 25 * h / 1920;
  const int sy = board.top;
  if (stage == 3 || stage == 4) return plat::Rect{x0, sy + 8 * board.squareSize + g, 8 * q, 2 * q};
  return plat::Rect{x0, sy - g - 2 * q, 8 * q, 2 * q};
}

std::string GuidedHistory(Square from, Square to) {
  return History::EntryText(rules::Sq(from.x, from.y), rules::Sq(to.x, to.y));
}

}  // namespace tutorial

void Tutorial::Bind(plat::Binder& binder) {
  binder.Handler("OnStage0Click", [this] { OnStage0Click(); });
  binder.Handler("OnStage1Click", [this] { OnStage1Click(); });
  binder.Handler("OnStage2Click", [this] { OnStage2Click(); });
  binder.Handler("OnStage3Click", [this] { OnStage3Click(); });
  binder.Handler("OnStage4Click", [this] { OnStage4Click(); });
  binder.Handler("OnButtonSkipTutorial", [this] { OnButtonSkipTutorial(); });
  binder.Handler("OnButtonLeaveTutorial", [this] { OnButtonLeaveTutorial(); });
  binder.Handler("OnButtonStayTutorial", [this] { OnButtonStayTutorial(); });
  for (int i = 0; i < tutorial::kStages; ++i)
    binder.Element("Stage" + std::to_string(i), oggettiStage[i]);
  binder.Element("LeaveTutorial", leaveTutorial);
  binder.Element("Stage5Hint", pickHint);
  binder.Element("Stage6Hint", moveHint);
}

void Tutorial::Start() {
  stage = 0;
  scacchiera = tutorial::StartBoard();
  drawn_.reset();
  ShowOnly(0);
  Ask(false);
}

void Tutorial::ShowOnly(int shown) {
  for (int i = 0; i < tutorial::kStages; ++i)
    if (oggettiStage[i]) oggettiStage[i]->SetActive(i == shown);
}

void Tutorial::NextStage() {
  // The explanation pages end at stage 4; the last two stages end by touch only.
  if (stage >= tutorial::kPickStage) return;
  if (oggettiStage[stage]) oggettiStage[stage]->SetActive(false);
  ++stage;
  if (oggettiStage[stage]) oggettiStage[stage]->SetActive(true);
}

void Tutorial::OnStage0Click() { NextStage(); }
void Tutorial::OnStage1Click() { NextStage(); }
void Tutorial::OnStage2Click() { NextStage(); }
void Tutorial::OnStage3Click() { NextStage(); }
void Tutorial::OnStage4Click() { NextStage(); }

void Tutorial::OnButtonSkipTutorial() { plat::GetEngine().LoadScreen("Menu"); }
void Tutorial::OnButtonLeaveTutorial() { plat::GetEngine().LoadScreen("Menu"); }
void Tutorial::OnButtonStayTutorial() { Ask(false); }

void Tutorial::Ask(bool asking) {
  if (leaveTutorial) leaveTutorial->SetActive(asking);
}

void Tutorial::Back() {
  // The first page has Skip, and nothing begun to lose; the steps ask first,
  // and the key answers an open question with Stay.
  if (Asking())
    OnButtonStayTutorial();
  else if (stage == 0)
    OnButtonSkipTutorial();
  else
    Ask(true);
}

void Tutorial::Update() {
  const plat::Input& input = plat::GetInput();
  if (input.BackKeyDown()) {
    Back();
    return;
  }
  // The question covers the board: nothing under it takes a touch.
  if (Asking()) {
    gesture_.Drop();
    return;
  }
  const plat::Vec2 p = input.PointerPosition();
  const BoardGesture::Event e = gesture_.Update(
      input.PointerPressedThisFrame(), input.PointerReleasedThisFrame(), input.PointerDown(),
      GuiPointFromPointer(p, plat::GetEngine().ScreenHeight()), drawn_.value_or(BoardView{}));
  if (input.PointerPressedThisFrame()) {
    const int before = stage;
    HandlePress(p.x, p.y);
    // The pawn picked follows the pointer (picked now or pressed again);
    // let go on a mark, it moves there.
    const bool onPawn =
        e.kind == BoardGesture::Event::Kind::Press && e.square == tutorial::Square{startX, startY};
    if (stage == tutorial::kMoveStage && (before == tutorial::kPickStage || onPawn))
      gesture_.Carry({startX, startY});
    return;
  }
  if (e.kind == BoardGesture::Event::Kind::Release && e.onBoard && !(e.square == e.from) &&
      scacchiera[e.square.x][e.square.y].cerchioPerSpostamenti)
    HandlePress(p.x, p.y);
}

void Tutorial::Hint(plat::Control* hint, const char* text) {
  if (hint) hint->text = text;
}

void Tutorial::HandlePress(float px, float py) {
  if (!drawn_) return;
  const std::optional<tutorial::Square> sq =
      drawn_->SquareAt(GuiPointFromPointer({px, py}, plat::GetEngine().ScreenHeight()));
  bool picked = false;
  if (stage == tutorial::kPickStage && sq) {
    const Casella& c = scacchiera[sq->x][sq->y];
    // A touch elsewhere on the board says what it takes.
    if (c.pezzo != Pezzi::PedoneBianco) Hint(pickHint, "Tap a white pawn");
    if (c.pezzo == Pezzi::PedoneBianco) {
      for (uint8_t d : Partita().Destinations(rules::Sq(sq->x, sq->y)))
        scacchiera[rules::FileOf(d)][rules::RankOf(d)].cerchioPerSpostamenti = true;
      startX = sq->x;
      startY = sq->y;
      picked = true;
      if (oggettiStage[tutorial::kPickStage]) oggettiStage[tutorial::kPickStage]->SetActive(false);
      stage = tutorial::kMoveStage;
      if (oggettiStage[tutorial::kMoveStage]) oggettiStage[tutorial::kMoveStage]->SetActive(true);
    }
  }
  // The same touch is looked at again; the pawn's own square is never marked.
  if (stage == tutorial::kMoveStage && sq && !picked &&
      !scacchiera[sq->x][sq->y].cerchioPerSpostamenti)
    Hint(moveHint, "Tap a marked square");
  if (stage == tutorial::kMoveStage && sq && scacchiera[sq->x][sq->y].cerchioPerSpostamenti) {
    // A match of the default formations without clocks, the first move played.
    PlayOfflineStart next;
    next.match.cronologiaMovimenti = tutorial::GuidedHistory({startX, startY}, {sq->x, sq->y});
    plat::GetAudio().Play(plat::Sound::Move);
    plat::GetEngine().LoadScreen("PlayOffline", next);
  }
}

void Tutorial::OnGUI() {
  plat::Engine& e = plat::GetEngine();
  Draw(plat::GetGui(), e.ScreenWidth(), e.ScreenHeight());
}

void Tutorial::Draw(plat::Gui& gui, int w, int h) {
  drawn_.reset();
  // The question is part of the layout, which lies under this pass: while it
  // is open nothing is drawn over it.
  if (Asking()) return;
  // With a layout that names the board's area and the turn box, the board is
  // the largest square between the stage's controls, as on the match screen.
  plat::Ui& ui = plat::GetUi();
  plat::Control* area = ui.Find("scacchiera");
  plat::Control* turnBox = ui.Find("TurnBox");
  const bool laidOut = area && turnBox && area->active && turnBox->active;
  if (stage >= 1) {
    // The tutorial always shows the first skins, whatever the user chose;
    // the board lies as the player turned boards (White moves here).
    BoardView board = laidOut ? BoardInLayout(ui, *area, w, h) : BoardView::ForScreen(w, h);
    board.orientation = OrientationFor(StoredBoardTurning(plat::GetPrefs()), 0);
    match::DisegnaScacchiera(gui, board, "0");
    drawn_ = board;
    BoardLook look;
    if (stage == tutorial::kMoveStage) look.selected = BoardView::Square{startX, startY};
    if (gesture_.Lifted()) {
      look.carried = gesture_.Carried();
      look.carriedAt = gesture_.Point();
    }
    DrawBoardContents(gui, *drawn_, scacchiera, CheckState::None, look);
  }
  if (laidOut)
    DrawTurnBox(gui, TurnBoxIn(ui.ScreenRect(*turnBox), 0), false);
  else
    match::DisegnaBoxTurno(gui, w, h, 0);
  // The tint lies on the stage's card where the layout has one, else where
  // the text box always was.
  std::optional<plat::Rect> box = tutorial::TextBoxRect(stage, w, h, drawn_.value_or(BoardView{}));
  if (plat::Control* card =
          laidOut && box ? ui.Find("Stage" + std::to_string(stage) + "Card") : nullptr)
    box = ui.ScreenRect(*card);
  if (box) {
    // A light tint laid over the stage's card by design.
    const plat::GuiElementScope tint(gui, {"text box", "", true, false});
    gui.PushSkin(tutorial::TextBoxSkin());
    gui.Box(*box, "");
    gui.PopSkin();
  }
}

std::optional<plat::Vec2> Tutorial::Locate(std::string_view what) const {
  return LocateSquare(what, drawn_);
}
