/*
 * Runs the start screen by hiding one panel and showing the next from button handlers. Bind
 * connects the layout's names to members and handlers, Start restores the remembered choices, and
 * Update handles the back key, the clock notes and the end of the undo offer. OnGUI draws the
 * formation editors and the skin chooser while their flags are set. A local match is gathered step
 * by step in pendingMatch and handed to the next screen at the last step. The replay list is drawn
 * page by page from Settings.replays, redrawn after a deletion or undo, and written to file in the
 * background.
 */
#include "menu/menu_base.h"

#include <algorithm>
#include <cmath>

#include "ads/pubblicita.h"
#include "gamestate/replay_file.h"
#include "gamestate/replay_result.h"
#include "gamestate/replay_store.h"
#include "gamestate/settings.h"
#include "match/board_drawing.h"
#include "match/manager_play_offline.h"
#include "replay/manager_replay.h"

namespace {

// These strings are the keys of the stored preferences, so changing one leaves the value saved
// under the old key unread.
constexpr const char* kPrefBoard = "Scacchiera Preferita";
constexpr const char* kPrefPieces = "Pezzi Preferiti";
constexpr const char* kPrefTutorial = "Tutorial";
// The last set-up the player went on with: clocks, and each side's formation.
constexpr const char* kPrefMinutes = "Minuti Offline";
constexpr const char* kPrefSeconds = "Secondi Offline";
constexpr const char* kPrefWhiteFormation = "Formazione Bianchi";
constexpr const char* kPrefBlackFormation = "Formazione Neri";

// The preset matching the fields stands out from the others.
constexpr plat::Color kPresetFace{38, 46, 68, 255};
constexpr plat::Color kPresetChosenFace{64, 104, 176, 255};

// ShowReplayMessages picks between these two: the first when there are no replays at all, the
// second when replays exist but the page has no rows.
constexpr const char* kNoReplaysText =
    "No saved matches yet.\nEvery local match you leave after a move is saved here.";
constexpr const char* kEmptyPageText =
    "Nothing left on this page.\nPress Previous to see your other matches.";
// This text and the next are passed as bare pointers to a callback that may run much later, so
// they have to be literals or otherwise outlive the save.
constexpr const char* kDeleteNotSaved =
    "The replay file could not be written; the deleted match will be back next time.";
constexpr const char* kUndoNotSaved =
    "The match is back in the list, but the replay file could not be written: it may be missing "
    "next time.";

// Each half works alone: with one panel missing, the other is still hidden or shown.
void Switch(plat::Control* hide, plat::Control* show) {
  if (hide) hide->SetActive(false);
  if (show) show->SetActive(true);
}

// Skin numbers are held as decimal text; anything else reads as skin 0, and a
// number beyond the installed skins as the nearest installed one.
int SkinNumber(const std::string& text, int32_t max) {
  return ClampSkin(menu::ReadIntegerField(text).value_or(0), max);
}

// The editors' rows and frames: dark tiles, the press area a faint veil on top.
plat::GuiSkin EditorSkin() {
  plat::GuiSkin skin;
  skin.boxColor = {34, 42, 64, 255};
  skin.buttonColor = {255, 255, 255, 14};
  skin.buttonHoverColor = {255, 255, 255, 40};
  return skin;
}

// "Board 2 of 3"; counted in a wide type so no number can overflow.
std::string SkinCaption(const char* what, int number, int max) {
  // max is the highest skin number, not how many there are, so both figures get one added: number
  // 1 with max 2 reads "2 of 3".
  const long long shown = static_cast<long long>(ClampSkin(number, max)) + 1;
  return std::string(what) + " " + std::to_string(shown) + " of " +
         std::to_string(static_cast<long long>(max) + 1);
}

}  // namespace

