/*
 * Works out where the parts of the match screen go and paints them: the turn box, the clocks'
 * colours, the board with its pieces and markers, and the board option buttons. The layout
 * functions return plain rectangles that the drawing functions then use, so geometry and painting
 * stay apart. Squares are placed through a BoardView, which the caller should share between the
 * board image and its contents so that they line up. Painting order decides what covers what, so
 * moving a drawing step changes the picture.
 */
#include "match/board_drawing.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "match/shared_play_offline.h"
#include "platform/engine.h"
#include "platform/tidy.h"
#include "rules/history.h"

namespace {
// Screen arithmetic in 64 bits, truncated back: no overflow on any window size.
int32_t Scale(int32_t v, int64_t num, int64_t den) {
  return static_cast<int32_t>(static_cast<int64_t>(v) * num / den);
}
}  // namespace

// On a 1080 by 1920 screen the box is 300 by 90 at x = 390, with cells 75 wide and icons of 65 by
// 70. The highlight is shifted by `turn` cells, so `turn` must be 0 to 3.
TurnBoxLayout ComputeTurnBox(int32_t w, int32_t h, int32_t turn) {
  int32_t bw = Scale(w, 300, 1080);
  int32_t bx = (w - bw) / 2;
  int32_t by = 0;
  int32_t bh = Scale(h, 90, 1920);
  // On a landscape screen the board fills the height, and a box across the
  // top would squash the icons over its last rank. The margin beside the
  // board takes it instead, in the proportions of the portrait box, centred
  // in the upper half of the left margin (the lower half holds captures).
  if (h < w) {
    // With a left margin of 420 on a 1920 by 1080 screen, pad is 21 and room 378, so cells are 94
    // wide. The box becomes 376 by 112 at x = 22, y = 214.
    const int32_t margin = BoardView::ForScreen(w, h).left;
    const int32_t pad = margin / 20;
    const int32_t room = margin - 2 * pad;
    const int32_t cell = std::min(room, bw) / 4;
    // Narrower cells keep the box at the top. The fixed insets below take 10 from an icon's width
    // and 20 from its height, so a cell of 24 already leaves just 14 by 8.
    if (cell >= 24) {
      bw = 4 * cell;
      bh = cell * 6 / 5;
      bx = pad + (room - bw) / 2;
      by = std::max(0, h / 4 - bh / 2);
    }
  }
  const int32_t c = bw / 4;
  TurnBoxLayout t;
  t.box = {bx, by, bw, bh};
  t.highlight = {bx + turn * c, by + 5, c, bh - 10};
  for (int k = 0; k < 4; ++k) t.icons[k] = {bx + k * c + 5, by + 10, c - 10, bh - 20};
  return t;
}

// Fits the largest box of four cells, each 5 wide to 6 high, into the area and centres it. An area
// of 400 by 90 allows 100 by width but 75 by height, so the box is 300 by 90 and starts 50 from
// the left.
TurnBoxLayout TurnBoxIn(plat::Rect area, int32_t turn) {
  const int32_t c =
      std::max(0, std::min(area.w / 4, static_cast<int32_t>(static_cast<int64_t>(area.h) * 5 / 6)));
  const int32_t bw = 4 * c, bh = c * 6 / 5;
  const int32_t bx = area.x + (area.w - bw) / 2, by = area.y + (area.h - bh) / 2;
  // 5 px at the 75 px cells of a 1080 wide screen, as the box always had.
  const int32_t p = std::max(2, c / 15);
  TurnBoxLayout t;
  t.box = {bx, by, bw, bh};
  t.highlight = {bx + turn * c, by + p, c, bh - 2 * p};
  for (int k = 0; k < 4; ++k) t.icons[k] = {bx + k * c + p, by + 2 * p, c - 2 * p, bh - 4 * p};
  return t;
}

