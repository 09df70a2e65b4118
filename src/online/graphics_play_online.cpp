/*
 * Draws an online match on each GUI pass and keeps the short-lived messages shown over it. OnGUI
 * hands the screen size, the time and the layout to Draw, which refreshes the labels, then paints
 * from the board up to the dialogs, so that later parts cover earlier ones. The position, clocks
 * and selection are read from SharedPlayOffline, the local player's seat, names and skins from
 * SettingsOnline. A promotion press goes out through the match's authority, and the Continue
 * button leaves the screen. Draw also keeps the board view it used, from which Locate answers.
 */
#include "online/graphics_play_online.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "gamestate/settings.h"
#include "match/board_drawing.h"
#include "match/clock.h"
#include "match/graphics_play_offline.h"
#include "match/match_authority.h"
#include "match/shared_play_offline.h"
#include "online/online_authority.h"
#include "online/settings_online.h"
#include "platform/storage.h"

namespace {

void SetLabel(plat::Control* label, const std::string& text) {
  if (label) label->text = text;
}

// A skin this build has no images for is drawn in skin 0.
std::string SkinText(int32_t skin, int32_t max) {
  return std::to_string(skin >= 0 && skin <= max ? skin : 0);
}

std::string PieceSkin(Squadra squadra) {
  return SkinText(SettingsOnline.SkinOf(squadra), Settings.pezziMax);
}

// The chooser shows these four for every player; only the skin folder is the player's.
constexpr std::array<Pezzi, 4> kChooserImages = {Pezzi::ReginaBiancaBlu, Pezzi::TorreBiancaBlu,
                                                 Pezzi::AlfiereBiancoBlu, Pezzi::CavalloBiancoBlu};

int32_t Scaled(float scale, int32_t units) { return static_cast<int32_t>(units * scale); }

// A line cut to what a label `width` pixels wide shows at `fontPx`, a
// whole match history being far longer.
std::string Fitted(const std::string& text, int32_t width, int32_t fontPx) {
  // Takes a character as 3/5 of the font size wide: 600 pixels at 24 give 3000 / 72 = 41. The
  // floor of 4 keeps room - 3 above zero, and the dots count within the room.
  const size_t room = static_cast<size_t>(std::max(4, width * 5 / std::max(1, fontPx * 3)));
  if (text.size() <= room) return text;
  return text.substr(0, room - 3) + "...";
}

}  // namespace

std::string ResultWord(CheckState checkState, int32_t myTurn) {
  // Even turn numbers play White and odd ones Black, so 0 and 2 share a result.
  const bool white = (myTurn & 1) == 0;
  switch (checkState) {
    case CheckState::ScaccoMattoBianco:
      return white ? "DEFEAT" : "VICTORY";
    case CheckState::ScaccoMattoNero:
      return white ? "VICTORY" : "DEFEAT";
    case CheckState::Stallo:
      return "DRAW";
    default:
      // An empty word tells DrawResult that there is nothing to announce yet.
      return {};
  }
}

std::string ResultWord(const Protocol::MatchEnded& ended, int32_t myTurn) {
  if (ended.result == Protocol::EndResult::Draw) return "DRAW";
  const bool whiteWon = ended.result == Protocol::EndResult::WhiteWins;
  // Two equal answers mean a win: when White did not win and the player is not White, both sides
  // are false and the word is "VICTORY".
  return whiteWon == ((myTurn & 1) == 0) ? "VICTORY" : "DEFEAT";
}

std::string EndingText(const Protocol::MatchEnded& ended) {
  using Protocol::EndReason;
  // This is the army the reason speaks of, not the winner: with Flag it is the one whose time ran
  // out. A number other than 1 is taken as White.
  const std::string army = ArmyName(ended.army == 1 ? Army::Black : Army::White);
  std::string head = ended.result == Protocol::EndResult::WhiteWins   ? "White wins"
                     : ended.result == Protocol::EndResult::BlackWins ? "Black wins"
                                                                      : "Draw";
  std::string why;
  switch (ended.reason) {
    case EndReason::Mate:
      why = army + " is checkmated";
      break;
    case EndReason::Stalemate:
      why = "stalemate";
      break;
    case EndReason::Material:
      why = "insufficient material";
      break;
    case EndReason::Flag:
      why = army + "'s time ran out";
      break;
    case EndReason::Moves:
      why = "the move limit";
      break;
    case EndReason::Left:
      why = "the players left";
      break;
    case EndReason::Resigned:
      why = army + " resigned";
      break;
    case EndReason::Agreed:
      why = "agreed by both armies";
      break;
    case EndReason::Aborted:
      // Replaces the head chosen from the result, so an aborted match names no winner.
      head = "Aborted";
      why = army + " aborted the match";
      break;
    case EndReason::Abandoned:
      why = army + " abandoned the match";
      break;
  }
  return head + ": " + why;
}