// The handlers capture this, so they may be called only while the menu exists.
void MenuBase::Bind(plat::Binder& b) {
  b.Element("Menu", Menu);
  b.Element("MenuOffline", MenuOffline);
  b.Element("WhiteTrainingOffline", WhiteTrainingOffline);
  b.Element("BlackTrainingOffline", BlackTrainingOffline);
  b.Element("ConfigurationObject", ConfigurationObject);
  b.Element("ReplayObject", ReplayObject);
  b.Element("MenuOnlineObject", MenuOnlineObject);
  b.Element("SignInOnlineObject", SignInOnlineObject);
  b.Element("PanelReplay", PanelReplay);
  b.Element("MinutesOffline", MinutesOffline);
  b.Element("SecondsOffline", SecondsOffline);
  b.Element("ReplayNotice", replayNotice);
  b.Element("NoReplays", noReplays);
  b.Element("PageReplay", pageReplay);
  b.Element("ReplayDeleted", replayDeleted);
  b.Element("ButtonUpReplay", upReplay);
  b.Element("ButtonDownReplay", downReplay);
  b.Element("MinutesOfflineNote", minutesNote);
  b.Element("SecondsOfflineNote", secondsNote);
  b.Element("SummaryOffline", summaryOffline);
  b.Element("FooterMenu", footerMenu);
  static constexpr const char* kSeatButtons[4] = {"ButtonSeatOffline0", "ButtonSeatOffline1",
                                                  "ButtonSeatOffline2", "ButtonSeatOffline3"};
  static constexpr const char* kSeatHandlers[4] = {"OnButtonSeatOffline0", "OnButtonSeatOffline1",
                                                   "OnButtonSeatOffline2", "OnButtonSeatOffline3"};
  // Each lambda takes i by value and so keeps its own seat number after the loop has moved on.
  for (int i = 0; i < 4; ++i) {
    b.Element(kSeatButtons[i], seatButtons[static_cast<std::size_t>(i)]);
    b.Handler(kSeatHandlers[i], [this, i] { OnButtonSeatOffline(i); });
  }
  // The array has the size of menu::kClockPresets, so a preset added there makes this loop ask for
  // one more numbered button and handler in the layout.
  for (int i = 0; i < static_cast<int>(presetButtons.size()); ++i) {
    b.Element("ButtonPresetOffline" + std::to_string(i),
              presetButtons[static_cast<std::size_t>(i)]);
    b.Handler("OnButtonPresetOffline" + std::to_string(i), [this, i] { OnButtonPresetOffline(i); });
  }

  b.Handler("OnButtonOfflineClick", [this] { OnButtonOfflineClick(); });
  b.Handler("OnButtonOnlineClick", [this] { OnButtonOnlineClick(); });
  b.Handler("OnButtonReplayClick", [this] { OnButtonReplayClick(); });
  b.Handler("OnButtonConfigurationClick", [this] { OnButtonConfigurationClick(); });
  b.Handler("OnButtonTutorialClick", [this] { OnButtonTutorialClick(); });
  b.Handler("OnButtonContinueOfflineClick", [this] { OnButtonContinueOfflineClick(); });
  b.Handler("OnButtonBackOffline", [this] { OnButtonBackOffline(); });
  b.Handler("OnButtonContinueWhiteTraining", [this] { OnButtonContinueWhiteTraining(); });
  b.Handler("OnButtonBackWhiteTraining", [this] { OnButtonBackWhiteTraining(); });
  b.Handler("OnButtonBackBlackTraining", [this] { OnButtonBackBlackTraining(); });
  b.Handler("OnButtonContinueBlackTraining", [this] { OnButtonContinueBlackTraining(); });
  b.Handler("OnButtonContinueConfiguration", [this] { OnButtonContinueConfiguration(); });
  b.Handler("OnButtonBackConfiguration", [this] { OnButtonBackConfiguration(); });
  b.Handler("OnButtonBackReplay", [this] { OnButtonBackReplay(); });
  b.Handler("OnButtonUpReplayClick", [this] { OnButtonUpReplayClick(); });
  b.Handler("OnButtonDownReplayClick", [this] { OnButtonDownReplayClick(); });
  b.Handler("OnButtonBackOnlineMenu", [this] { OnButtonBackOnlineMenu(); });
  b.Handler("OnButtonSignInOnlineMenu", [this] { OnButtonSignInOnlineMenu(); });
  b.Handler("OnButtonBackSignInMenu", [this] { OnButtonBackSignInMenu(); });
  BindOnline(b);
  b.Handler("OnButtonUndoDeleteReplay", [this] { OnButtonUndoDeleteReplay(); });
  sound_.Bind(b);
}