void DrawTurnBox(plat::Gui& gui, const TurnBoxLayout& t, bool drawBox) {
  plat::GuiElementScope box(gui, {"turn box"});
  if (drawBox) gui.Box(t.box);
  // The highlight goes over the box and under the icons, so the icon of the player to move stays
  // visible.
  gui.DrawTexture(t.highlight, "GialloOro");
  for (int k = 0; k < 4; ++k) {
    plat::GuiElementScope icon(gui, {"turn icon " + std::to_string(k), "", false, true});
    gui.DrawTexture(t.icons[k], kTurnIcons[k]);
  }
}

const char* ArmyName(Army army) { return army == Army::White ? "White" : "Black"; }

std::string TurnLineText(const Partita& match) {
  if (match.Over()) return {};
  return std::string(PlayerName(match.Turn())) + " to move";
}

ClockLook LookOfClock(const Partita& match, Army army) {
  if (!match.WithTime()) return ClockLook::Idle;
  const bool running = match.ClockRuns() && ArmyOfTurn(match.Turn()) == army;
  // Low time is judged whether or not the clock runs, so a waiting player's clock can warn too. A
  // clock at exactly kLowTimeMillis is not low yet.
  const bool low = match.Clock(army) < kLowTimeMillis;
  if (low) return running ? ClockLook::LowRunning : ClockLook::Low;
  return running ? ClockLook::Running : ClockLook::Idle;
}

ClockColours ColoursOfClock(ClockLook look, ClockColours own) {
  constexpr plat::Color kGold{226, 178, 72, 255}, kInk{24, 24, 28, 255}, kWarning{206, 48, 48, 255},
      kPaper{255, 255, 255, 255};
  switch (look) {
    case ClockLook::Idle:
      return own;
    case ClockLook::Running:
      return {kGold, kInk};
    case ClockLook::Low:
      // A low clock that is not running changes its text alone; the full warning background is
      // kept for the one that is counting down.
      return {own.back, kWarning};
    case ClockLook::LowRunning:
      return {kWarning, kPaper};
  }
  return own;
}

// The caption is found by name: a clock called "Clock" needs a control called "ClockCaption" below
// it. The result may be null, which PaintClock allows for.
plat::Control* ClockCaption(plat::Control& clock) { return clock.Find(clock.name + "Caption"); }

// `own` must be the clock's normal colours, not those it shows now; otherwise a warning colour
// would be taken for the normal one and stay after the look returns to Idle.
void PaintClock(plat::Control& clock, ClockLook look, ClockColours own) {
  const ClockColours c = ColoursOfClock(look, own);
  clock.color = c.back;
  clock.style.color = c.text;
  if (plat::Control* caption = ClockCaption(clock)) caption->style.color = c.text;
}

std::string PieceImage(std::string_view skin, Pezzi p) {
  std::string path = "Pezzi/";
  path += skin;
  path += '/';
  path += PezziName(p);
  return path;
}

void DrawLastMove(plat::Gui& gui, const BoardView& view, std::string_view history) {
  // A history entry is five characters long, so a shorter history has no last move to mark.
  if (history.size() < 5) return;
  // The squares are marked whatever the promotion letter says.
  const std::optional<History::Entry> last =
      History::EntrySquares(history.substr(history.size() - 5));
  if (!last) return;
  gui.DrawTexture(view.SquareRect(last->x1, last->y1), "GrayPixel");
  gui.DrawTexture(view.SquareRect(last->x2, last->y2), "GrayPixel");
}

plat::Rect DotRect(const BoardView& view, BoardView::Square sq) {
  const plat::Rect r = view.SquareRect(sq);
  // A square 90 wide gets a dot of 30, set 30 in from each side; the side never falls below 4.
  const int32_t side = std::max(4, r.w / 3);
  return {r.x + (r.w - side) / 2, r.y + (r.h - side) / 2, side, side};
}

plat::Rect RingRect(const BoardView& view, BoardView::Square sq) {
  const plat::Rect r = view.SquareRect(sq);
  // A square 90 wide has an inset of 4 and so a ring of 82, which leaves the piece inside it
  // visible.
  const int32_t inset = std::max(1, r.w / 20);
  return {r.x + inset, r.y + inset, r.w - 2 * inset, r.h - 2 * inset};
}

