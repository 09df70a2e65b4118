/*
 * Runs one online match by passing input to an authority and showing what comes back. The
 * authority works on the same global match that the board is drawn and pressed from, so it has to
 * be published there before a press is handled. Each frame goes from press to authority to
 * notices, replay, sounds and controls. Button handlers change little themselves: they set the
 * resign flag or send a request, then have the controls worked out anew from the authority's
 * state.
 */
#include "online/manager_play_online.h"

#include <optional>

#include "gamestate/replay_file.h"
#include "match/board_drawing.h"
#include "match/board_view.h"
#include "match/shared_play_offline.h"
#include "online/graphics_play_online.h"
#include "online/online_replay.h"
#include "online/settings_online.h"
#include "platform/log.h"

ManagerPlayOnline::ManagerPlayOnline() : authority_(SharedPlayOffline, SettingsOnline) {
  SharedPlayOffline.authority = &authority_;
}

// Clears the shared pointer only while it still names this authority, so a manager created before
// this one is destroyed keeps its own registration.
ManagerPlayOnline::~ManagerPlayOnline() {
  if (SharedPlayOffline.authority == &authority_) SharedPlayOffline.authority = nullptr;
}

void ManagerPlayOnline::ShowDatagramsOn(GraphicsPlayOnline* graphics) {
  graphics_ = graphics;
  // The callback is stored in a member of this object, so the captured pointer lives as long as
  // the callback does. The drawing is looked up at each datagram, so a later call with another
  // drawing, or null, takes effect at once.
  authority_.onDatagram = [this](const std::string& text) {
    if (graphics_) graphics_->AddReceived(text);
  };
}

void ManagerPlayOnline::Bind(plat::Binder& binder) {
  binder.Handler("ButtonResignOnClick", [this] { ButtonResignOnClick(); });
  binder.Handler("ButtonResignConfirmOnClick", [this] { ButtonResignConfirmOnClick(); });
  binder.Handler("ButtonResignCancelOnClick", [this] { ButtonResignCancelOnClick(); });
  binder.Handler("ButtonDrawOnClick", [this] { ButtonDrawOnClick(); });
  binder.Handler("ButtonDrawAcceptOnClick", [this] { ButtonDrawAcceptOnClick(); });
  binder.Handler("ButtonDrawDeclineOnClick", [this] { ButtonDrawDeclineOnClick(); });
  binder.Handler("ButtonAbortOnClick", [this] { ButtonAbortOnClick(); });
  binder.Element("ButtonResign", resignButton_);
  binder.Element("ButtonDraw", drawButton_);
  binder.Element("ButtonAbort", abortButton_);
  binder.Element("ResignDialog", resignDialog_);
  binder.Element("ResignDialogText", resignDialogText_);
  binder.Element("DrawDialog", drawDialog_);
  binder.Element("DrawDialogText", drawDialogText_);
}

void ManagerPlayOnline::Start() {
  plat::GetEngine().KeepDisplayAwake();
  SharedPlayOffline.authority = &authority_;
  // Builds the new match from the formations, clocks and increment already in the shared match, so
  // the set-up must be stored there before the screen starts.
  authority_.Begin();
  resignAsked_ = false;
  replayKept_ = false;
  ShowControls();
}

void ManagerPlayOnline::Update() {
  // The press comes before the authority's update, whose sending step then finds a completed move
  // and sends it in the same frame.
  HandleBoardPress();
  authority_.Update(plat::GetInput().FrameDuration());
  for (const std::string& notice : authority_.TakeNotices()) Say(notice);
  KeepReplayOnce();
  sounds_.Observe(authority_.Match());
  ShowControls();
}

void ManagerPlayOnline::ShowControls() {
  const bool on = authority_.ServerEnds() && !authority_.ServerEnding();
  // Closes an open resign question when the ending arrives or the link is gone, so a later confirm
  // finds nothing to send.
  if (!on) resignAsked_ = false;
  const bool answering = on && authority_.DrawOfferToAnswer();
  // While a question waits for its answer the buttons stay visible but cannot be pressed.
  const bool free = on && !resignAsked_ && !answering;
  for (plat::Control* button : {resignButton_, drawButton_, abortButton_})
    if (button) button->SetActive(on);
  if (resignButton_) resignButton_->interactable = free;
  if (drawButton_) drawButton_->interactable = free && !authority_.DrawOfferedBy();
  // White may abort at move count 0 only, Black at 0 or 1: with one move played, Black's button
  // still works and White's does not.
  if (abortButton_) abortButton_->interactable = free && authority_.MayAbort();
  const Army mine = ArmyOfTurn(SettingsOnline.myTurn);
  const Army theirs = mine == Army::White ? Army::Black : Army::White;
  if (resignDialog_) resignDialog_->SetActive(on && resignAsked_);
  if (resignDialogText_)
    resignDialogText_->text =
        std::string(ArmyName(mine)) + " resigns? " + ArmyName(theirs) + " wins the match.";
  if (drawDialog_) drawDialog_->SetActive(answering);
  if (drawDialogText_)
    drawDialogText_->text =
        std::string(ArmyName(theirs)) + " offers a draw. " + ArmyName(mine) + ", do you accept?";
}

