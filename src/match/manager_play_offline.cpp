#include "match/manager_play_offline.h"

#include <optional>

#include "gamestate/replay_file.h"
#include "gamestate/replay_result.h"
#include "gamestate/settings.h"
#include "match/board_view.h"
#include "match/graphics_play_offline.h"
#include "match/move_list_view.h"
#include "match/shared_play_offline.h"
#include "platform/log.h"
#include "platform/storage.h"

namespace {
constexpr float kNoticeSeconds = 6.0f;
constexpr float kRefusalSeconds = 3.0f;
constexpr const char* kChooseFirst = "Choose the piece for the pawn first.";

Army Other(Army a) { return a == Army::White ? Army::Black : Army::White; }

}  // namespace

void ManagerPlayOffline::Bind(plat::Binder& binder) {
  binder.Handler("ButtonBackOnClick", [this] { ButtonBackOnClick(); });
  binder.Handler("ButtonExitOnClick", [this] { ButtonExitOnClick(); });
  binder.Handler("ButtonLeaveOnClick", [this] { ButtonLeaveOnClick(); });
  binder.Handler("ButtonStayOnClick", [this] { ButtonStayOnClick(); });
  binder.Element("Message", messageLabel_);
  binder.Element("LeaveDialog", leaveDialog_);
  binder.Element("SaveFailedDialog", saveFailedDialog_);
  binder.Element("SaveFailedText", saveFailedText_);
  binder.Handler("ButtonRetrySaveOnClick", [this] { ButtonRetrySaveOnClick(); });
  binder.Handler("ButtonLeaveUnsavedOnClick", [this] { ButtonLeaveUnsavedOnClick(); });
  binder.Element("ButtonBack", backButton_);
  binder.Element("ButtonExit", exitButton_);
  binder.Handler("ButtonResignOnClick", [this] { ButtonResignOnClick(); });
  binder.Handler("ButtonResignConfirmOnClick", [this] { ButtonResignConfirmOnClick(); });
  binder.Handler("ButtonResignCancelOnClick", [this] { ButtonResignCancelOnClick(); });
  binder.Handler("ButtonDrawOnClick", [this] { ButtonDrawOnClick(); });
  binder.Handler("ButtonDrawAcceptOnClick", [this] { ButtonDrawAcceptOnClick(); });
  binder.Handler("ButtonDrawDeclineOnClick", [this] { ButtonDrawDeclineOnClick(); });
  binder.Element("ButtonResign", resignButton_);
  binder.Element("ButtonDraw", drawButton_);
  binder.Element("ResignDialog", resignDialog_);
  binder.Element("ResignDialogText", resignDialogText_);
  binder.Element("DrawDialog", drawDialog_);
  binder.Element("DrawDialogText", drawDialogText_);
}

ManagerPlayOffline::ManagerPlayOffline() : authority_(SharedPlayOffline) {
  SharedPlayOffline.authority = &authority_;
}

ManagerPlayOffline::~ManagerPlayOffline() {
  *alive_ = false;
  // The dialog goes with the screen, and so does its hold on a window close.
  if (saveFailed_ && storage_) storage_->SetUnsavedWork(false);
  if (SharedPlayOffline.authority == &authority_) SharedPlayOffline.authority = nullptr;
}

void ManagerPlayOffline::Start() {
  plat::GetEngine().KeepDisplayAwake();
  // Loaded without arguments (a test, a bare --screen): a new match without clocks.
  const PlayOfflineStart* given = plat::GetEngine().ScreenArgumentsAs<PlayOfflineStart>();
  const PlayOfflineStart start = given ? *given : PlayOfflineStart{};
  timeStart = start.timeStart;
  BuildReport report;
  SharedPlayOffline.Begin(Partita::Build(start.match, &report));
  authority_.SetSeats(start.seats);
  ReportBuild(report);
  if (message_.empty() && messageLabel_) messageLabel_->SetActive(false);
  SetLeaveDialog(false);
  SetSaveFailed(std::nullopt);
  SetAgreement(Agreement::None);
}

void ManagerPlayOffline::ReportBuild(const BuildReport& report) {
  if (!report.damaged) return;
  // The player needs to know what happened, not the character at fault.
  plat::DebugLog("Move history could not be rebuilt: " + report.reason);
  std::string text;
  if (report.keptMoves == 0)
    text = "Damaged move history: the match starts from the beginning.";
  else
    text = "Damaged move history: the match goes on after move " +
           std::to_string(report.keptMoves) + ".";
  ShowMessage(std::move(text), kNoticeSeconds);
}