// File letters sit in the lower right corner of the bottom row and rank digits in the upper left
// corner of the left column, so the corner square can hold both. Squares of 100 give chips of 20
// by 25 with a pad of 3.
std::vector<CoordinateLabel> CoordinateLabels(const BoardView& view) {
  std::vector<CoordinateLabel> out;
  const int32_t d = view.squareSize;
  // Without this the minimum size of 14 would still produce labels for a board that has no room.
  if (d <= 0) return out;
  const bool white = view.orientation == BoardOrientation::WhiteAtBottom;
  // Readable (14 px) on the smallest board, a fifth of a square on larger ones.
  const int32_t px = std::max(14, d / 5);
  const int32_t w = px, h = px * 5 / 4, pad = std::max(2, d / 30);
  // With Black at the bottom, the lowest row on screen is rank index 7 and the leftmost column is
  // file index 7, the h file.
  const int bottomRank = white ? 0 : 7, leftFile = white ? 0 : 7;
  for (int f = 0; f < 8; ++f) {
    const plat::Rect r = view.SquareRect(f, bottomRank);
    out.push_back({{r.x + r.w - w - pad, r.y + r.h - h - pad, w, h},
                   std::string(1, static_cast<char>('a' + f))});
  }
  for (int k = 0; k < 8; ++k) {
    const plat::Rect r = view.SquareRect(leftFile, k);
    out.push_back({{r.x + pad, r.y + pad, w, h}, std::string(1, static_cast<char>('1' + k))});
  }
  return out;
}

namespace {

constexpr plat::Color kSelectedColor{96, 196, 112, 150};
constexpr plat::Color kMarkerDark{24, 28, 34, 170};
constexpr plat::Color kMarkerLight{250, 250, 244, 200};
constexpr plat::Color kCoordinateChip{16, 18, 24, 150};
constexpr plat::Color kCoordinateText{244, 244, 240, 255};

plat::Rect Shifted(plat::Rect r, int32_t dx, int32_t dy) { return {r.x + dx, r.y + dy, r.w, r.h}; }

void DrawDot(plat::Gui& gui, const BoardView& view, BoardView::Square sq) {
  const plat::Rect r = DotRect(view, sq);
  // The dark dot lies on a larger light one and leaves a light rim, so it shows on light and dark
  // squares alike. A dot of 30 has a rim of 3 and a dark part of 24.
  const int32_t edge = std::max(1, r.w / 10);
  gui.Shape(r, kMarkerLight, 1.0f, 0, kMoveTargetShape);
  gui.Shape({r.x + edge, r.y + edge, r.w - 2 * edge, r.h - 2 * edge}, kMarkerDark, 1.0f, 0,
            kMoveTargetShape);
}

void DrawRing(plat::Gui& gui, const BoardView& view, BoardView::Square sq) {
  const plat::Rect r = RingRect(view, sq);
  // For a ring of 82 the band is 5 and the edge 2: the light ring is 9 thick and the dark one 5,
  // moved in by 2.
  const int32_t band = std::max(2, r.w / 14), edge = std::max(1, r.w / 36);
  // The light ring holds the dark one with an edge to spare on each side.
  gui.Shape(r, kMarkerLight, 1.0f, band + 2 * edge, kCaptureTargetShape);
  gui.Shape({r.x + edge, r.y + edge, r.w - 2 * edge, r.h - 2 * edge}, kMarkerDark, 1.0f, band,
            kCaptureTargetShape);
}

}  // namespace