void MenuBase::Start() {
  plat::GetEngine().SetWindowSize(540, 960);

  // Where no skin key is stored, the value already in Settings stands.
  plat::Prefs& prefs = plat::GetPrefs();
  // Clamped as read, so the match and the viewer draw an installed skin too.
  if (prefs.HasKey(kPrefBoard))
    Settings.scacchiera =
        std::to_string(ClampSkin(prefs.GetInt(kPrefBoard, 0), Settings.scacchieraMax));
  if (prefs.HasKey(kPrefPieces))
    Settings.pezzi = std::to_string(ClampSkin(prefs.GetInt(kPrefPieces, 0), Settings.pezziMax));

  // With both flags down OnGUI draws no editor until the player reaches a formation step.
  sceltaFormazioneBianco = false;
  sceltaFormazioneNero = false;
  // The last set-up again; a value edited out of range gives the default.
  formazioneBianchi = menu::FormationOfRows(prefs.GetInt(kPrefWhiteFormation, 0));
  formazioneNeri = menu::FormationOfRows(prefs.GetInt(kPrefBlackFormation, 0));
  // Without a remembered clock the fields keep the text they already have. Testing the minutes key
  // is enough because OnButtonContinueOfflineClick writes both keys together.
  if (prefs.HasKey(kPrefMinutes) && MinutesOffline && SecondsOffline) {
    const menu::ClockFields fields =
        menu::FieldsOfRemembered(prefs.GetInt(kPrefMinutes, 0), prefs.GetInt(kPrefSeconds, 0));
    MinutesOffline->text = fields.minutes;
    SecondsOffline->text = fields.seconds;
  }

  ReadReplaysForMenu();
  contentScrollViewObject.clear();
  // The container has to be set before the end of Start, where coming back from the viewer draws
  // the list at once.
  panelReplayLayout.container = PanelReplay;

  // A damaged prefs file is told once, on the first main panel the player sees.
  if (std::string notice = prefs.TakeNotice(); !notice.empty())
    Settings.prefsNotice = std::move(notice);
  // The flag is stored before the screen changes, so the next Start goes on to the menu instead of
  // the tutorial. On this path a prefs notice is not shown but stays in Settings for a later
  // Start.
  if (prefs.GetInt(kPrefTutorial, 0) == 0) {
    prefs.SetInt(kPrefTutorial, 1);
    plat::GetEngine().LoadScreen("Tutorial");
  } else if (!Settings.prefsNotice.empty() && footerMenu) {
    // The exchange empties the stored notice as it is shown, so it does not appear again the next
    // time the menu starts.
    footerMenu->text = std::exchange(Settings.prefsNotice, {});
  }
  // Back from the viewer: the list as it was left, on the viewed replay's page.
  if (const BackFromReplay* back = plat::GetEngine().ScreenArgumentsAs<BackFromReplay>();
      back && ReplayObject && back->indiceReplay >= 0) {
    // Integer division gives the page: index 0 lies on page 0 and index kRowsPerPage opens page 1.
    // It has to be set before the click handler below, which draws that page.
    paginaReplay = back->indiceReplay / menu::kRowsPerPage;
    OnButtonReplayClick();
  }
}

void MenuBase::Update() {
  const plat::Input& input = plat::GetInput();
  if (input.BackKeyDown()) Back();
  UpdateOnline();
  // Only the kept copy and the bar go here, since the list was changed and its save started at the
  // deletion. A replay deleted at 12.0 seconds can be brought back until 17.0.
  if (deleted_ && input.TimeSinceStart() >= deleted_->until) OfferUndo(false);
  // The notes follow the typing, so the player sees what Continue will do.
  if (MenuOffline && MenuOffline->ActiveInHierarchy()) ShowClockSetup();
  sound_.Show();
}

void MenuBase::Back() {
  // The main panel has no way back, so the key ends the program there. If neither it nor a panel
  // in the table is active, the key does nothing.
  if (Menu && Menu->ActiveInHierarchy()) {
    plat::GetEngine().Quit();
    return;
  }
  // Only one panel is shown at a time; the first found takes the key.
  const std::pair<plat::Control*, void (MenuBase::*)()> ways[] = {
      {MenuOffline, &MenuBase::OnButtonBackOffline},
      {WhiteTrainingOffline, &MenuBase::OnButtonBackWhiteTraining},
      {BlackTrainingOffline, &MenuBase::OnButtonBackBlackTraining},
      {ConfigurationObject, &MenuBase::OnButtonBackConfiguration},
      {ReplayObject, &MenuBase::OnButtonBackReplay},
      {MenuOnlineObject, &MenuBase::OnButtonBackOnlineMenu},
      {SignInOnlineObject, &MenuBase::OnButtonBackSignInMenu},
  };
  // Calling the panel's own back handler, rather than just switching panels, also clears the flags
  // that would keep OnGUI drawing an editor over the next panel.
  for (const auto& [panel, back] : ways) {
    if (panel && panel->ActiveInHierarchy()) {
      (this->*back)();
      return;
    }
  }
}

void MenuBase::OnGUI() {
  // The flags, not the panels' state, decide what is drawn. A handler that enters or leaves an
  // editor therefore has to change its flag along with the panel.
  if (sceltaFormazioneBianco) DrawFormationEditor(formazioneBianchi, true);
  if (sceltaFormazioneNero) DrawFormationEditor(formazioneNeri, false);
  if (configuration) DrawSkinChooser();
}

// ---- Main panel --------------------------------------------------------------

