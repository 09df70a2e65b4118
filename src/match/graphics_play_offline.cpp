#include "match/graphics_play_offline.h"

#include <algorithm>
#include <utility>

#include "match/board_drawing.h"
#include "match/clock.h"
#include "match/match_authority.h"
#include "match/shared_play_offline.h"
#include "menu/settings.h"
#include "rules/history.h"

namespace {

int32_t Scale(int32_t v, int64_t num, int64_t den) {
  return static_cast<int32_t>(static_cast<int64_t>(v) * num / den);
}

void SetLabel(plat::Control* label, const std::string& text) {
  if (label) label->text = text;
}
void Show(plat::Control* panel, bool shown) {
  if (panel) panel->SetActive(shown);
}

}  // namespace

plat::Rect CapturedLayout::BlackSlot(int k) const {
  if (sideMargins) return {blackBox.x + k % 4 * cell, blackBox.y + k / 4 * cell, cell, cell};
  if (k < 8) return {blackBox.x + k * cell, blackBox.y, cell, cell};
  return {blackBox.x + (k - 8) * cell, blackBox.y + cell, cell, cell};
}

plat::Rect CapturedLayout::WhiteSlot(int k) const {
  if (sideMargins) return {whiteBox.x + k % 4 * cell, whiteBox.y + (3 - k / 4) * cell, cell, cell};
  if (k < 8) return {whiteBox.x + k * cell, whiteBox.y + cell, cell, cell};
  return {whiteBox.x + (k - 8) * cell, whiteBox.y, cell, cell};
}

CapturedLayout ComputeCapturedLayout(int32_t w, int32_t h, const BoardView& b) {
  CapturedLayout c;
  const int32_t m = Scale(h, 25, 1920);
  if (h >= w) {
    c.cell = (w - Scale(w, 300, 1080)) / 8;
    const int32_t x0 = Scale(w, 20, 1080);
    c.blackBox = {x0, b.top + 8 * b.squareSize + m, 8 * c.cell, 2 * c.cell};
    c.whiteBox = {x0, b.top - m - 2 * c.cell, 8 * c.cell, 2 * c.cell};
    return c;
  }
  // Four rows of four hold the 15 pieces an army can lose; a tenth of the
  // height stays free at each end for the clocks and buttons.
  c.sideMargins = true;
  const int32_t pad = b.left / 20;
  c.cell = std::max(0, std::min((b.left - 2 * pad) / 4, (h / 2 - m - h / 10) / 4));
  const int32_t side = 4 * c.cell;
  c.blackBox = {b.left - pad - side, h / 2 + m, side, side};
  c.whiteBox = {b.left + b.side + pad, h / 2 - m - side, side, side};
  return c;
}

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
  return kTable[choice & 3][turn & 3];
}

namespace {

constexpr const char* kPlayerNames[4] = {"White-blue", "Black-blue", "White-red", "Black-red"};

const char* ArmyName(Army a) { return a == Army::White ? "White" : "Black"; }
Army OtherArmy(Army a) { return a == Army::White ? Army::Black : Army::White; }

// The army a mate or a fallen flag names.
Army LosingArmy(CheckState verdict) {
  return verdict == CheckState::ScaccoMattoBianco ? Army::White : Army::Black;
}

// "White-blue has no legal move", and its partner's chance when it had one.
std::string NoLegalMove(const Partita& match) {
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
    case Outcome::Left:
    case Outcome::None:
      break;
  }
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
}

void GraphicsPlayOffline::OnGUI() {
  plat::Engine& e = plat::GetEngine();
  plat::Ui& ui = plat::GetUi();
  Draw(plat::GetGui(), e.ScreenWidth(), e.ScreenHeight(), ui.CanvasScale(), &ui);
}

void GraphicsPlayOffline::Draw(plat::Gui& gui, int32_t w, int32_t h, float canvasScale,
                               plat::Ui* layout) {
  SharedPlayOfflineState& s = SharedPlayOffline;
  const std::string& skin = Settings.pezzi;

  Utili::DisegnaScacchiera(gui, w, h, Settings.scacchiera);
  const BoardView view = s.vista;
  drawn_ = view;
  const int32_t d = view.squareSize;

  // The layout works in reference units; the band behind the board is as
  // high as the board in pixels.
  if (scacchiera && canvasScale > 0)
    scacchiera->rect.sizeDelta = {0, static_cast<float>(view.side) / canvasScale};

  DrawLastMove(gui, view, s.CronologiaMovimenti());
  DrawSquares(gui, view, s.Scacchiera, s.checkState(), skin);

  Utili::DisegnaBoxTurno(gui, w, h);

  const CapturedLayout cap = ComputeCapturedLayout(w, h, view);
  gui.Box(cap.blackBox);
  int k = 0;
  for (const Casella& c : s.PezziMangiati())
    if (IsBlackTeam(c.squadra)) gui.DrawTexture(cap.BlackSlot(k++), PieceImage(skin, c.pezzo));
  gui.Box(cap.whiteBox);
  k = 0;
  for (const Casella& c : s.PezziMangiati())
    if (IsWhiteTeam(c.squadra)) gui.DrawTexture(cap.WhiteSlot(k++), PieceImage(skin, c.pezzo));

  ShowClocksAndBanners();
  // Under the chooser: after a fallen flag a pending promotion must still be chosen.
  if (layout)
    for (plat::Control* shown : {scaccoMattoBianco, scaccoMattoNero, stallo, message})
      if (shown) DrawControlOverBoard(gui, *layout, *shown);

  if (s.selezionePromozionePedoni()) {
    const int32_t left = w / 2 - 2 * d;
    const int32_t top = (h - d) / 2;
    // The completion passes the turn; the rest of this pass still shows the
    // mover's pieces and cannot complete a second time.
    const int32_t mover = s.turn();
    for (int i = 0; i < 4; ++i) {
      const plat::Rect r{left + i * d, top, d, d};
      const bool pressed = gui.Button(r, "");
      gui.DrawTexture(r, PieceImage(skin, PromotionPiece(mover, i)));
      if (pressed && s.selezionePromozionePedoni()) {
        if (s.authority) s.authority->PromotionChosen(kPromotionChoices[i]);
        ShowClocksAndBanners();
      }
    }
  }
  // Last: the dialog covers everything, the chooser included.
  if (layout && leaveDialog) DrawControlOverBoard(gui, *layout, *leaveDialog);
}

std::optional<plat::Vec2> GraphicsPlayOffline::Locate(std::string_view what) const {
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

  Show(scaccoMattoBianco, s.checkState() == CheckState::ScaccoMattoBianco);
  Show(scaccoMattoNero, s.checkState() == CheckState::ScaccoMattoNero);
  Show(stallo, s.checkState() == CheckState::Stallo);
  // One banner serves a mate and a fallen flag, another stalemate and a draw
  // by material: the words say which.
  const EndingWords words = WordsForEnding(s.partita);
  if (words.title.empty()) return;
  for (plat::Control* banner : {scaccoMattoBianco, scaccoMattoNero, stallo}) {
    if (!banner || !banner->active) continue;
    for (const auto& [suffix, text] : {std::pair{"Title", &words.title}, std::pair{"Result", &words.result},
                                       std::pair{"Detail", &words.detail}})
      if (plat::Control* label = banner->Find(banner->name + suffix)) label->text = *text;
  }
}
