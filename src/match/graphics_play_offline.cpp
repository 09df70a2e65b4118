/*
 * Places and paints a match played on one device, and words its ending. OnGUI reads the stored
 * look and the time, then calls Draw, which computes the geometry, hands the board's view to the
 * shared state and uses the view held there for the pieces, the captured grids and the promotion
 * chooser. Painting order is stacking order: board, pieces, banners, chooser, dialogs.
 * ShowClocksAndBanners must run before the banners are painted, and runs again when a promotion is
 * completed in the middle of a pass.
 */
#include "match/graphics_play_offline.h"

#include <algorithm>
#include <utility>

#include "gamestate/settings.h"
#include "match/board_drawing.h"
#include "match/clock.h"
#include "match/match_authority.h"
#include "match/shared_play_offline.h"
#include "platform/storage.h"
#include "platform/tidy.h"
#include "rules/engine.h"
#include "rules/history.h"

namespace {

// The product is formed in 64 bits and the quotient truncated: Scale(1080, 25, 1920) is 14.
int32_t Scale(int32_t v, int64_t num, int64_t den) {
  return static_cast<int32_t>(static_cast<int64_t>(v) * num / den);
}

// A layout may lack any of these controls, so a null label is passed over.
void SetLabel(plat::Control* label, const std::string& text) {
  if (label) label->text = text;
}
void Show(plat::Control* panel, bool shown) {
  if (panel) panel->SetActive(shown);
}

}  // namespace

plat::Rect CapturedGrid::Slot(int k) const {
  // A grid without room yields an empty rect and avoids dividing by a zero cell or column count.
  if (cell <= 0 || columns <= 0) return {box.x, box.y, 0, 0};
  const int32_t rows = box.h / cell;
  // Filling from the bottom counts rows upwards. With 4 columns, 4 rows and a cell of 50, slot 5
  // is row 4 - 1 - 1 = 2, column 1, so it lies 50 right of and 100 below the box's corner.
  const int32_t row = fromTop ? k / columns : rows - 1 - k / columns;
  return {box.x + k % columns * cell, box.y + row * cell, cell, cell};
}

CapturedGrid FitCapturedGrid(plat::Rect area, bool fromTop) {
  CapturedGrid g;
  g.fromTop = fromTop;
  // Below any possible cell size, so the first shape is taken even when the area has no room and
  // columns is set in every case.
  g.cell = -1;
  for (int32_t columns : {8, 4, 2}) {
    // Sixteen slots, as 8x2, 4x4 or 2x8. An area of 200x300 allows cells of 25, 50 and 37, so 4x4
    // wins and its 200x200 box sits 50 below the area's top. On a tie the earlier, wider shape
    // stays.
    const int32_t cell = std::max(0, std::min(area.w / columns, area.h / (16 / columns)));
    if (cell > g.cell) {
      g.cell = cell;
      g.columns = columns;
    }
  }
  const int32_t bw = g.columns * g.cell, bh = 16 / g.columns * g.cell;
  g.box = {area.x + (area.w - bw) / 2, area.y + (area.h - bh) / 2, bw, bh};
  return g;
}

CapturedLayout ComputeCapturedLayout(int32_t w, int32_t h, const BoardView& b) {
  CapturedLayout c;
  // The black grid lies below the board or in the lower half of the window, the white one above or
  // in the upper half. Filling from the top and from the bottom makes both start at the end
  // nearest the middle.
  c.black.fromTop = true;
  c.white.fromTop = false;
  const int32_t m = Scale(h, 25, 1920);
  // The same split as in BoardView::ForScreen, with a square window counted as portrait. The two
  // must agree, since the landscape branch needs the free columns at the board's left.
  if (h >= w) {
    const int32_t cell = (w - Scale(w, 300, 1080)) / 8;
    const int32_t x0 = Scale(w, 20, 1080);
    c.black.cell = c.white.cell = cell;
    // Measured from the last square and not from side, so a strip the squares leave unused does
    // not widen the margin. A 1080x1920 window has cells of 97, with the black box at y = 1525 and
    // the white one at 201.
    c.black.box = {x0, b.top + 8 * b.squareSize + m, 8 * cell, 2 * cell};
    c.white.box = {x0, b.top - m - 2 * cell, 8 * cell, 2 * cell};
    return c;
  }
  // Four rows of four; a tenth of the height stays free at each end for the
  // clocks and buttons.
  const int32_t pad = b.left / 20;
  // Limited by the column beside the board and by half the height. At 1920x1080 pad is 21, the two
  // limits are 94 and 104, and the boxes are 376 wide at x = 23 and x = 1521.
  const int32_t cell = std::max(0, std::min((b.left - 2 * pad) / 4, (h / 2 - m - h / 10) / 4));
  const int32_t side = 4 * cell;
  c.black.cell = c.white.cell = cell;
  c.black.columns = c.white.columns = 4;
  c.black.box = {b.left - pad - side, h / 2 + m, side, side};
  c.white.box = {b.left + b.side + pad, h / 2 - m - side, side, side};
  return c;
}

