#include "match/board_drawing.h"

#include <algorithm>
#include <vector>

#include "match/shared_play_offline.h"
#include "platform/engine.h"
#include "platform/tidy.h"

namespace {
// Screen arithmetic in 64 bits, truncated back: no overflow on any window size.
int32_t Scale(int32_t v, int64_t num, int64_t den) {
  return static_cast<int32_t>(static_cast<int64_t>(v) * num / den);
}
}  // namespace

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
    const int32_t margin = BoardView::ForScreen(w, h).left;
    const int32_t pad = margin / 20;
    const int32_t room = margin - 2 * pad;
    const int32_t cell = std::min(room, bw) / 4;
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

TurnBoxLayout TurnBoxIn(plat::Rect area, int32_t turn) {
  const int32_t c = std::max(0, std::min(area.w / 4, static_cast<int32_t>(static_cast<int64_t>(area.h) * 5 / 6)));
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
  gui.DrawTexture(t.highlight, "GialloOro");
  for (int k = 0; k < 4; ++k) {
    plat::GuiElementScope icon(gui, {"turn icon " + std::to_string(k), "", false, true});
    gui.DrawTexture(t.icons[k], kTurnIcons[k]);
  }
}

std::string PieceImage(std::string_view skin, Pezzi p) {
  std::string path = "Pezzi/";
  path += skin;
  path += '/';
  path += PezziName(p);
  return path;
}

void DrawLastMove(plat::Gui& gui, const BoardView& view, std::string_view history) {
  if (history.size() < 5) return;
  const std::string_view last = history.substr(history.size() - 5);
  for (int i = 0; i < 4; ++i)
    if (last[i] < '0' || last[i] > '7') return;
  auto digit = [&](int i) { return last[i] - '0'; };
  gui.DrawTexture(view.SquareRect(digit(0), digit(1)), "GrayPixel");
  gui.DrawTexture(view.SquareRect(digit(2), digit(3)), "GrayPixel");
}

void DrawSquares(plat::Gui& gui, const BoardView& view, const Board& board, CheckState checkState,
                 std::string_view skin) {
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      const Casella& c = board[x][y];
      if (c.pezzo != Pezzi::None) {
        if ((checkState == CheckState::ScaccoBianco && c.pezzo == Pezzi::ReBianco) ||
            (checkState == CheckState::ScaccoNero && c.pezzo == Pezzi::ReNero))
          gui.DrawTexture(view.SquareRect(x, y), "RedPixel");
        gui.DrawTexture(view.PieceRect(x, y), PieceImage(skin, c.pezzo));
      }
      if (c.cerchioPerSpostamenti) gui.DrawTexture(view.MarkerRect(x, y), "Selezione");
    }
  }
}

namespace {

void DrawControlTree(plat::Gui& gui, plat::Ui& ui, const plat::Control& c) {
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
  if (control.ActiveInHierarchy()) DrawControlTree(gui, ui, control);
}

namespace {

void TakenByLayout(plat::Ui& ui, const plat::Control& c, const plat::Control* area, int32_t w,
                   int32_t h, std::vector<plat::Rect>& taken) {
  if (!c.active || c.pendingRemoval || c.over || &c == area) return;
  if (c.parent && plat::Draws(c)) {
    const plat::Rect r = ui.ScreenRect(c);
    const bool background = r.x <= 0 && r.y <= 0 && r.x + r.w >= w && r.y + r.h >= h;
    if (!background) taken.push_back(r);
  }
  for (const auto& child : c.children) TakenByLayout(ui, *child, area, w, h, taken);
}

}  // namespace

BoardView BoardInLayout(plat::Ui& ui, const plat::Control& area, int32_t w, int32_t h) {
  std::vector<plat::Rect> taken;
  TakenByLayout(ui, ui.Root(), &area, w, h, taken);
  // A little air between the board and its neighbours, 8 units of the layout.
  const int32_t gap = static_cast<int32_t>(8 * ui.CanvasScale() + 0.5f);
  return BoardView::LargestFree(ui.ScreenRect(area), taken, gap);
}

namespace Utili {

void DisegnaScacchiera(std::string_view skin) {
  plat::Engine& e = plat::GetEngine();
  DisegnaScacchiera(plat::GetGui(), e.ScreenWidth(), e.ScreenHeight(), skin);
}

void DisegnaScacchiera(plat::Gui& gui, int32_t w, int32_t h, std::string_view skin,
                       BoardOrientation orientation) {
  DisegnaScacchiera(gui, BoardView::ForScreen(w, h, orientation), skin);
}

void DisegnaScacchiera(plat::Gui& gui, const BoardView& view, std::string_view skin) {
  SharedPlayOfflineState& s = SharedPlayOffline;
  s.startx = view.left;
  s.starty = view.top;
  s.larghezza = view.side;
  s.altezza = view.side;
  s.dimensioneCasella = view.squareSize;
  s.vista = view;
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
  DrawTurnBox(gui, ComputeTurnBox(w, h, turn < 0 || turn > 3 ? 0 : turn));
}

}  // namespace Utili