void ManagerPlayOnline::KeepReplayOnce() {
  // With the extension the server's word is the result; without, the board's.
  const bool final =
      authority_.ServerEnds() ? authority_.ServerEnding().has_value() : authority_.Match().Over();
  // A match that ended without a move leaves no replay.
  if (replayKept_ || !final || authority_.Match().Cronologia().empty()) return;
  // Set before the background save starts, so later frames do not add the match again, even if the
  // save fails.
  replayKept_ = true;
  const plat::LocalDate today = plat::GetStorage().Today();
  gamestate::AddReplayInBackground(
      Online::ReplayOf(SharedPlayOffline, SettingsOnline, Date{today.day, today.month, today.year}),
      [](std::optional<std::string> failed) {
        // Captures nothing of the manager, so it can run after this screen is gone.
        if (failed) plat::DebugLog(*failed);
      });
}

void ManagerPlayOnline::Say(const std::string& text) {
  if (graphics_) graphics_->AddMessaggio(text);
}

void ManagerPlayOnline::ButtonResignOnClick() {
  if (authority_.ServerEnds() && !authority_.ServerEnding()) resignAsked_ = true;
  ShowControls();
}

void ManagerPlayOnline::ButtonResignConfirmOnClick() {
  // The question may have been closed by the match ending since it was drawn.
  if (!resignAsked_) return;
  resignAsked_ = false;
  if (!authority_.RequestResign()) Say("The match is already over.");
  ShowControls();
}

void ManagerPlayOnline::ButtonResignCancelOnClick() {
  resignAsked_ = false;
  ShowControls();
}

void ManagerPlayOnline::ButtonDrawOnClick() {
  if (authority_.DrawOfferedBy()) return;
  const Army theirs = ArmyOfTurn(SettingsOnline.myTurn) == Army::White ? Army::Black : Army::White;
  if (authority_.RequestDraw(Protocol::DrawStep::Offer))
    Say(std::string("Draw offered: ") + ArmyName(theirs) + " answers.");
  ShowControls();
}

void ManagerPlayOnline::ButtonDrawAcceptOnClick() {
  (void)authority_.RequestDraw(Protocol::DrawStep::Accept);
  // The authority marks the offer answered before sending, so the dialog closes here without
  // waiting for the server; the draw itself takes effect when the server's ending arrives.
  ShowControls();
}

void ManagerPlayOnline::ButtonDrawDeclineOnClick() {
  (void)authority_.RequestDraw(Protocol::DrawStep::Decline);
  ShowControls();
}

void ManagerPlayOnline::ButtonAbortOnClick() {
  if (!authority_.RequestAbort()) Say("Too late to abort: your army has moved.");
  ShowControls();
}

void ManagerPlayOnline::HandleBoardPress() {
  const plat::Input& input = plat::GetInput();
  SharedPlayOfflineState& s = SharedPlayOffline;
  if (input.KeyPressed(plat::Key::F) && graphics_) graphics_->FlipBoard();
  // The view of this screen's last pass knows which way up the board was drawn.
  const BoardView board = graphics_ ? graphics_->Drawn().value_or(BoardView{}) : BoardView{};
  const BoardPlay::Outcome outcome =
      s.pointer.Update(input, plat::GetEngine().ScreenHeight(), board, s, authority_);
  if (outcome.why.empty() || !graphics_) return;
  // Another player's turn is named as such, even for this player's own pieces.
  const int32_t turn = s.turn();
  graphics_->AddMessaggio(turn == SettingsOnline.myTurn
                              ? outcome.why
                              : std::string("It is ") + PlayerName(turn) + "'s turn");
}

GraphicsPlayOnline& AddPlayOnlineComponents(plat::Screen& screen) {
  ManagerPlayOnline& manager = screen.Add<ManagerPlayOnline>();
  GraphicsPlayOnline& graphics = screen.Add<GraphicsPlayOnline>();
  manager.ShowDatagramsOn(&graphics);
  // The drawing keeps a pointer to a member of the manager, so it must not use it once the manager
  // is destroyed.
  graphics.ShowEndingsOf(&manager.Authority());
  return graphics;
}