void MenuBase::OnButtonOfflineClick() {
  Pubblicita::ShowVideo();
  // The clock notes and the preset highlight need no call here, because Update refreshes them
  // while this panel is active.
  Switch(Menu, MenuOffline);
}

void MenuBase::OnButtonOnlineClick() { Switch(Menu, MenuOnlineObject); }
void MenuBase::OnButtonBackOnlineMenu() { Switch(MenuOnlineObject, Menu); }
void MenuBase::OnButtonSignInOnlineMenu() { Switch(MenuOnlineObject, SignInOnlineObject); }
void MenuBase::OnButtonBackSignInMenu() { Switch(SignInOnlineObject, MenuOnlineObject); }

void MenuBase::OnButtonReplayClick() {
  // The rows are built on each entry because OnButtonBackReplay destroys them. paginaReplay is
  // kept, so the list reopens on the page where it was left.
  Switch(Menu, ReplayObject);
  DisegnarePanelReplay();
}

void MenuBase::OnButtonConfigurationClick() {
  // The chooser works on these two copies. Settings changes only when the player confirms, so
  // going back drops the choice.
  scacchieraSelezionata = SkinNumber(Settings.scacchiera, Settings.scacchieraMax);
  pezziSelezionati = SkinNumber(Settings.pezzi, Settings.pezziMax);
  configuration = true;
  Switch(Menu, ConfigurationObject);
}

void MenuBase::OnButtonTutorialClick() { plat::GetEngine().LoadScreen("Tutorial"); }

// ---- Local match set-up -----------------------------------------------------

void MenuBase::ShowClockSetup() {
  // A missing field is read as empty text, here and in OnButtonContinueOfflineClick, so the notes
  // describe the same input that Continue will judge.
  const menu::ClockSetupView v = menu::DescribeClockSetup(
      MinutesOffline ? MinutesOffline->text : "", SecondsOffline ? SecondsOffline->text : "");
  if (minutesNote) minutesNote->text = v.minutesNote;
  if (secondsNote) secondsNote->text = v.secondsNote;
  if (summaryOffline) summaryOffline->text = v.summary;
  const std::optional<int> preset = menu::PresetOfFields(
      MinutesOffline ? MinutesOffline->text : "", SecondsOffline ? SecondsOffline->text : "");
  // An empty preset equals no index, so then all the buttons get the plain face.
  for (std::size_t i = 0; i < presetButtons.size(); ++i)
    if (presetButtons[i])
      presetButtons[i]->color = preset == static_cast<int>(i) ? kPresetChosenFace : kPresetFace;
}

void MenuBase::OnButtonPresetOffline(int preset) {
  if (preset < 0 || preset >= static_cast<int>(menu::kClockPresets.size())) return;
  const menu::ClockPreset& p = menu::kClockPresets[static_cast<std::size_t>(preset)];
  if (MinutesOffline) MinutesOffline->text = p.minutes;
  if (SecondsOffline) SecondsOffline->text = p.seconds;
  // Refreshes the notes and the highlight at once instead of waiting for the next Update.
  ShowClockSetup();
}

void MenuBase::OnButtonContinueOfflineClick() {
  const menu::ClockSetup setup = menu::ReadClockSetup(MinutesOffline ? MinutesOffline->text : "",
                                                      SecondsOffline ? SecondsOffline->text : "");
  // A refusal stays on the panel, its notes saying what to correct.
  ShowClockSetup();
  // Leaving here keeps both the remembered clock and pendingMatch as they were.
  if (setup.kind == menu::ClockSetup::Kind::Refused) return;
  const menu::RememberedClock remembered = menu::RememberClock(setup);
  plat::Prefs& prefs = plat::GetPrefs();
  prefs.SetInt(kPrefMinutes, remembered.minutes);
  prefs.SetInt(kPrefSeconds, remembered.seconds);
  // A new match: no moves and no clock entries yet.
  PlayOfflineStart& m = pendingMatch;
  const SeatTable seats = m.seats;  // chosen on this panel, kept for the new match
  // Clears what an earlier pass through these panels left behind. Without it, a player who set
  // clocks, went back and then chose a match without them would still get withTime and the old
  // times.
  m = PlayOfflineStart{};
  m.seats = seats;
  // Both sides start with the same time: startMs 300000 with addedMs 5000 gives white and black
  // 300000 each, increment 5000 and timeStart "300000". Any other accepted kind leaves the match's
  // clock members at their defaults.
  if (setup.kind == menu::ClockSetup::Kind::Clocks) {
    m.match.withTime = true;
    m.match.white = m.match.black = setup.startMs;
    m.match.increment = setup.addedMs;
    m.match.clockRecord = true;
    m.timeStart = std::to_string(setup.startMs);
  }
  if (MenuOffline) MenuOffline->SetActive(false);
  // Raised together with the panel below, so OnGUI draws the editor for as long as that panel is
  // shown.
  sceltaFormazioneBianco = true;
  if (WhiteTrainingOffline) WhiteTrainingOffline->SetActive(true);
}