MatchGeometry ComputeMatchGeometry(plat::Ui* layout, int32_t w, int32_t h, int32_t turn) {
  MatchGeometry g;
  plat::Control* area = layout ? layout->Find("scacchiera") : nullptr;
  plat::Control* turnBox = layout ? layout->Find("TurnBox") : nullptr;
  plat::Control* black = layout ? layout->Find("CapturedBlack") : nullptr;
  plat::Control* white = layout ? layout->Find("CapturedWhite") : nullptr;
  // All four controls or none: one missing box sends everything to the computed placement, so
  // board and boxes never come from two different arrangements.
  if (!area || !turnBox || !black || !white) {
    g.board = BoardView::ForScreen(w, h);
    g.turnBox = ComputeTurnBox(w, h, turn);
    g.captured = ComputeCapturedLayout(w, h, g.board);
    return g;
  }
  g.board = BoardInLayout(*layout, *area, w, h);
  g.turnBox = TurnBoxIn(layout->ScreenRect(*turnBox), turn);
  g.captured.black = FitCapturedGrid(layout->ScreenRect(*black), true);
  g.captured.white = FitCapturedGrid(layout->ScreenRect(*white), false);
  // Tells the drawing code that the boxes come from the layout; DrawCapturedPieces then paints no
  // box of its own.
  g.layoutBoxes = true;
  return g;
}

void LookFromSelection(BoardLook& look, const SharedPlayOfflineState& s,
                       std::optional<int32_t> turn) {
  // Without a turn nothing is shown as selected, but a lifted piece is still drawn at the pointer.
  // OnBoard must come first in the test below, because the coordinates index the board right after
  // it.
  if (s.casellaSelezionata && turn) {
    const int x = static_cast<int>(s.casellaSelezionata->x),
              y = static_cast<int>(s.casellaSelezionata->y);
    // Only a piece the player to move may take is shown as selected.
    if (rules::OnBoard(x, y) && s.Scacchiera[x][y].pezzo != Pezzi::None &&
        TurnMayMove(*turn, s.Scacchiera[x][y].squadra))
      look.selected = BoardView::Square{x, y};
  }
  if (s.pointer.Gesture().Lifted()) {
    look.carried = s.pointer.Gesture().Carried();
    look.carriedAt = s.pointer.Gesture().Point();
  }
}

void DrawCapturedPieces(plat::Gui& gui, const MatchGeometry& geometry, BoardOrientation orientation,
                        const ListaCaselle& captured,
                        const std::function<std::string(const Casella&)>& image) {
  CapturedLayout cap = geometry.captured;
  // On a turned board the armies change places. Whole grids are swapped on a copy, so each keeps
  // the fill direction that suits its position.
  if (orientation == BoardOrientation::BlackAtBottom) std::swap(cap.black, cap.white);
  {
    plat::GuiElementScope box(gui, {"captured Black"});
    if (!geometry.layoutBoxes) gui.Box(cap.black.box);
    // Counts only this army's pieces: the list mixes both, and the list index would leave holes in
    // the grid.
    int k = 0;
    for (const Casella& c : captured)
      if (IsBlackTeam(c.squadra)) gui.DrawTexture(cap.BlackSlot(k++), image(c));
  }
  {
    plat::GuiElementScope box(gui, {"captured White"});
    if (!geometry.layoutBoxes) gui.Box(cap.white.box);
    int k = 0;
    for (const Casella& c : captured)
      if (IsWhiteTeam(c.squadra)) gui.DrawTexture(cap.WhiteSlot(k++), image(c));
  }
}