// Paints from the bottom up: square marks, pieces leaving, pieces at rest, pieces arriving,
// coordinates, move markers and last the carried piece. `board` already holds the position after
// the move, so an animation shows how the pieces got there.
void DrawBoardContents(plat::Gui& gui, const BoardView& view, const Board& board,
                       CheckState checkState, const BoardLook& look) {
  plat::GuiElementScope element(gui, {"board squares", "board"});
  const auto image = [&](const Casella& c) {
    return look.pieceImage ? look.pieceImage(c) : PieceImage("0", c.pezzo);
  };
  DrawLastMove(gui, view, look.history);
  if (look.selected)
    gui.Shape(view.SquareRect(*look.selected), kSelectedColor, 0, 0, kSelectedShape);

  const BoardAnimator* a = look.animator;
  // Without an animator the progress counts as finished, and the pieces are drawn straight in
  // place.
  const double t = a ? a->Progress(look.now) : 1.0;
  const bool running = t < 1;
  // Squares whose piece is drawn by the animation, or carried, not in place.
  bool special[8][8] = {};
  // The board already has these pieces on their final squares, so drawing them there as well would
  // show them twice. Pieces fading out are not marked, because another piece may now stand on
  // their square.
  if (running) {
    for (const auto& slide : a->Slides()) special[slide.to.x][slide.to.y] = true;
    for (const auto& fade : a->Fades())
      if (fade.in) special[fade.at.x][fade.at.y] = true;
  }
  if (look.carried) special[look.carried->x][look.carried->y] = true;

  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      const Casella& c = board[x][y];
      if (c.pezzo == Pezzi::None) continue;
      // The red square is painted before the pieces, so the king stays visible on top of it.
      if ((checkState == CheckState::ScaccoBianco && c.pezzo == Pezzi::ReBianco) ||
          (checkState == CheckState::ScaccoNero && c.pezzo == Pezzi::ReNero))
        gui.DrawTexture(view.SquareRect(x, y), "RedPixel");
    }
  if (running)
    for (const auto& fade : a->Fades())
      if (!fade.in) {
        const auto alpha = static_cast<uint8_t>(std::lround(255 * (1 - t)));
        // The image comes from the fade itself, since the board may no longer hold that piece. At
        // t = 0.25 its alpha is 191.
        gui.DrawTextureTinted(view.PieceRect(fade.at.x, fade.at.y), image(fade.piece),
                              {255, 255, 255, alpha});
      }
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      const Casella& c = board[x][y];
      if (c.pezzo != Pezzi::None && !special[x][y]) gui.DrawTexture(view.PieceRect(x, y), image(c));
    }
  if (running) {
    // Eased out: fast from the start, settling into the square.
    const double e = 1 - (1 - t) * (1 - t);
    for (const auto& fade : a->Fades())
      if (fade.in) {
        const Casella& c = board[fade.at.x][fade.at.y];
        // The animation yields to the board: an empty square has nothing to bring in, and a piece
        // in the player's hand is drawn further down.
        if (c.pezzo == Pezzi::None || (look.carried && *look.carried == fade.at)) continue;
        // Never wholly transparent: the piece is there from the first frame.
        const auto alpha = static_cast<uint8_t>(std::lround(64 + 191 * t));
        gui.DrawTextureTinted(view.PieceRect(fade.at.x, fade.at.y), image(c),
                              {255, 255, 255, alpha});
      }
    for (const auto& slide : a->Slides()) {
      const Casella& c = board[slide.to.x][slide.to.y];
      if (c.pezzo == Pezzi::None || (look.carried && *look.carried == slide.to)) continue;
      const plat::Rect from = view.PieceRect(slide.from.x, slide.from.y),
                       to = view.PieceRect(slide.to.x, slide.to.y);
      // The offset shrinks from the whole distance to zero. Halfway through, e is 0.75, so a piece
      // that travels 200 pixels has 50 left.
      const auto dx = static_cast<int32_t>(std::lround((from.x - to.x) * (1 - e)));
      const auto dy = static_cast<int32_t>(std::lround((from.y - to.y) * (1 - e)));
      gui.DrawTexture(Shifted(to, dx, dy), image(c));
    }
  }

  if (look.coordinates) {
    plat::TextStyle style;
    style.color = kCoordinateText;
    style.align = plat::Align::Center;
    style.wrap = false;
    style.bold = true;
    for (const CoordinateLabel& label : CoordinateLabels(view)) {
      style.size = label.rect.w;
      gui.Shape(label.rect, kCoordinateChip, 0.5f, 0, "coordinate");
      gui.Label(label.rect, label.text, &style);
    }
  }

  // The markers of the selected piece: a ring where it takes, a dot where it goes.
  std::optional<BoardView::Square> mover = look.selected;
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      const Casella& c = board[x][y];
      // The markers come after the pieces, so a ring is not hidden by the piece it surrounds.
      if (!c.cerchioPerSpostamenti) continue;
      bool capture = c.pezzo != Pezzi::None;
      // En passant: a pawn going aside to a free square takes the one it passes.
      if (!capture && mover && IsPawn(board[mover->x][mover->y].pezzo) && mover->x != x)
        capture = true;
      // With a pawn selected on x = 4, a marked empty square on x = 5 gets a ring and one on x = 4
      // a dot. With no selection, empty marked squares get dots.
      if (capture)
        DrawRing(gui, view, {x, y});
      else
        DrawDot(gui, view, {x, y});
    }

  if (look.carried) {
    const Casella& c = board[look.carried->x][look.carried->y];
    if (c.pezzo != Pezzi::None) {
      // Held by its centre, a little larger, over everything on the board.
      const int32_t side = view.squareSize * 11 / 10;
      // Squares of 90 give a piece of 99, so a pointer at 500 puts its left edge at 451.
      const plat::Rect r{static_cast<int32_t>(std::lround(look.carriedAt.x)) - side / 2,
                         static_cast<int32_t>(std::lround(look.carriedAt.y)) - side / 2, side,
                         side};
      plat::GuiElementScope held(gui, {"carried piece", "", true});
      gui.DrawTexture(r, image(c));
    }
  }
}