void MenuBase::OnButtonBackOffline() { Switch(MenuOffline, Menu); }

void MenuBase::OnButtonSeatOffline(int turn) {
  if (turn < 0 || turn >= static_cast<int>(pendingMatch.seats.size())) return;
  // A reference into pendingMatch, so the change is stored at once and survives the reset in
  // OnButtonContinueOfflineClick, which saves the seats and puts them back.
  SeatPlan& plan = pendingMatch.seats[static_cast<std::size_t>(turn)];
  // From Person, the first press gives Computer 1, seven more reach Computer 8, and the ninth
  // returns to a default SeatPlan. Settings.computerNodes is read on the first press only; raising
  // the level keeps that value.
  if (plan.seat == Seat::Person)
    plan = {Seat::Computer, 1, Settings.computerNodes};
  else if (plan.level < 8)
    ++plan.level;
  else
    plan = SeatPlan{};
  ShowSeats();
}

void MenuBase::ShowSeats() {
  // The index is the turn, the same one used by seatButtons and pendingMatch.seats, so the order
  // of these names must not change on its own.
  static constexpr const char* kNames[4] = {"White blue", "Black blue", "White red", "Black red"};
  for (std::size_t i = 0; i < seatButtons.size(); ++i) {
    if (!seatButtons[i]) continue;
    const SeatPlan& plan = pendingMatch.seats[i];
    seatButtons[i]->text = std::string(kNames[i]) + ": " +
                           (plan.seat == Seat::Person ? std::string("Person")
                                                      : "Computer " + std::to_string(plan.level));
  }
}

// ---- Formation steps -------------------------------------------------------

void MenuBase::OnButtonContinueWhiteTraining() {
  // Both flags change together so that one editor is drawn at a time. The white formation stays in
  // formazioneBianchi until the last step copies it into the match.
  sceltaFormazioneBianco = false;
  sceltaFormazioneNero = true;
  Switch(WhiteTrainingOffline, BlackTrainingOffline);
}

void MenuBase::OnButtonBackWhiteTraining() {
  // The slots are not reset, so going forward again shows the formation as the player left it.
  sceltaFormazioneBianco = false;
  Switch(WhiteTrainingOffline, MenuOffline);
}

void MenuBase::OnButtonBackBlackTraining() {
  // Reverses the flags set by OnButtonContinueWhiteTraining; the black slots are kept too.
  sceltaFormazioneBianco = true;
  sceltaFormazioneNero = false;
  Switch(BlackTrainingOffline, WhiteTrainingOffline);
}

void MenuBase::OnButtonContinueBlackTraining() {
  // The formations go out in two forms: text for the match, and a number for the preferences,
  // which Start turns back with FormationOfRows. They are remembered only here, while the clocks
  // were already stored at the first step.
  pendingMatch.match.formazioneBianchi = menu::FormationText(formazioneBianchi);
  pendingMatch.match.formazioneNeri = menu::FormationText(formazioneNeri);
  plat::Prefs& prefs = plat::GetPrefs();
  prefs.SetInt(kPrefWhiteFormation, menu::FormationRows(formazioneBianchi));
  prefs.SetInt(kPrefBlackFormation, menu::FormationRows(formazioneNeri));
  // Comes last because pendingMatch must hold its clocks, seats and both formations when it is
  // handed over.
  plat::GetEngine().LoadScreen("PlayOffline", pendingMatch);
}