// The rows must follow the order of kPromotionChoices: the chooser shows the piece of row i on
// button i and sends kPromotionChoices[i] when it is pressed.
Pezzi PromotionPiece(int32_t turn, int choice) {
  // Per generic piece: the blue and red versions of White and Black.
  static constexpr Pezzi kTable[4][4] = {
      // turn 0 White-blue, 1 Black-blue, 2 White-red, 3 Black-red
      {Pezzi::ReginaBiancaBlu, Pezzi::ReginaNeraBlu, Pezzi::ReginaBiancaRossa,
       Pezzi::ReginaNeraRossa},
      {Pezzi::TorreBiancaBlu, Pezzi::TorreNeraBlu, Pezzi::TorreBiancaRossa, Pezzi::TorreNeraRossa},
      {Pezzi::AlfiereBiancoBlu, Pezzi::AlfiereNeroBlu, Pezzi::AlfiereBiancoRosso,
       Pezzi::AlfiereNeroRosso},
      {Pezzi::CavalloBiancoBlu, Pezzi::CavalloNeroBlu, Pezzi::CavalloBiancoRosso,
       Pezzi::CavalloNeroRosso},
  };
  // The masks keep any index inside the table. Choice 1 for turn 2 is TorreBiancaRossa.
  return kTable[choice & 3][turn & 3];
}

namespace {

constexpr const char* kPlayerNames[4] = {"White-blue", "Black-blue", "White-red", "Black-red"};

Army OtherArmy(Army a) { return a == Army::White ? Army::Black : Army::White; }

// The army a mate or a fallen flag names.
Army LosingArmy(CheckState verdict) {
  // Any verdict other than ScaccoMattoBianco gives Black, so ask only about an ending that has a
  // loser.
  return verdict == CheckState::ScaccoMattoBianco ? Army::White : Army::Black;
}

// "White-blue has no legal move", and its partner's chance when it had one.
std::string NoLegalMove(const Partita& match) {
  // The turn still belongs to the player who could not move. The partner is two turns on: for turn
  // 3, (3 + 2) & 3 = 1.
  const int turn = match.Turn() & 3;
  std::string text = std::string(kPlayerNames[turn]) + " has no legal move";
  if (match.PartnerHasLegalMove())
    text += std::string(" (") + kPlayerNames[(turn + 2) & 3] + " would have had one)";
  return text;
}

}  // namespace

EndingWords WordsForEnding(const Partita& match) {
  switch (match.WhyOver()) {
    case Outcome::Checkmate: {
      const Army mated = LosingArmy(match.Verdict());
      return {"Checkmate", std::string(ArmyName(OtherArmy(mated))) + " wins",
              NoLegalMove(match) + ": " + ArmyName(mated) + " is checkmated."};
    }
    case Outcome::FlagFall: {
      // A fallen flag carries the same verdicts as a mate, so WhyOver has to tell the two apart
      // before the loser is read.
      const Army fallen = LosingArmy(match.Verdict());
      return {"Time is up", std::string(ArmyName(OtherArmy(fallen))) + " wins",
              std::string(ArmyName(fallen)) + "'s time ran out."};
    }
    case Outcome::Stalemate:
      return {"Stalemate", "Draw",
              match.PartnerHasLegalMove() ? NoLegalMove(match) + ": stalemate."
                                          : NoLegalMove(match) + " and is not in check."};
    case Outcome::InsufficientMaterial:
      return {"Draw", "Insufficient material", "Neither army has the pieces left to checkmate."};
    case Outcome::Resigned: {
      // The match itself names the army that resigned; the verdict is not consulted here.
      const Army gaveUp = match.Resigned();
      return {"Resigned", std::string(ArmyName(OtherArmy(gaveUp))) + " wins",
              std::string(ArmyName(gaveUp)) + " resigned."};
    }
    case Outcome::DrawAgreed:
      return {"Draw agreed", "Draw", "White and Black agreed a draw."};
    case Outcome::MoveCap:
      return {"Draw", "Move limit", "The match reached its move limit."};
    case Outcome::Abandoned: {
      const Army left = LosingArmy(match.Verdict());
      return {"Abandoned", std::string(ArmyName(OtherArmy(left))) + " wins",
              std::string(ArmyName(left)) + " abandoned the match."};
    }
    case Outcome::Left:
    case Outcome::None:
      break;
  }
  // An empty title means there is nothing to announce, and ShowClocksAndBanners tests for it.
  return {};
}