void DrawSquares(plat::Gui& gui, const BoardView& view, const Board& board, CheckState checkState,
                 std::string_view skin) {
  BoardLook look;
  const std::string s(skin);
  // The callback keeps its own copy of the skin name, so it does not depend on the caller's view.
  look.pieceImage = [s](const Casella& c) { return PieceImage(s, c.pezzo); };
  DrawBoardContents(gui, view, board, checkState, look);
}

std::string TurningCaption(BoardTurning turning) {
  return std::string("Board: ") + TurningName(turning);
}

std::string AnimationsCaption(bool on) { return on ? "Animations: On" : "Animations: Off"; }

void DrawBoardChoices(plat::Gui& gui, plat::Prefs& prefs, plat::Rect row, int32_t fontPx) {
  plat::GuiElementScope element(gui, {"board choices"});
  const int32_t gap = std::max(4, row.w / 30);
  // The gap is taken off before halving: a row of 600 has a gap of 20 and two buttons of 290.
  const int32_t w = (row.w - gap) / 2;
  plat::GuiSkin skin;
  skin.fontSize = std::max(14, fontPx);
  skin.buttonColor = {255, 255, 255, 24};
  skin.buttonHoverColor = {255, 255, 255, 48};
  gui.PushSkin(skin);
  // The choice is read from the preferences on each call and stored as soon as its button reports
  // a press. The caption was built from the value read before, so the new one appears at the next
  // drawing.
  const BoardTurning turning = StoredBoardTurning(prefs);
  if (gui.Button({row.x, row.y, w, row.h}, TurningCaption(turning)))
    StoreBoardTurning(prefs, NextTurning(turning));
  const bool animations = StoredAnimations(prefs);
  if (gui.Button({row.x + w + gap, row.y, w, row.h}, AnimationsCaption(animations)))
    StoreAnimations(prefs, !animations);
  gui.PopSkin();
}