void MenuBase::DrawFormationEditor(menu::FormationSlots& slots, bool white) {
  static constexpr const char* kWhite[4] = {"/TorreBianca", "/CavalloBianco", "/AlfiereBianco",
                                            "/ReginaBianca"};
  static constexpr const char* kBlack[4] = {"/TorreNera", "/CavalloNero", "/AlfiereNero",
                                            "/ReginaNera"};
  // Row r shows slot r on the left and slot 6 - r on the right, so row 0 pairs slots 0 and 6. Row
  // 3 has slot 3 alone.
  static constexpr int kLeftSlot[4] = {0, 1, 2, 3};
  static constexpr int kRightSlot[3] = {6, 5, 4};
  const char* const* names = white ? kWhite : kBlack;

  plat::Engine& engine = plat::GetEngine();
  plat::Gui& gui = plat::GetGui();
  // An image path is this folder, the row's piece name and the slot's text joined together. The
  // check in DrawnPieceSkin falls back to skin 0, so the editor does not ask for a set that is not
  // there.
  const std::string skin = "Pezzi/" + DrawnPieceSkin(Settings.pezzi);
  const auto rows = menu::LayoutFormationEditor(engine.ScreenWidth(), engine.ScreenHeight());
  gui.PushSkin(EditorSkin());
  for (int r = 0; r < 4; ++r) {
    // The order makes the layers: the dark tile, then the button's faint veil, then the pieces on
    // top.
    gui.Box(rows[r].button, "");
    // A press changes the slots before the images below are drawn, so the new arrangement shows in
    // the same pass.
    if (gui.Button(rows[r].button, "")) menu::PressFormationRow(slots, r);
    gui.DrawTexture(rows[r].leftImage, skin + names[r] + slots[kLeftSlot[r]]);
    // kRightSlot has only three entries, so the layout must give row 3 no right image; otherwise
    // this would read past the array.
    if (rows[r].rightImage)
      gui.DrawTexture(*rows[r].rightImage, skin + names[r] + slots[kRightSlot[r]]);
  }
  gui.PopSkin();
}

// ---- Skin chooser -------------------------------------------------------------

std::string MenuBase::DrawnBoardSkin(int number) {
  const std::string n = std::to_string(number);
  return plat::GetEngine().ImageExists("Scacchiere/" + n) ? n : "0";
}

std::string MenuBase::DrawnPieceSkin(const std::string& number) {
  // The single image ReBianco stands for the whole set: a skin counts as present when that image
  // exists.
  return plat::GetEngine().ImageExists("Pezzi/" + number + "/ReBianco") ? number : "0";
}

void MenuBase::DrawSkinChooser() {
  plat::Engine& engine = plat::GetEngine();
  plat::Gui& gui = plat::GetGui();
  const menu::SkinChooserLayout l =
      menu::LayoutSkinChooser(engine.ScreenWidth(), engine.ScreenHeight());
  gui.PushSkin(EditorSkin());
  gui.Box(l.boardFrame, "");
  gui.DrawTexture(l.boardPreview, "Scacchiere/" + DrawnBoardSkin(scacchieraSelezionata));
  gui.Box(l.piecesFrame, "");
  gui.DrawTexture(l.piecesPreview,
                  "Pezzi/" + DrawnPieceSkin(std::to_string(pezziSelezionati)) + "/ReBianco");
  // The arrows are read after the previews are drawn. After a press the preview changes on the
  // next pass, while the caption further down already gives the new number.
  if (gui.ButtonImage(l.boardPrevious, "FrecciaSx"))
    scacchieraSelezionata = menu::SkinPrevious(scacchieraSelezionata, Settings.scacchieraMax);
  if (gui.ButtonImage(l.boardNext, "FrecciaDx"))
    scacchieraSelezionata = menu::SkinNext(scacchieraSelezionata, Settings.scacchieraMax);
  if (gui.ButtonImage(l.piecesPrevious, "FrecciaSx"))
    pezziSelezionati = menu::SkinPrevious(pezziSelezionati, Settings.pezziMax);
  if (gui.ButtonImage(l.piecesNext, "FrecciaDx"))
    pezziSelezionati = menu::SkinNext(pezziSelezionati, Settings.pezziMax);
  // Which of the offered skins is shown, under each frame.
  const double s = engine.ScreenHeight() / 1920.0;
  plat::TextStyle caption;
  // Sizes here are measured for a screen 1920 high. At 960, s is 0.5 and the text is 19; at 640 it
  // would round to 13, so the floor of 14 applies.
  caption.size = std::max(14, static_cast<int>(std::lround(38 * s)));  // readable on a phone
  caption.color = {176, 186, 210, 255};
  caption.align = plat::Align::Center;
  caption.wrap = false;
  // The caption's box reaches 100 * s past the frame on each side, which gives long text room and
  // keeps it centred under the frame.
  const auto under = [&](const plat::Rect& frame) {
    return menu::ScaledRect(frame.x - 100 * s, frame.y + frame.h + 14 * s, frame.w + 200 * s,
                            56 * s);
  };
  gui.Label(under(l.boardFrame),
            SkinCaption("Board", scacchieraSelezionata, Settings.scacchieraMax), &caption);
  gui.Label(under(l.piecesFrame), SkinCaption("Pieces", pezziSelezionati, Settings.pezziMax),
            &caption);
  // Restores the earlier skin before DrawBoardChoices runs, so the editors' colours do not reach
  // that row.
  gui.PopSkin();
  // Above the title, where every screen shape has room: which way up
  // boards lie, and the slides.
  const plat::Control* title = plat::GetUi().Find("TitleConfiguration");
  const int32_t rowH = std::max(32, static_cast<int32_t>(64 * s));
  // The row ends just above the title. Without a title it ends at 96 * s: on a screen 960 high
  // that is 48, and the row, 32 high, starts at 16.
  const int32_t rowBottom =
      title ? plat::GetUi().ScreenRect(*title).y - std::max(4, static_cast<int32_t>(12 * s))
            : static_cast<int32_t>(96 * s);
  // Narrow screens keep a margin of 4 on each side. At 540 by 960 the limits are 532 and 500, so
  // the row is 500 wide and starts at x 20.
  const int32_t rowW = std::min(engine.ScreenWidth() - 8, static_cast<int32_t>(1000 * s));
  // The floor of 2 keeps the row's top on the screen when the title lies close to the upper edge.
  DrawBoardChoices(gui, plat::GetPrefs(),
                   {(engine.ScreenWidth() - rowW) / 2, std::max(2, rowBottom - rowH), rowW, rowH},
                   static_cast<int32_t>(28 * s));
}