// The pointers filled here are tested for null wherever this class uses them, so a screen without
// one of the elements still draws the rest.
void GraphicsPlayOnline::Bind(plat::Binder& binder) {
  binder.Element("stileTextFinePartita", stileTextFinePartita);
  binder.Element("tempoMyTeam", tempoMyTeam);
  binder.Element("tempoEnemy", tempoEnemy);
  binder.Element("UsernameMyTeam1Text", UsernameMyTeam1Text);
  binder.Element("UsernameMyTeam2Text", UsernameMyTeam2Text);
  binder.Element("UsernameEnemy1Text", UsernameEnemy1Text);
  binder.Element("UsernameEnemy2Text", UsernameEnemy2Text);
  binder.Element("TurnLine", turnLine);
  binder.Element("ResignDialog", resignDialog);
  binder.Element("DrawDialog", drawDialog);
}

void GraphicsPlayOnline::OnGUI() {
  plat::Engine& e = plat::GetEngine();
  // Read again on every pass, before Draw, so a change of the stored choice is picked up while the
  // screen is open.
  SetAnimations(StoredAnimations(plat::GetPrefs()));
  Draw(plat::GetGui(), e.ScreenWidth(), e.ScreenHeight(), plat::GetInput().TimeSinceStart(),
       &plat::GetUi());
}

void GraphicsPlayOnline::AddMessaggio(const std::string& messaggio) {
  // Stamped from the same clock that OnGUI passes to Draw; DrawMessages subtracts the two to get a
  // message's age.
  AddMessaggio(messaggio, plat::GetInput().TimeSinceStart());
}

void GraphicsPlayOnline::AddMessaggio(std::string messaggio, double time) {
  // The last value marks whether the text is a received datagram. This one is not, so it is listed
  // even when debugNet is off.
  messaggi.push_back({std::move(messaggio), time, false});
}

void GraphicsPlayOnline::AddReceived(const std::string& datagram) {
  AddReceived(datagram, plat::GetInput().TimeSinceStart());
}

void GraphicsPlayOnline::AddReceived(std::string datagram, double time) {
  messaggi.push_back({std::move(datagram), time, true});
}

void GraphicsPlayOnline::ShowNamesAndClocks() {
  const SettingsOnlineState& o = SettingsOnline;
  const SharedPlayOfflineState& s = SharedPlayOffline;
  const bool white = o.MyArmyIsWhite();
  // Names 1 and 2 belong to White, 3 and 4 to Black. The pair keeps its order, so the local player
  // may be on either line of its team.
  SetLabel(UsernameMyTeam1Text, white ? o.Username1 : o.Username3);
  SetLabel(UsernameMyTeam2Text, white ? o.Username2 : o.Username4);
  SetLabel(UsernameEnemy1Text, white ? o.Username3 : o.Username1);
  SetLabel(UsernameEnemy2Text, white ? o.Username4 : o.Username2);
  const std::string whiteClock = ClockText(s.TimeInMillisecondsForWhite(), s.withTime());
  const std::string blackClock = ClockText(s.TimeInMillisecondsForBlack(), s.withTime());
  SetLabel(tempoMyTeam, white ? whiteClock : blackClock);
  SetLabel(tempoEnemy, white ? blackClock : whiteClock);
  SetLabel(turnLine, TurnLineText(s.partita));
  const Army mine = white ? Army::White : Army::Black;
  const Army theirs = white ? Army::Black : Army::White;
  for (auto [label, own, army] : {std::tuple{tempoMyTeam, &myClockColours_, mine},
                                  std::tuple{tempoEnemy, &enemyClockColours_, theirs}}) {
    if (!label) continue;
    // The label's own colours are saved once, before its first PaintClock; saved on a later pass
    // they would be the painted ones.
    if (!*own) *own = ClockColours{label->color, label->style.color};
    PaintClock(*label, LookOfClock(s.partita, army), **own);
    SetLabel(ClockCaption(*label), ArmyName(army));
  }
}

