#pragma once
// Driver of the local match screen "PlayOffline": sets the match up from the
// formations and the history, turns presses on the board into selections and
// moves, runs the army clocks, and offers undo and save-and-leave.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "match/computer_seats_authority.h"
#include "match/match_sounds.h"
#include "platform/engine.h"
#include "rules/partita.h"

// The start arguments of "PlayOffline": the match to build, and its starting
// time as the replay will store it ("0" when no clock record is kept).
struct PlayOfflineStart {
  MatchStart match;
  std::string timeStart = "0";
  // Who plays each turn; all Person is the plain local match.
  SeatTable seats{};
};

class ManagerPlayOffline : public plat::Component {
 public:
  ManagerPlayOffline();
  ~ManagerPlayOffline() override;

  // Each army's starting time in milliseconds as decimal digits, or "0" when
  // the match keeps no clock record; no value counts as "0". Copied into the
  // saved replay; set from the screen's start arguments.
  static inline std::optional<std::string> timeStart;

  void Bind(plat::Binder& binder) override;
  void Start() override;
  void Update() override;
  // The window is closing: the match is saved as the exit button saves it.
  // When that fails the failed-save dialog opens and the program stays open:
  // Retry saves and closes, Leave without saving (asked once more) closes,
  // the back key calls the close off.
  void OnApplicationQuit() override;

  void ButtonBackOnClick();
  void ButtonExitOnClick();
  // The leave dialog that the back key opens: Leave saves and leaves as
  // exit does, Stay closes it.
  void ButtonLeaveOnClick();
  void ButtonStayOnClick();
  // The dialog a failed save at exit opens: Retry saves again; Leave without
  // saving asks once more, then leaves; the back key goes back to the match.
  void ButtonRetrySaveOnClick();
  void ButtonLeaveUnsavedOnClick();
  bool SaveFailedOpen() const { return saveFailed_; }

  // Ending by agreement. Resign asks the army the people act for (the army
  // to move, see ComputerSeatsAuthority::ActingArmy) to confirm; the other
  // army then wins. Offer draw asks the other army: people answer in the
  // dialog on this device, a computer army at once. Undo cannot take either
  // ending back, as it cannot a fallen flag.
  void ButtonResignOnClick();
  void ButtonResignConfirmOnClick();
  void ButtonResignCancelOnClick();
  void ButtonDrawOnClick();
  void ButtonDrawAcceptOnClick();
  void ButtonDrawDeclineOnClick();
  bool ResignDialogOpen() const { return agreement_ == Agreement::Resign; }
  bool DrawDialogOpen() const { return agreement_ == Agreement::Draw; }

  // The short message shown on the screen, empty when none.
  const std::string& Message() const { return message_; }
  bool LeaveDialogOpen() const { return leaveDialogOpen_; }

 private:
  enum class Agreement { None, Resign, Draw };
  // Opens the resign or draw dialog for the army, or closes both.
  void SetAgreement(Agreement open, Army army = Army::White);
  // Undo, exit, resign and draw take presses only when nothing covers them.
  void UpdateButtons();
  bool DialogOpen() const {
    return leaveDialogOpen_ || saveFailed_ || agreement_ != Agreement::None;
  }
  void HandleBoardPress();
  void OnBackKey();
  void SetLeaveDialog(bool open);
  // Opens the failed-save dialog with the reason, or closes it.
  void SetSaveFailed(std::optional<std::string> reason);
  void ShowMessage(std::string text, float seconds);
  void ReportBuild(const BuildReport& report);
  // Appends the match to the replay file off the frame loop, once per match;
  // `then` hears, on the frame loop, nothing or the message for the player.
  void SaveMatch(std::function<void(std::optional<std::string> failed)> then);
  // The save of a window close: the program ends once it is written; a
  // failure opens the failed-save dialog, which holds the close.
  void SaveAndClose();

  plat::Control* messageLabel_ = nullptr;
  plat::Control* leaveDialog_ = nullptr;
  plat::Control* backButton_ = nullptr;
  plat::Control* exitButton_ = nullptr;
  plat::Control* resignButton_ = nullptr;
  plat::Control* drawButton_ = nullptr;
  plat::Control* resignDialog_ = nullptr;
  plat::Control* resignDialogText_ = nullptr;
  plat::Control* drawDialog_ = nullptr;
  plat::Control* drawDialogText_ = nullptr;
  Agreement agreement_ = Agreement::None;
  Army agreementArmy_ = Army::White;  // who resigns, or who offered the draw
  std::string message_;
  float messageSecondsLeft_ = 0;  // below zero: until the board is pressed or a move undone
  bool leaveDialogOpen_ = false;
  bool saved_ = false;
  bool saving_ = false;  // an append is under way
  bool saveFailed_ = false;
  bool leaveUnsavedAsked_ = false;
  bool closing_ = false;  // the window's close waits for this match's save
  bool givenUp_ = false;  // the player chose to close without saving
  plat::Control* saveFailedDialog_ = nullptr;
  plat::Control* saveFailedText_ = nullptr;
  plat::Storage* storage_ = nullptr;  // where the dialog holds a window close
  // Cleared when the component goes, so a late result finds it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  ComputerSeatsAuthority authority_;
  MatchSounds sounds_;

 public:
  ComputerSeatsAuthority& Authority() { return authority_; }
};

// The components of the local match screen "PlayOffline": its driver (handed
// back), its drawing and its move list.
ManagerPlayOffline& AddPlayOfflineComponents(plat::Screen& screen);