void MenuBase::OnButtonContinueConfiguration() {
  // Settings holds the numbers as text for the current session, and the preferences hold them as
  // integers for the next Start.
  Settings.scacchiera = std::to_string(scacchieraSelezionata);
  Settings.pezzi = std::to_string(pezziSelezionati);
  plat::Prefs& prefs = plat::GetPrefs();
  prefs.SetInt(kPrefBoard, scacchieraSelezionata);
  prefs.SetInt(kPrefPieces, pezziSelezionati);
  configuration = false;
  Switch(ConfigurationObject, Menu);
}

void MenuBase::OnButtonBackConfiguration() {
  // Nothing is copied back; OnButtonConfigurationClick reloads both selections from Settings at
  // the next opening.
  configuration = false;
  Switch(ConfigurationObject, Menu);
}

// ---- Replay list -----------------------------------------------------------

void MenuBase::RemoveReplayRows() {
  plat::Ui& ui = plat::GetUi();
  for (plat::Control* row : contentScrollViewObject) ui.Destroy(row);
  // The destroyed rows' pointers must not stay behind: the next drawing reads the first row's
  // name, and ShowReplayMessages takes an empty vector to mean an empty page.
  contentScrollViewObject.clear();
}

void MenuBase::DisegnarePanelReplay() {
  // Must run before the old rows are removed, because it is given a pointer to the first one's
  // name. The new name keeps the layout from placing old rows that are still in the container.
  const int n = menu::NextGeneration(
      contentScrollViewObject.empty() ? nullptr : &contentScrollViewObject.front()->name);
  const std::string id = std::to_string(n);
  RemoveReplayRows();
  const int count = static_cast<int>(Settings.replays.size());
  const menu::PageRange range =
      PanelReplay ? menu::RowsOfPage(paginaReplay, count) : menu::PageRange{};
  plat::Ui& ui = plat::GetUi();
  // k is an index into Settings.replays, not a position on the page, and the row's callbacks keep
  // it. Any change to the list therefore has to be followed by a redraw, or a row would act on the
  // wrong replay.
  for (int k = range.first; k < range.end; ++k) {
    plat::Control* row = ui.Instantiate("Panel", *PanelReplay);
    // Stops at the first row that cannot be made; the rows already built are still placed and
    // shown.
    if (!row) break;
    row->name = id;
    plat::Control* play = row->Find("Play");
    plat::Control* del = row->Find("Delete");
    if (play) {
      play->onClick = [this, k] { OnButtonReplayReplayClick(k); };
      const Replay& r = Settings.replays[k];
      if (plat::Control* nome = play->Find("Nome")) nome->text = r.nome;
      if (plat::Control* data = play->Find("Data"))
        data->text = menu::DateText(r.data.day, r.data.month, r.data.year);
      const ReplaySummary summary = SummarizeReplay(r);
      if (plat::Control* result = play->Find("Result")) result->text = summary.result;
      if (plat::Control* moves = play->Find("Moves")) moves->text = summary.moves;
    }
    if (del) del->onClick = [this, k] { OnButtonReplayDeleteClick(k); };
    contentScrollViewObject.push_back(row);
  }
  // Called once all the rows carry the new name, since the layout finds them by it.
  panelReplayLayout.AllineaPaginaReplay(id);
  ShowReplayMessages();
}