void GraphicsPlayOnline::Draw(plat::Gui& gui, int32_t w, int32_t h, double now, plat::Ui* layout) {
  SharedPlayOfflineState& s = SharedPlayOffline;
  const SettingsOnlineState& o = SettingsOnline;
  // Without a layout the tighter side decides: 1080 x 960 gives min(1, 0.5) = 0.5.
  const float scale = layout ? layout->CanvasScale() : std::min(w / 1080.0f, h / 1920.0f);

  ShowNamesAndClocks();

  const int32_t turn = s.turn() < 0 || s.turn() > 3 ? 0 : s.turn();
  MatchGeometry geometry = ComputeMatchGeometry(layout, w, h, turn);
  // A player of Black sees its own home rank at the bottom, whatever the
  // local boards' setting (a fixed side would put half the players' own
  // army at the top); the F key turns it over for the match.
  const bool blackBelow = !o.MyArmyIsWhite() != flipped_;
  // The two conditions cancel out: a player of Black who has flipped the board gets White at the
  // bottom, as does a player of White who has not.
  geometry.board.orientation =
      blackBelow ? BoardOrientation::BlackAtBottom : BoardOrientation::WhiteAtBottom;
  match::DisegnaScacchiera(gui, geometry.board, SkinText(o.skinScacchiera, Settings.scacchieraMax));
  const BoardView view = geometry.board;
  drawn_ = view;
  const int32_t d = view.squareSize;

  // The animator sees this pass's board before the drawing uses it through look.animator.
  animator_.Observe(s.Scacchiera, now, animations_);
  BoardLook look;
  // The skin is looked up for each piece's own squadra, and the captured pieces below reuse this
  // function, so they match those on the board.
  look.pieceImage = [](const Casella& c) { return PieceImage(PieceSkin(c.squadra), c.pezzo); };
  look.animator = &animator_;
  look.now = now;
  // Only the local player's own selection, on its own turn, is shown.
  LookFromSelection(look, s,
                    s.turn() == o.myTurn ? std::optional<int32_t>(o.myTurn) : std::nullopt);
  DrawBoardContents(gui, view, s.Scacchiera, s.checkState(), look);

  DrawTurnBox(gui, geometry.turnBox, !geometry.layoutBoxes);

  DrawCapturedPieces(gui, geometry, view.orientation, s.PezziMangiati(), look.pieceImage);

  if (s.selezionePromozionePedoni() && s.turn() == o.myTurn) {
    // Four squares across the middle of the board, on every screen shape.
    plat::GuiElementScope chooser(gui, {"promotion chooser"});
    const std::string skin = SkinText(o.SkinOfTurn(o.myTurn), Settings.pezziMax);
    // On a board 800 wide at 0 with squares of 100, the four squares run from 400 - 200 = 200 to
    // 600.
    const int32_t left = view.left + view.side / 2 - 2 * d;
    const int32_t top = view.top + (view.side - d) / 2;
    for (int i = 0; i < 4; ++i) {
      const plat::Rect r{left + i * d, top, d, d};
      const bool pressed = gui.Button(r, "");
      gui.DrawTexture(r, PieceImage(skin, kChooserImages[static_cast<size_t>(i)]));
      // The completion passes the turn; the rest of the pass cannot complete twice.
      if (pressed && s.selezionePromozionePedoni() && s.authority) {
        // The same index picked the image, so kPromotionChoices must keep the order of
        // kChooserImages.
        s.authority->PromotionChosen(kPromotionChoices[static_cast<size_t>(i)]);
        // The labels were set at the start of the pass, before the turn changed, so they are set
        // again.
        ShowNamesAndClocks();
      }
    }
  }

  DrawResult(gui, w, h, scale, layout);
  // Last: a dialog covers everything, the message list is left out under it.
  bool dialogOpen = false;
  // A separate loop, because the messages are drawn before the dialogs and must already know
  // whether either one is open.
  for (plat::Control* dialog : {resignDialog, drawDialog})
    dialogOpen = dialogOpen || (layout && dialog && dialog->ActiveInHierarchy());
  if (!dialogOpen) DrawMessages(gui, w, h, scale, now);
  for (plat::Control* dialog : {resignDialog, drawDialog})
    if (layout && dialog) DrawControlOverBoard(gui, *layout, *dialog);
}