void GraphicsPlayOffline::Bind(plat::Binder& binder) {
  binder.Element("scaccoMattoBianco", scaccoMattoBianco);
  binder.Element("scaccoMattoNero", scaccoMattoNero);
  binder.Element("stallo", stallo);
  binder.Element("scacchiera", scacchiera);
  binder.Element("bianco1", bianco1);
  binder.Element("bianco2", bianco2);
  binder.Element("nero1", nero1);
  binder.Element("nero2", nero2);
  binder.Element("Message", message);
  binder.Element("LeaveDialog", leaveDialog);
  binder.Element("SaveFailedDialog", saveFailedDialog);
  binder.Element("ResignDialog", resignDialog);
  binder.Element("DrawDialog", drawDialog);
  binder.Element("TurnLine", turnLine);
  binder.Element("TurnBox", turnBox);
  binder.Element("CapturedBlack", capturedBlack);
  binder.Element("CapturedWhite", capturedWhite);
}

void GraphicsPlayOffline::OnGUI() {
  plat::Engine& e = plat::GetEngine();
  plat::Ui& ui = plat::GetUi();
  const plat::Prefs& prefs = plat::GetPrefs();
  // Read again on each pass, so a changed setting shows without rebuilding the screen. Look and
  // time come before Draw, which needs the turning, the animations and the clock.
  SetLook(StoredBoardTurning(prefs), StoredAnimations(prefs));
  SetTime(plat::GetInput().TimeSinceStart());
  Draw(plat::GetGui(), e.ScreenWidth(), e.ScreenHeight(), ui.CanvasScale(), &ui);
}

void GraphicsPlayOffline::Draw(plat::Gui& gui, int32_t w, int32_t h, float /*canvasScale*/,
                               plat::Ui* layout) {
  SharedPlayOfflineState& s = SharedPlayOffline;
  const std::string& skin = Settings.pezzi;

  // A turn outside 0..3 counts as 0, for the geometry and the orientation alike.
  const int32_t turn = s.turn() < 0 || s.turn() > 3 ? 0 : s.turn();
  MatchGeometry geometry = ComputeMatchGeometry(layout, w, h, turn);
  // Set after the geometry, which does not depend on it: turning changes which square lies where,
  // not the board's rectangle.
  geometry.board.orientation = OrientationFor(turning_, turn);
  match::DisegnaScacchiera(gui, geometry.board, Settings.scacchiera);
  s.BoardDrawnAt(geometry.board);
  // Taken back from the shared state, so the rest of the pass paints with the view kept there. The
  // copy in drawn_ lets Locate answer between passes.
  const BoardView view = s.vista;
  drawn_ = view;
  const int32_t d = view.squareSize;

  // Before DrawBoardContents, which gets the animator through look, so a position that changed
  // since the last pass is known when the pieces are painted.
  animator_.Observe(s.Scacchiera, now_, animations_);
  BoardLook look;
  look.history = s.CronologiaMovimenti();
  // The name is a view into Settings.pezzi and is not copied; look must not outlive this pass.
  look.pieceImage = [name = std::string_view(skin)](const Casella& c) {
    return PieceImage(name, c.pezzo);
  };
  look.animator = &animator_;
  look.now = now_;
  LookFromSelection(look, s, turn);
  DrawBoardContents(gui, view, s.Scacchiera, s.checkState(), look);

  DrawTurnBox(gui, geometry.turnBox, !geometry.layoutBoxes);

  DrawCapturedPieces(gui, geometry, view.orientation, s.PezziMangiati(), look.pieceImage);

  // Brings texts, colours and visibility up to date before the banners are painted over the board.
  ShowClocksAndBanners();
  // Under the chooser: after a fallen flag a pending promotion must still be chosen.
  if (layout)
    for (plat::Control* shown : {scaccoMattoBianco, scaccoMattoNero, stallo, message})
      if (shown) DrawControlOverBoard(gui, *layout, *shown);

  if (s.selezionePromozionePedoni()) {
    // Four squares across the middle of the board.
    plat::GuiElementScope chooser(gui, {"promotion chooser"});
    // Centred by pixels, not aligned to the squares: a board of 1080 at left 420 with d = 135
    // starts the chooser at 420 + 540 - 270 = 690.
    const int32_t left = view.left + view.side / 2 - 2 * d;
    const int32_t top = view.top + (view.side - d) / 2;
    // The completion passes the turn; the rest of this pass still shows the
    // mover's pieces and cannot complete a second time.
    const int32_t mover = s.turn();
    for (int i = 0; i < 4; ++i) {
      const plat::Rect r{left + i * d, top, d, d};
      const bool pressed = gui.Button(r, "");
      gui.DrawTexture(r, PieceImage(skin, PromotionPiece(mover, i)));
      if (pressed && s.selezionePromozionePedoni()) {
        // Without an authority the press does nothing and the chooser stays open.
        if (s.authority) s.authority->PromotionChosen(kPromotionChoices[i]);
        // The choice may have passed the turn or ended the match, so the labels are set again now
        // and not a pass later.
        ShowClocksAndBanners();
      }
    }
  }
  // Last: the dialog covers everything, the chooser included.
  if (layout && leaveDialog) DrawControlOverBoard(gui, *layout, *leaveDialog);
  if (layout && saveFailedDialog) DrawControlOverBoard(gui, *layout, *saveFailedDialog);
  for (plat::Control* dialog : {resignDialog, drawDialog})
    if (layout && dialog) DrawControlOverBoard(gui, *layout, *dialog);
}