namespace {

void DrawControlTree(plat::Gui& gui, plat::Ui& ui, const plat::Control& c) {
  // An inactive control hides its whole subtree. A parent is drawn before its children, so they
  // appear on top of it.
  if (!c.active) return;
  // Drawn again on its own twin in the layout.
  plat::GuiElementScope element(gui, {c.name, c.name, c.over});
  const plat::Rect r = ui.ScreenRect(c);
  if (c.color.a > 0) {
    plat::GuiSkin skin;
    skin.boxColor = c.color;
    gui.PushSkin(skin);
    gui.Box(r);
    gui.PopSkin();
  }
  const bool caption = c.kind == plat::ControlKind::Button;
  if ((c.kind == plat::ControlKind::Label || caption) && !c.text.empty()) {
    // The style is copied because its size has to become screen pixels, while the control keeps
    // its layout size.
    plat::TextStyle style = c.style;
    style.size = ui.ScreenFontSize(c);
    // Buttons centre their captions (a dialog's answers).
    if (caption) style.align = plat::Align::Center;
    gui.Label(r, c.text, &style);
  }
  for (const auto& child : c.children) DrawControlTree(gui, ui, *child);
}

}  // namespace

void DrawControlOverBoard(plat::Gui& gui, plat::Ui& ui, const plat::Control& control) {
  // The ancestors are checked here once, because DrawControlTree looks only at the control itself
  // and what lies below it.
  if (control.ActiveInHierarchy()) DrawControlTree(gui, ui, control);
}

namespace {

void TakenByLayout(plat::Ui& ui, const plat::Control& c, const plat::Control* area, int32_t w,
                   int32_t h, std::vector<plat::Rect>& taken) {
  // Returning here leaves out the whole subtree, so nothing inside the board's own area counts as
  // an obstacle to it.
  if (!c.active || c.pendingRemoval || c.over || &c == area) return;
  if (c.parent && plat::Draws(c)) {
    const plat::Rect r = ui.ScreenRect(c);
    // A control that covers the whole screen would leave the board no room, so it is treated as
    // background; its children are still examined.
    const bool background = r.x <= 0 && r.y <= 0 && r.x + r.w >= w && r.y + r.h >= h;
    if (!background) taken.push_back(r);
  }
  for (const auto& child : c.children) TakenByLayout(ui, *child, area, w, h, taken);
}

}  // namespace

// Finds the board's place within `area` clear of what the layout draws around it. At a canvas
// scale of 1.5 the gap is 12 pixels.
BoardView BoardInLayout(plat::Ui& ui, const plat::Control& area, int32_t w, int32_t h) {
  std::vector<plat::Rect> taken;
  TakenByLayout(ui, ui.Root(), &area, w, h, taken);
  // A little air between the board and its neighbours, 8 units of the layout.
  const int32_t gap = static_cast<int32_t>(std::lround(8 * ui.CanvasScale()));
  return BoardView::LargestFree(ui.ScreenRect(area), taken, gap);
}

namespace match {

BoardView DisegnaScacchiera(std::string_view skin) {
  plat::Engine& e = plat::GetEngine();
  return DisegnaScacchiera(plat::GetGui(), e.ScreenWidth(), e.ScreenHeight(), skin);
}

// Returns the view it drew with, so the caller can place pieces on the same squares without
// working out the geometry again.
BoardView DisegnaScacchiera(plat::Gui& gui, int32_t w, int32_t h, std::string_view skin,
                            BoardOrientation orientation) {
  const BoardView view = BoardView::ForScreen(w, h, orientation);
  DisegnaScacchiera(gui, view, skin);
  return view;
}

void DisegnaScacchiera(plat::Gui& gui, const BoardView& view, std::string_view skin) {
  plat::GuiElementScope board(gui, {"board"});
  gui.DrawTexture(view.BoardRect(), "Scacchiere/" + std::string(skin));
}

void DisegnaBoxTurno() {
  plat::Engine& e = plat::GetEngine();
  DisegnaBoxTurno(plat::GetGui(), e.ScreenWidth(), e.ScreenHeight());
}

void DisegnaBoxTurno(plat::Gui& gui, int32_t w, int32_t h) {
  DisegnaBoxTurno(gui, w, h, SharedPlayOffline.turn());
}

void DisegnaBoxTurno(plat::Gui& gui, int32_t w, int32_t h, int32_t turn) {
  // A turn outside 0 to 3 is shown as 0, which keeps the highlight inside the box.
  DrawTurnBox(gui, ComputeTurnBox(w, h, turn < 0 || turn > 3 ? 0 : turn));
}

}  // namespace match