void GraphicsPlayOnline::DrawResult(plat::Gui& gui, int32_t w, int32_t h, float scale,
                                    plat::Ui* layout) {
  std::string word, reason;
  // When the server does not decide endings, the word comes from the board's check state and no
  // reason is shown.
  if (endings_ && endings_->ServerEnds()) {
    // Only the server's word ends the match, whatever the board shows.
    if (!endings_->ServerEnding()) return;
    word = ResultWord(*endings_->ServerEnding(), SettingsOnline.myTurn);
    reason = EndingText(*endings_->ServerEnding());
  } else {
    word = ResultWord(SharedPlayOffline.checkState(), SettingsOnline.myTurn);
  }
  if (word.empty()) return;
  plat::TextStyle style;
  style.align = plat::Align::Center;
  style.wrap = false;
  // The label only lends its style here. If it is missing, or its size is 0, the sizes below fall
  // back to the screen scale or the button height.
  if (stileTextFinePartita) {
    style.size =
        layout ? layout->ScreenFontSize(*stileTextFinePartita) : stileTextFinePartita->style.size;
    style.color = stileTextFinePartita->style.color;
    style.bold = stileTextFinePartita->style.bold;
  }
  // Sizes of a 1080 x 1920 screen, scaled with the layout.
  plat::GuiElementScope result(gui, {"result", "", true});
  const plat::Rect box{w / 2 - Scaled(scale, 300), h / 2 - Scaled(scale, 150), Scaled(scale, 600),
                       Scaled(scale, 300)};
  // At scale 1 the button starts 180 below the top of the box, which is the room left for the
  // texts. Its height does not drop below 32 on small screens.
  const plat::Rect button{w / 2 - Scaled(scale, 150), h / 2 + Scaled(scale, 30), Scaled(scale, 300),
                          std::max(Scaled(scale, 100), 32)};
  gui.Box(box);
  // The word above the button, so the two never cross; the reason between them.
  if (reason.empty()) {
    gui.Label({box.x, box.y, box.w, button.y - box.y}, word, &style);
  } else {
    // Of those 180 the word takes 108 and the reason the remaining 72.
    const int32_t wordHeight = (button.y - box.y) * 3 / 5;
    gui.Label({box.x, box.y, box.w, wordHeight}, word, &style);
    plat::TextStyle small = style;
    small.size = std::max(14, (style.size > 0 ? style.size : Scaled(scale, 96)) * 3 / 10);
    small.wrap = true;
    gui.Label({box.x, box.y + wordHeight, box.w, button.y - box.y - wordHeight}, reason, &small);
  }
  // The button's caption in the result's style, as large as the button holds.
  plat::GuiSkin skin;
  // Capped at half the button's height: a 96 style on a button of 100 gives 50, a 40 style stays
  // 40.
  skin.fontSize = std::max(14, std::min(style.size > 0 ? style.size : button.h / 2, button.h / 2));
  gui.PushSkin(skin);
  const bool pressed = gui.Button(button, "Continue");
  gui.PopSkin();
  // Acted on after PopSkin, so the skin is already restored when onContinue or the screen change
  // runs.
  if (pressed) {
    if (onContinue)
      onContinue();
    else
      plat::GetEngine().LoadScreen("MenuOnline");
  }
}

void GraphicsPlayOnline::DrawMessages(plat::Gui& gui, int32_t w, int32_t h, float scale,
                                      double now) {
  // Old messages go before pointers into the list are taken, as erasing would leave those
  // dangling. Nothing expires while a dialog is open, but ages run from the stored time, so
  // overdue messages vanish on the next call.
  messaggi.erase(
      std::remove_if(messaggi.begin(), messaggi.end(),
                     [&](const MessageGraphicsInfo& m) { return now - m.time >= kMessageSeconds; }),
      messaggi.end());
  // The newest first, up from the result's place; the raw texts only for debugging.
  std::vector<const MessageGraphicsInfo*> shown;
  // The limit counts only lines that will be shown, so hidden datagrams do not push out the
  // match's own messages.
  for (auto it = messaggi.rbegin(); it != messaggi.rend() && shown.size() < kMessagesShown; ++it)
    if (!it->received || SettingsOnlineState::debugNet) shown.push_back(&*it);
  if (shown.empty()) return;
  plat::GuiElementScope list(gui, {"messages", "", true});
  const int32_t line = std::max(Scaled(scale, 30), 20);
  plat::TextStyle style;
  style.size = std::max(Scaled(scale, 24), 14);
  style.wrap = false;
  // On a 1920 high screen at scale 1 this is 960 - 150 - 60 = 750, which leaves one free line of
  // 30 above the result box at 810.
  const int32_t newestTop = h / 2 - Scaled(scale, 150) - 2 * line;
  const int32_t left = w / 2 - Scaled(scale, 300);
  for (size_t j = 0; j < shown.size(); ++j) {
    const int32_t top = newestTop - static_cast<int32_t>(j) * line;
    // Lines climb as j grows, so once one passes the top edge the older ones would too.
    if (top < 0) break;
    const plat::Rect r{left, top, Scaled(scale, 600), line};
    gui.Box(r);
    gui.Label(r, Fitted(shown[j]->messaggio, r.w, style.size), &style);
  }
}

// The answer is as old as the last Draw: after a resize or a flip it follows the new view once
// another pass has run.
std::optional<plat::Vec2> GraphicsPlayOnline::Locate(std::string_view what) const {
  return LocateSquare(what, drawn_);
}