std::optional<plat::Vec2> GraphicsPlayOffline::Locate(std::string_view what) const {
  // Answers from the last view drawn, so the point fits the board as it was shown, turned or not.
  return LocateSquare(what, drawn_);
}

void GraphicsPlayOffline::ShowClocksAndBanners() {
  const SharedPlayOfflineState& s = SharedPlayOffline;
  const std::string white = ClockText(s.TimeInMillisecondsForWhite(), s.withTime());
  const std::string black = ClockText(s.TimeInMillisecondsForBlack(), s.withTime());
  SetLabel(bianco1, white);
  SetLabel(bianco2, white);
  SetLabel(nero1, black);
  SetLabel(nero2, black);
  SetLabel(turnLine, TurnLineText(s.partita));

  const std::array<plat::Control*, 4> clocks = {bianco1, bianco2, nero1, nero2};
  // Taken once, before the first PaintClock here. Later passes hand over these stored colours,
  // because the controls' own may by then be those of an earlier look.
  if (!clockColours_) {
    clockColours_.emplace();
    for (size_t i = 0; i < clocks.size(); ++i)
      if (clocks[i]) (*clockColours_)[i] = {clocks[i]->color, clocks[i]->style.color};
  }
  for (size_t i = 0; i < clocks.size(); ++i) {
    if (!clocks[i]) continue;
    // The first two entries of clocks are White's, which is what i < 2 relies on; reordering the
    // array would mix up the armies.
    PaintClock(*clocks[i], LookOfClock(s.partita, i < 2 ? Army::White : Army::Black),
               (*clockColours_)[i]);
  }

  // Each banner is set on every call, shown or hidden, so one disappears when the verdict no
  // longer holds, as after a move taken back.
  Show(scaccoMattoBianco, s.checkState() == CheckState::ScaccoMattoBianco);
  Show(scaccoMattoNero, s.checkState() == CheckState::ScaccoMattoNero);
  Show(stallo, s.checkState() == CheckState::Stallo);
  // One banner serves a mate and a fallen flag, another stalemate and a draw
  // by material: the words say which.
  const EndingWords words = WordsForEnding(s.partita);
  // Without an ending the labels keep their old text.
  if (words.title.empty()) return;
  for (plat::Control* banner : {scaccoMattoBianco, scaccoMattoNero, stallo}) {
    if (!banner || !banner->active) continue;
    // Labels are found by the banner's name plus a suffix: a banner named stallo has stalloTitle,
    // stalloResult and stalloDetail. A label the layout lacks is skipped.
    for (const auto& [suffix, text] :
         {std::pair{"Title", &words.title}, std::pair{"Result", &words.result},
          std::pair{"Detail", &words.detail}})
      if (plat::Control* label = banner->Find(banner->name + suffix)) label->text = *text;
  }
}