void MenuBase::ShowReplayMessages() {
  const int count = static_cast<int>(Settings.replays.size());
  // Judged by the rows actually drawn, so a redraw has to fill the vector before calling this
  // method.
  const bool emptyPage = contentScrollViewObject.empty();
  if (noReplays) {
    noReplays->SetActive(emptyPage);
    noReplays->text = count == 0 ? kNoReplaysText : kEmptyPageText;
  }
  if (pageReplay) {
    // The division rounds up, so one replay more than a full page makes two pages. Deleting the
    // only row of the third page leaves paginaReplay at 2 with two pages filled; the larger value
    // then reads "3 / 3" rather than "3 / 2".
    const int pages =
        std::max(paginaReplay + 1, (count + menu::kRowsPerPage - 1) / menu::kRowsPerPage);
    pageReplay->text =
        count == 0 ? "" : std::to_string(paginaReplay + 1) + " / " + std::to_string(pages);
  }
  // A page button that cannot move is greyed rather than silently doing nothing.
  if (upReplay) upReplay->interactable = menu::PageAfterUp(paginaReplay) != paginaReplay;
  if (downReplay)
    downReplay->interactable = menu::PageAfterDown(paginaReplay, count) != paginaReplay;
  if (replayNotice) {
    // A failed save from this menu takes precedence over the general file notice. When both are
    // empty the control is hidden.
    const std::string& notice = replayMessage.empty() ? ReplayFileNotice() : replayMessage;
    replayNotice->text = notice;
    replayNotice->SetActive(!notice.empty());
  }
}

void MenuBase::OnButtonUpReplayClick() {
  paginaReplay = menu::PageAfterUp(paginaReplay);
  DisegnarePanelReplay();
}

void MenuBase::OnButtonDownReplayClick() {
  // At the end of the list this gives back the same page, which is simply drawn again.
  paginaReplay = menu::PageAfterDown(paginaReplay, static_cast<int>(Settings.replays.size()));
  DisegnarePanelReplay();
}

void MenuBase::OnButtonReplayReplayClick(int codice) {
  // The viewer gets its replay through this static member, so it has to be set before the screen
  // is loaded.
  ManagerReplay::indiceReplay = codice;
  plat::GetEngine().LoadScreen("Replay");
}

void MenuBase::OnButtonReplayDeleteClick(int codice) {
  if (codice < 0 || codice >= static_cast<int>(Settings.replays.size())) return;
  // Deleted at once; the bar keeps the replay for a few seconds so it can come back.
  deleted_ = DeletedReplay{Settings.replays[codice], codice,
                           plat::GetInput().TimeSinceStart() + kUndoSeconds};
  // The copy in deleted_ has to be made before this erase. It also replaced any earlier deletion
  // still on offer, so only the latest one can be undone.
  Settings.replays.erase(Settings.replays.begin() + codice);
  // The save starts now rather than when the offer ends, so once it succeeds the deletion holds
  // even if the program closes during those seconds.
  SaveListInBackground(kDeleteNotSaved);
  OfferUndo(true);
  DisegnarePanelReplay();
}

void MenuBase::OnButtonUndoDeleteReplay() {
  if (!deleted_) return;
  // Limits the position to the end of the list: deleting index 4 of 5 leaves a size of 4, and
  // inserting at 4 puts the replay last again.
  const int index = std::min(deleted_->index, static_cast<int>(Settings.replays.size()));
  Settings.replays.insert(Settings.replays.begin() + index, std::move(deleted_->replay));
  // Has to follow the insertion, because it discards deleted_, from which the replay was just
  // moved.
  OfferUndo(false);
  SaveListInBackground(kUndoNotSaved);
  // The page that shows it again.
  paginaReplay = index / menu::kRowsPerPage;
  DisegnarePanelReplay();
}

void MenuBase::SaveListInBackground(const char* ifFailed) {
  // Written off the frame loop; the list shows the change at once and the
  // notice follows the result.
  gamestate::SaveReplaysInBackground(
      [this, alive = alive_, ifFailed](const std::optional<std::string>& error) {
        // The callback holds its own share of the flag and can read it after the menu is
        // destroyed. The test must come before any use of this.
        if (!*alive) return;
        // A successful save also clears the message left by an earlier failure.
        replayMessage = error ? ifFailed : "";
        ShowReplayMessages();
      });
}

// A save still under way is not cancelled here; its callback finds the flag down and leaves the
// menu's members alone.
MenuBase::~MenuBase() { *alive_ = false; }

void MenuBase::OfferUndo(bool offered) {
  // Offering does not fill deleted_, so the caller must have set it first. Withdrawing drops the
  // copy together with the bar.
  if (!offered) deleted_.reset();
  if (replayDeleted) replayDeleted->SetActive(offered);
}

void MenuBase::OnButtonBackReplay() {
  // Leaving the list makes a deletion final.
  OfferUndo(false);
  Switch(ReplayObject, Menu);
  // The next opening builds the rows again from the list as it is then.
  RemoveReplayRows();
}