void ManagerPlayOffline::ShowMessage(std::string text, float seconds) {
  message_ = std::move(text);
  messageSecondsLeft_ = seconds;
  if (messageLabel_) {
    messageLabel_->text = message_;
    messageLabel_->SetActive(!message_.empty());
  }
}

void ManagerPlayOffline::Update() {
  const plat::Input& input = plat::GetInput();
  if (input.BackKeyDown()) OnBackKey();
  // Ctrl+Z is the Undo button, whenever that can be pressed.
  if (input.KeyPressed(plat::Key::Z, plat::kCtrl) && backButton_ && backButton_->interactable &&
      backButton_->ActiveInHierarchy())
    ButtonBackOnClick();
  HandleBoardPress();
  authority_.Update(input.FrameDuration());
  sounds_.Observe(authority_.Match());
  // A flag that falls or a mate while a dialog asks ends the question too.
  if (agreement_ != Agreement::None && SharedPlayOffline.partita.Over())
    SetAgreement(Agreement::None);
  UpdateButtons();
  if (messageSecondsLeft_ > 0) {
    messageSecondsLeft_ -= input.FrameDuration();
    if (messageSecondsLeft_ <= 0) ShowMessage("", 0);
  }
}

void ManagerPlayOffline::HandleBoardPress() {
  const plat::Input& input = plat::GetInput();
  SharedPlayOfflineState& s = SharedPlayOffline;
  if (leaveDialogOpen_ || agreement_ != Agreement::None) {
    s.pointer.Drop();
    return;
  }
  if (input.KeyPressed(plat::Key::F))
    ShowMessage(TurnBoardOver(plat::GetPrefs(), s.turn()), kRefusalSeconds);
  const BoardPlay::Outcome outcome =
      s.pointer.Update(input, plat::GetEngine().ScreenHeight(), s.vista, s, authority_);
  if (!outcome.why.empty())
    ShowMessage(outcome.why, kRefusalSeconds);
  else if (outcome.taken && messageSecondsLeft_ < 0)
    ShowMessage("", 0);
}

void ManagerPlayOffline::OnBackKey() {
  // The back key closes the failed-save dialog: back to the match, nothing
  // lost; a window close that opened it is called off.
  if (saveFailed_) {
    closing_ = false;
    SetSaveFailed(std::nullopt);
    return;
  }
  if (leaveDialogOpen_) {
    ButtonStayOnClick();
    return;
  }
  // The back key answers no: the match goes on.
  if (agreement_ == Agreement::Resign) return ButtonResignCancelOnClick();
  if (agreement_ == Agreement::Draw) return ButtonDrawDeclineOnClick();
  // Leaving now could only store the pawn unpromoted; the chooser is waiting.
  if (SharedPlayOffline.selezionePromozionePedoni()) {
    ShowMessage(kChooseFirst, kRefusalSeconds);
    return;
  }
  SetLeaveDialog(true);
}

void ManagerPlayOffline::SetLeaveDialog(bool open) {
  leaveDialogOpen_ = open;
  if (leaveDialog_) leaveDialog_->SetActive(open);
  UpdateButtons();
}

void ManagerPlayOffline::UpdateButtons() {
  // A dialog covers the screen; the buttons under it wait until it closes.
  const bool free = !DialogOpen();
  for (plat::Control* button : {backButton_, exitButton_})
    if (button) button->interactable = free;
  const bool agreeable = free && authority_.ActingArmy().has_value();
  for (plat::Control* button : {resignButton_, drawButton_})
    if (button) button->interactable = agreeable;
}

void ManagerPlayOffline::SetAgreement(Agreement open, Army army) {
  agreement_ = open;
  agreementArmy_ = army;
  if (resignDialog_) resignDialog_->SetActive(open == Agreement::Resign);
  if (drawDialog_) drawDialog_->SetActive(open == Agreement::Draw);
  const std::string who = ArmyName(army), other = ArmyName(Other(army));
  if (open == Agreement::Resign && resignDialogText_)
    resignDialogText_->text = who + " resigns? " + other + " wins the match.";
  if (open == Agreement::Draw && drawDialogText_)
    drawDialogText_->text = who + " offers a draw. " + other + ", do you accept?";
  UpdateButtons();
}

