#pragma once
// The start screen "Menu": the main panel and its sub-panels (local match
// set-up, the two formation steps, the skin chooser, the replay list and the
// online panels), switched in pairs by the button handlers.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gamestate/replay.h"
#include "match/manager_play_offline.h"
#include "menu/auto_expand_grid_layout_group.h"
#include "menu/menu_logic.h"
#include "menu/sound_panel.h"
#include "online/sign_in.h"
#include "platform/engine.h"

// Its online sign-in (OnlineSignIn) is the online room's.
class MenuBase : public OnlineSignIn {
 public:
  ~MenuBase() override;
  // Panels and controls of the layout.
  plat::Control* Menu = nullptr;
  plat::Control* MenuOffline = nullptr;
  plat::Control* WhiteTrainingOffline = nullptr;
  plat::Control* BlackTrainingOffline = nullptr;
  plat::Control* ConfigurationObject = nullptr;
  plat::Control* ReplayObject = nullptr;
  plat::Control* MenuOnlineObject = nullptr;
  plat::Control* SignInOnlineObject = nullptr;
  plat::Control* PanelReplay = nullptr;
  plat::Control* MinutesOffline = nullptr;
  plat::Control* SecondsOffline = nullptr;

  void Bind(plat::Binder& binder) override;
  void Start() override;
  void Update() override;
  void OnGUI() override;

  void OnButtonOfflineClick();
  void OnButtonOnlineClick();
  void OnButtonReplayClick();
  void OnButtonConfigurationClick();
  void OnButtonTutorialClick();
  void OnButtonContinueOfflineClick();
  void OnButtonBackOffline();
  // A seat of the set-up panel, by turn 0..3: Person, then Computer 1..8, then Person again.
  void OnButtonSeatOffline(int turn);
  // A time-control preset of the set-up panel (menu::kClockPresets) fills both fields.
  void OnButtonPresetOffline(int preset);
  void OnButtonContinueWhiteTraining();
  void OnButtonBackWhiteTraining();
  void OnButtonBackBlackTraining();
  void OnButtonContinueBlackTraining();
  void OnButtonContinueConfiguration();
  void OnButtonBackConfiguration();
  void OnButtonBackReplay();
  // Between the online enter and sign-in panels; their attempts are OnlineSignIn's.
  void OnButtonBackOnlineMenu();
  void OnButtonSignInOnlineMenu();
  void OnButtonBackSignInMenu();

  // The replay list.
  void DisegnarePanelReplay();
  void OnButtonUpReplayClick();
  void OnButtonDownReplayClick();
  void OnButtonReplayReplayClick(int codice);
  void OnButtonReplayDeleteClick(int codice);
  // The bar's Undo: the last deleted replay goes back to its place.
  void OnButtonUndoDeleteReplay();
  // How long the bar offers it.
  static constexpr double kUndoSeconds = 5.0;

  // Read by tests.
  const menu::FormationSlots& FormazioneBianchi() const { return formazioneBianchi; }
  const menu::FormationSlots& FormazioneNeri() const { return formazioneNeri; }
  int PaginaReplay() const { return paginaReplay; }
  int ScacchieraSelezionata() const { return scacchieraSelezionata; }
  int PezziSelezionati() const { return pezziSelezionati; }
  const std::vector<plat::Control*>& ContentScrollViewObject() const {
    return contentScrollViewObject;
  }
  bool UndoOffered() const { return deleted_.has_value(); }
  // The match the set-up panels are preparing: clocks from the first panel,
  // formations from the editor when the last step is confirmed.
  const PlayOfflineStart& PendingMatch() const { return pendingMatch; }

 private:
  // The back key: what the shown panel's back button does; quits on the main panel.
  void Back();
  void ShowClockSetup();
  void ShowSeats();
  void OfferUndo(bool offered);
  void DrawFormationEditor(menu::FormationSlots& slots, bool white);
  void DrawSkinChooser();
  void ShowReplayMessages();
  void RemoveReplayRows();
  // The skin a number names, or skin 0 when it has no images.
  static std::string DrawnBoardSkin(int number);
  static std::string DrawnPieceSkin(const std::string& number);

  bool sceltaFormazioneBianco = false;
  bool sceltaFormazioneNero = false;
  bool configuration = false;
  menu::FormationSlots formazioneBianchi = menu::DefaultFormation();
  menu::FormationSlots formazioneNeri = menu::DefaultFormation();
  int paginaReplay = 0;
  std::vector<plat::Control*> contentScrollViewObject;
  int scacchieraSelezionata = 0;
  int pezziSelezionati = 0;

  AutoExpandGridLayoutGroup panelReplayLayout;
  plat::Control* replayNotice = nullptr;
  plat::Control* noReplays = nullptr;
  plat::Control* pageReplay = nullptr;
  plat::Control* replayDeleted = nullptr;  // the undo bar
  plat::Control* upReplay = nullptr;
  plat::Control* downReplay = nullptr;
  plat::Control* minutesNote = nullptr;
  plat::Control* secondsNote = nullptr;
  plat::Control* summaryOffline = nullptr;
  plat::Control* footerMenu = nullptr;
  std::array<plat::Control*, 4> seatButtons{};
  std::array<plat::Control*, menu::kClockPresets.size()> presetButtons{};
  std::string replayMessage;  // a failed rewrite's notice, shown in the list
  // Cleared when the menu goes, so a late result finds it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void SaveListInBackground(const char* ifFailed);
  struct DeletedReplay {
    Replay replay;
    int index = 0;
    double until = 0;  // when the bar goes, in the input's time since start
  };
  std::optional<DeletedReplay> deleted_;
  PlayOfflineStart pendingMatch;
  SoundPanel sound_;
};