void ManagerPlayOffline::ButtonResignOnClick() {
  if (DialogOpen()) return;
  if (SharedPlayOffline.selezionePromozionePedoni())
    return ShowMessage(kChooseFirst, kRefusalSeconds);
  const std::optional<Army> army = authority_.ActingArmy();
  if (!army) return;
  SetAgreement(Agreement::Resign, *army);
}

void ManagerPlayOffline::ButtonResignConfirmOnClick() {
  if (agreement_ != Agreement::Resign) return;
  const Army army = agreementArmy_;
  SetAgreement(Agreement::None);
  if (!authority_.Resign(army)) ShowMessage("The match is already over.", kRefusalSeconds);
}

void ManagerPlayOffline::ButtonResignCancelOnClick() {
  if (agreement_ == Agreement::Resign) SetAgreement(Agreement::None);
}

void ManagerPlayOffline::ButtonDrawOnClick() {
  if (DialogOpen()) return;
  if (SharedPlayOffline.selezionePromozionePedoni())
    return ShowMessage(kChooseFirst, kRefusalSeconds);
  const std::optional<Army> army = authority_.ActingArmy();
  if (!army) return;
  const Army asked = Other(*army);
  if (authority_.ArmyHasPerson(asked)) return SetAgreement(Agreement::Draw, *army);
  // A computer army answers at once.
  if (authority_.ComputerAcceptsDraw(asked)) {
    (void)authority_.AgreeDraw();
    return;
  }
  ShowMessage(std::string(ArmyName(asked)) + " declines the draw: play on.", kRefusalSeconds);
}

void ManagerPlayOffline::ButtonDrawAcceptOnClick() {
  if (agreement_ != Agreement::Draw) return;
  SetAgreement(Agreement::None);
  if (!authority_.AgreeDraw()) ShowMessage("The match is already over.", kRefusalSeconds);
}

void ManagerPlayOffline::ButtonDrawDeclineOnClick() {
  if (agreement_ != Agreement::Draw) return;
  const Army asked = Other(agreementArmy_);
  SetAgreement(Agreement::None);
  ShowMessage(std::string(ArmyName(asked)) + " declines the draw: play on.", kRefusalSeconds);
}

void ManagerPlayOffline::SetSaveFailed(std::optional<std::string> reason) {
  saveFailed_ = reason.has_value();
  leaveUnsavedAsked_ = false;
  // While the player has not answered, closing the window keeps the program open.
  storage_ = &plat::GetStorage();
  storage_->SetUnsavedWork(saveFailed_);
  if (saveFailedText_ && reason)
    saveFailedText_->text = *reason + "\nRetry, or leave without saving?";
  if (saveFailedDialog_) saveFailedDialog_->SetActive(saveFailed_);
  UpdateButtons();
}

void ManagerPlayOffline::ButtonRetrySaveOnClick() {
  if (!saveFailed_) return;
  SetSaveFailed(std::nullopt);
  if (closing_)
    SaveAndClose();
  else
    ButtonExitOnClick();
}

void ManagerPlayOffline::ButtonLeaveUnsavedOnClick() {
  if (!saveFailed_) return;
  // Asked once more: the match is lost for good when this is confirmed.
  if (!leaveUnsavedAsked_) {
    leaveUnsavedAsked_ = true;
    if (saveFailedText_)
      saveFailedText_->text =
          std::string("Leave without saving? This match will not be kept.\nPress again to ") +
          (closing_ ? "close." : "leave.");
    return;
  }
  const bool closing = closing_;
  SetSaveFailed(std::nullopt);
  if (closing) {
    // The window's close goes through now, and the end saves nothing.
    givenUp_ = true;
    plat::GetEngine().Quit();
    return;
  }
  plat::GetEngine().LoadScreen("Menu");
}

void ManagerPlayOffline::ButtonLeaveOnClick() {
  SetLeaveDialog(false);
  ButtonExitOnClick();
}

void ManagerPlayOffline::ButtonStayOnClick() { SetLeaveDialog(false); }

void ManagerPlayOffline::ButtonBackOnClick() {
  if (leaveDialogOpen_ || agreement_ != Agreement::None) return;
  const SharedPlayOfflineState& s = SharedPlayOffline;
  // A refused undo says why instead of doing nothing.
  const char* refusal = nullptr;
  if (s.selezionePromozionePedoni())
    refusal = kChooseFirst;
  else if (s.FinePartita())
    refusal = "Time ran out: the result stands.";
  else if (s.partita.HowEnded() == Ending::Resigned || s.partita.HowEnded() == Ending::DrawAgreed)
    refusal = "The match was ended by agreement: the result stands.";
  else if (s.CronologiaMovimenti().empty())
    refusal = "No move to take back.";
  if (refusal) {
    ShowMessage(refusal, kRefusalSeconds);
    return;
  }
  if (authority_.TakeBackRequested() && messageSecondsLeft_ < 0) ShowMessage("", 0);
}

void ManagerPlayOffline::ButtonExitOnClick() {
  if (leaveDialogOpen_ || saving_ || saveFailed_ || agreement_ != Agreement::None) return;
  // No computer move may land after the match is saved.
  authority_.Cancel();
  // Saving now would store a pawn that stays unpromoted on the last rank for
  // good; the chooser on screen is waiting for the piece.
  if (SharedPlayOffline.selezionePromozionePedoni()) {
    ShowMessage(kChooseFirst, kRefusalSeconds);
    return;
  }
  // The frames go on while the line is written; the menu comes with the result.
  SaveMatch([this, alive = alive_](std::optional<std::string> failed) {
    if (!*alive) return;
    if (failed) {
      // Retry, leave without saving, or (the back key) play on.
      SetSaveFailed(std::move(*failed));
      return;
    }
    plat::GetEngine().LoadScreen("Menu");
  });
}

void ManagerPlayOffline::OnApplicationQuit() {
  if (givenUp_) return;
  // Closing the window must not lose the match. A promotion still open is
  // saved as the history stands: a match left during the choice, which the
  // replay viewer and a continuation both read. The loop waits for the write
  // and then hears the result: a failure opens the failed-save dialog and
  // keeps the program open until the player answers it. A close while that
  // dialog is open tries the save once more.
  closing_ = true;
  if (saveFailed_) SetSaveFailed(std::nullopt);
  SaveAndClose();
}

void ManagerPlayOffline::SaveAndClose() {
  // No computer move may land after the match is saved.
  authority_.Cancel();
  SaveMatch([this, alive = alive_](std::optional<std::string> failed) {
    if (failed) plat::DebugLog("On closing: " + *failed);
    if (!*alive) return;
    if (failed) {
      SetSaveFailed(std::move(*failed));
      return;
    }
    // Saved: the close goes through (a retry's, or the loop's own).
    plat::GetEngine().Quit();
  });
}

void ManagerPlayOffline::SaveMatch(std::function<void(std::optional<std::string>)> then) {
  const SharedPlayOfflineState& s = SharedPlayOffline;
  if (saving_) return;
  if (saved_ || s.CronologiaMovimenti().empty()) return then(std::nullopt);
  // The name counts the file's replays.
  if (std::optional<std::string> unread = gamestate::ReadReplaysBeforeAdding())
    return then(std::move(unread));
  const plat::LocalDate today = plat::GetStorage().Today();
  Replay replay;
  replay.nome = "Match" + std::to_string(Settings.replays.size() + 1);
  replay.data = Date{today.day, today.month, today.year};
  replay.formazioneBianchi = s.formazioneBianchi();
  replay.formazioneNeri = s.formazioneNeri();
  replay.cronologiaMovimenti = s.CronologiaMovimenti();
  replay.timeStart = timeStart.value_or("0");
  replay.timeAddedInATurn = std::to_string(s.TimeAddedInATurn());
  replay.cronologiaTempi = s.cronologiaTempi();
  replay.ending = StoredEndingOf(s.partita);
  // The list has it at once; appended, not rewritten, so the cost does not
  // grow with the list, and off the frame loop.
  saving_ = true;
  gamestate::AddReplayInBackground(
      std::move(replay),
      [this, alive = alive_, then = std::move(then)](std::optional<std::string> error) {
        if (*alive) {
          saving_ = false;
          saved_ = !error;
        }
        then(std::move(error));
      });
}

ManagerPlayOffline& AddPlayOfflineComponents(plat::Screen& screen) {
  ManagerPlayOffline& manager = screen.Add<ManagerPlayOffline>();
  screen.Add<GraphicsPlayOffline>();
  screen.Add<MatchMoveList>();
  return manager;
}
