// MenuBase inside a real frame loop with the game's Menu layout: creation,
// the set-up handler, the formation hand-over, the skin chooser and the rows
// of the replay list.
#include "menu/menu_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "app/screens.h"
#include "gamestate/settings.h"
#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match/move_list_view.h"
#include "match/shared_play_offline.h"
#include "platform/frame_loop.h"
#include "platform_support.h"
#include "replay/manager_replay.h"

namespace {

class MenuScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameState();
    // Stand-ins for the screens the menu leads to; the match screen is the
    // game's own, so what it builds from the hand-over can be read.
    for (const char* screen : {"Tutorial", "Replay"})
      dir_.Write(std::string("assets/layouts/") + screen + ".json",
                 R"({"root": {"name": "Canvas"}})");
  }
  void TearDown() override {
    loop.reset();
    ResetGameState();
  }

  void Open(int w = 1080, int h = 1920) {
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(dir_.Path(), w, h),
                                             nullptr);
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("Menu", [this](plat::Screen& s) { menu = &s.Add<MenuBase>(); });
    for (const char* screen : {"Tutorial", "Replay"})
      e.RegisterScreen(screen, [](plat::Screen&) {});
    e.RegisterScreen("PlayOffline", [](plat::Screen& s) { AddPlayOfflineComponents(s); });
    loop->Start("Menu");
  }
  void Frame(bool backKey = false) {
    plat::InputFrame f;
    f.frameDuration = 1.0f / 60;
    f.backKey = backKey;
    loop->Step(f);
  }
  void WriteData(const std::string& name, const std::string& text) {
    dir_.Write("data/" + name, text);
  }
  // What is on disk once the writes handed to the worker have finished.
  std::string ReadData(const std::string& name) {
    if (loop) loop->GetStorage().WaitForBackground();
    return dir_.ReadFile("data/" + name);
  }
  bool Shown(const char* name) { return loop->GetUi().Find(name)->ActiveInHierarchy(); }
  std::string Text(const char* name) { return loop->GetUi().Find(name)->text; }
  // The panels shown now, of those the handlers switch.
  std::set<std::string> ShownPanels() {
    std::set<std::string> shown;
    for (const char* p :
         {"Menu", "MenuOffline", "WhiteTrainingOffline", "BlackTrainingOffline",
          "ConfigurationObject", "ReplayObject", "MenuOnlineObject", "SignInOnlineObject"})
      if (Shown(p)) shown.insert(p);
    return shown;
  }
  bool DrewImage(const std::string& path) {
    for (const plat::GuiCall& c : loop->GetGui().Calls())
      if ((c.kind == plat::GuiCall::Kind::Texture || c.kind == plat::GuiCall::Kind::ImageButton) &&
          c.text == path)
        return true;
    return false;
  }
  void SeedReplays(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
      text +=
          "Match" + std::to_string(i) + "/" + std::to_string(i) + "/1/2020/0123/0123/4143 /0/0/\n";
    WriteData("Replay.txt", text);
  }
  void SecondStart(const std::string& extra = "") {
    WriteData("prefs.json", "{\"Tutorial\": 1" + extra + "}");
  }
  std::vector<plat::Control*> Rows() {
    std::vector<plat::Control*> rows;
    for (auto& c : menu->PanelReplay->children)
      if (!c->pendingRemoval) rows.push_back(c.get());
    return rows;
  }
  static std::string RowText(plat::Control* row, const char* label) {
    return row->Find(label)->text;
  }

  platform_test::TempDir dir_;
  std::unique_ptr<plat::FrameLoop> loop;
  MenuBase* menu = nullptr;
};

}  // namespace

TEST_F(MenuScreen, FirstStartWritesTheFlagAndOpensTheTutorial) {
  Open();
  EXPECT_EQ(Settings.scacchiera, "0");
  EXPECT_EQ(Settings.pezzi, "0");
  Frame();
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Tutorial");
  EXPECT_EQ(loop->GetPrefs().GetInt("Tutorial", 0), 1);
}

TEST_F(MenuScreen, CreationTakesStoredSkinsAndStartsOnTheMainPanel) {
  SecondStart(", \"Scacchiera Preferita\": 2");
  Settings.pezzi = "5";  // no stored piece skin: the value in place stays
  Open();
  Frame();
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
  EXPECT_EQ(Settings.scacchiera, "2");
  EXPECT_EQ(Settings.pezzi, "5");
  EXPECT_EQ(ShownPanels(), (std::set<std::string>{"Menu"}));
  EXPECT_EQ(menu->FormazioneBianchi(), menu::DefaultFormation());
  EXPECT_TRUE(loop->GetGui().Calls().empty());  // no editor, no chooser
}

TEST_F(MenuScreen, BackKeyDoesWhatTheShownPanelsBackButtonDoes) {
  SecondStart();
  Open();
  struct Case {
    const char* name;
    std::function<void(MenuBase&)> reach;       // from the main panel
    std::function<void(MenuBase&)> backButton;  // the panel's own way back, to compare with
    std::set<std::string> after;
  };
  const Case cases[] = {
      {"set-up",
       [](MenuBase& m) { m.OnButtonOfflineClick(); },
       [](MenuBase& m) { m.OnButtonBackOffline(); },
       {"Menu"}},
      {"White's formation",
       [](MenuBase& m) {
         m.OnButtonOfflineClick();
         m.OnButtonContinueOfflineClick();
       },
       [](MenuBase& m) { m.OnButtonBackWhiteTraining(); },
       {"MenuOffline"}},
      {"Black's formation",
       [](MenuBase& m) {
         m.OnButtonOfflineClick();
         m.OnButtonContinueOfflineClick();
         m.OnButtonContinueWhiteTraining();
       },
       [](MenuBase& m) { m.OnButtonBackBlackTraining(); },
       {"WhiteTrainingOffline"}},
      {"skins",
       [](MenuBase& m) { m.OnButtonConfigurationClick(); },
       [](MenuBase& m) { m.OnButtonBackConfiguration(); },
       {"Menu"}},
      {"replays",
       [](MenuBase& m) { m.OnButtonReplayClick(); },
       [](MenuBase& m) { m.OnButtonBackReplay(); },
       {"Menu"}},
      {"online",
       [](MenuBase& m) { m.OnButtonOnlineClick(); },
       [](MenuBase& m) { m.OnButtonBackOnlineMenu(); },
       {"Menu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool byKey : {false, true}) {
      c.reach(*menu);
      if (byKey)
        Frame(true);
      else
        c.backButton(*menu);
      Frame();
      EXPECT_EQ(ShownPanels(), c.after) << (byKey ? "Escape" : "the back button");
      // The drawing follows the panel the key went back to.
      EXPECT_EQ(DrewImage("Pezzi/0/TorreBiancaBlu"), c.after.count("WhiteTrainingOffline") == 1);
      EXPECT_EQ(DrewImage("FrecciaSx"), false);
      EXPECT_FALSE(loop->QuitRequested());
      // Back to the main panel for the next case.
      while (!Shown("Menu")) Frame(true);
    }
  }
  // The sign-in panel, which only the online flow opens, goes back to the online panel.
  loop->GetUi().Find("Menu")->SetActive(false);
  loop->GetUi().Find("SignInOnlineObject")->SetActive(true);
  Frame(true);
  EXPECT_EQ(ShownPanels(), (std::set<std::string>{"MenuOnlineObject"}));
  EXPECT_FALSE(loop->QuitRequested());
  Frame(true);
  EXPECT_EQ(ShownPanels(), (std::set<std::string>{"Menu"}));
  EXPECT_FALSE(loop->QuitRequested());
  // Only the main panel quits.
  Frame(true);
  EXPECT_TRUE(loop->QuitRequested());
}

TEST_F(MenuScreen, SetUpNotesFollowTheTypingAndContinueSaysWhatToCorrect) {
  SecondStart();
  Open();
  menu->OnButtonOfflineClick();
  Frame();
  EXPECT_EQ(Text("SummaryOffline"), "No clocks");
  struct Case {
    const char *minutes, *seconds;
    const char *minutesNote, *secondsNote, *summary;
    bool moves;  // Continue leads on to White's formation
  };
  const Case cases[] = {
      {"10", "5", "", "", "10 min + 5 s", true},
      {"", "30", "", "", "No clocks", true},
      {"5", "-2", "", "Below 0: no clocks", "No clocks", true},
      {"5.5", "", "Not a whole number", "", "Correct the minutes to continue", false},
      {"36000", "x", "Too large: at most 35791", "Not a whole number",
       "Correct both fields to continue", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.minutes) + " / " + c.seconds);
    menu->MinutesOffline->text = c.minutes;
    menu->SecondsOffline->text = c.seconds;
    // Shown while typing, before any press.
    Frame();
    EXPECT_EQ(Text("MinutesOfflineNote"), c.minutesNote);
    EXPECT_EQ(Text("SecondsOfflineNote"), c.secondsNote);
    EXPECT_EQ(Text("SummaryOffline"), c.summary);
    menu->OnButtonContinueOfflineClick();
    EXPECT_EQ(Shown("WhiteTrainingOffline"), c.moves);
    EXPECT_EQ(Shown("MenuOffline"), !c.moves);
    EXPECT_EQ(Text("SummaryOffline"), c.summary);
    if (c.moves) menu->OnButtonBackWhiteTraining();
  }
}

TEST_F(MenuScreen, HandlersSwitchPanelsInPairs) {
  SecondStart();
  Open();
  struct Step {
    std::function<void(MenuBase&)> handler;
    std::set<std::string> shown;
  };
  const Step steps[] = {
      {[](MenuBase& m) { m.OnButtonOfflineClick(); }, {"MenuOffline"}},
      {[](MenuBase& m) { m.OnButtonContinueOfflineClick(); }, {"WhiteTrainingOffline"}},
      {[](MenuBase& m) { m.OnButtonBackWhiteTraining(); }, {"MenuOffline"}},
      {[](MenuBase& m) { m.OnButtonContinueOfflineClick(); }, {"WhiteTrainingOffline"}},
      {[](MenuBase& m) { m.OnButtonContinueWhiteTraining(); }, {"BlackTrainingOffline"}},
      {[](MenuBase& m) { m.OnButtonBackBlackTraining(); }, {"WhiteTrainingOffline"}},
      {[](MenuBase& m) { m.OnButtonBackWhiteTraining(); }, {"MenuOffline"}},
      {[](MenuBase& m) { m.OnButtonBackOffline(); }, {"Menu"}},
      {[](MenuBase& m) { m.OnButtonConfigurationClick(); }, {"ConfigurationObject"}},
      {[](MenuBase& m) { m.OnButtonBackConfiguration(); }, {"Menu"}},
      {[](MenuBase& m) { m.OnButtonConfigurationClick(); }, {"ConfigurationObject"}},
      {[](MenuBase& m) { m.OnButtonContinueConfiguration(); }, {"Menu"}},
      {[](MenuBase& m) { m.OnButtonReplayClick(); }, {"ReplayObject"}},
      {[](MenuBase& m) { m.OnButtonBackReplay(); }, {"Menu"}},
      {[](MenuBase& m) { m.OnButtonOnlineClick(); }, {"MenuOnlineObject"}},
      {[](MenuBase& m) { m.OnButtonBackOnlineMenu(); }, {"Menu"}},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    s.handler(*menu);
    EXPECT_EQ(ShownPanels(), s.shown);
    Frame();
    // The immediate-mode drawing follows the panels.
    EXPECT_EQ(DrewImage("Pezzi/0/TorreBiancaBlu"), s.shown.count("WhiteTrainingOffline") == 1);
    EXPECT_EQ(DrewImage("Pezzi/0/TorreNeraBlu"), s.shown.count("BlackTrainingOffline") == 1);
    EXPECT_EQ(DrewImage("FrecciaSx"), s.shown.count("ConfigurationObject") == 1);
  }
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
}

TEST_F(MenuScreen, ClockSetUpWritesTheMatchStateOrNothing) {
  SecondStart();
  Open();
  struct Case {
    const char* minutes;
    const char* seconds;
    bool moves;  // on to White's formation step
    bool withTime;
    const char* timeStart;
    int32_t clock, added;
  };
  // Each case starts from the state the previous one left.
  const Case cases[] = {
      {"10", "", true, true, "600000", 600000, 0},
      {"", "30", true, false, "0", 0, 0},  // no clocks: a new match, nothing of the last set-up
      {"5", "3", true, true, "300000", 300000, 3000},
      {"7", "x", false, true, "300000", 300000, 3000},  // refused: nothing changes
      {"5", "-1", true, false, "0", 0, 0},
      {"7", "x", false, false, "0", 0, 0},
      {"40000", "1", false, false, "0", 0, 0},  // 2,400,000,000 ms: refused
      {"1", "0", true, true, "60000", 60000, 0},
      {"40000", "1", false, true, "60000", 60000, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(i++));
    menu->OnButtonOfflineClick();
    menu->MinutesOffline->text = c.minutes;
    menu->SecondsOffline->text = c.seconds;
    menu->OnButtonContinueOfflineClick();
    EXPECT_EQ(Shown("WhiteTrainingOffline"), c.moves);
    EXPECT_EQ(Shown("MenuOffline"), !c.moves);
    const PlayOfflineStart& p = menu->PendingMatch();
    EXPECT_EQ(p.match.withTime, c.withTime);
    EXPECT_EQ(p.timeStart, c.timeStart);
    // A clock record is kept exactly when the clocks run.
    EXPECT_EQ(p.match.clockRecord, c.withTime);
    EXPECT_EQ(p.match.white, c.clock);
    EXPECT_EQ(p.match.black, c.clock);
    EXPECT_EQ(p.match.increment, c.added);
    EXPECT_EQ(p.match.cronologiaMovimenti, "");
    EXPECT_TRUE(p.match.cronologiaTempi.Empty());
    if (c.moves) menu->OnButtonBackWhiteTraining();
    menu->OnButtonBackOffline();
  }
  // Nothing is handed to the match before the last step.
  EXPECT_FALSE(ManagerPlayOffline::timeStart.has_value());
  Frame();
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
}

TEST_F(MenuScreen, BlackStepHandsFormationsAndAnEmptyHistoryToTheMatch) {
  SecondStart();
  Open(720, 1280);
  // Left over from an earlier match.
  MatchStart earlier;
  earlier.cronologiaMovimenti = "4143 ";
  earlier.clockRecord = true;
  earlier.cronologiaTempi = {1};
  earlier.formazioneBianchi = "02";
  SharedPlayOffline.Begin(Partita::Build(earlier));
  ManagerPlayOffline::timeStart = "1";
  menu->OnButtonOfflineClick();
  menu->MinutesOffline->text = "5";
  menu->OnButtonContinueOfflineClick();
  // A press on White's rook row: 720x1280 puts it at x 260..460, y 340..440.
  plat::InputFrame down;
  down.frameDuration = 1.0f / 60;
  down.pointerPressed = down.pointerDown = true;
  down.pointerGui = {300, 380};
  loop->Step(down);
  plat::InputFrame up = down;
  up.pointerPressed = up.pointerDown = false;
  up.pointerReleased = true;
  loop->Step(up);
  EXPECT_EQ(menu::FormationText(menu->FormazioneBianchi()), "1236");
  EXPECT_TRUE(DrewImage("Pezzi/0/TorreBiancaRossa"));
  menu->OnButtonContinueWhiteTraining();
  menu->OnButtonContinueBlackTraining();
  const PlayOfflineStart& p = menu->PendingMatch();
  EXPECT_EQ(p.match.formazioneBianchi, "1236");
  EXPECT_EQ(p.match.formazioneNeri, "0123");
  EXPECT_EQ(p.match.cronologiaMovimenti, "");
  EXPECT_TRUE(p.match.cronologiaTempi.Empty());
  Frame();
  ASSERT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  // The screen was loaded with the set-up, and built the match from it.
  const PlayOfflineStart* handed = loop->GetEngine().ScreenArgumentsAs<PlayOfflineStart>();
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(handed->match.formazioneBianchi, "1236");
  EXPECT_EQ(handed->timeStart, "300000");
  const SharedPlayOfflineState& s = SharedPlayOffline;
  EXPECT_EQ(s.formazioneBianchi(), "1236");
  EXPECT_EQ(s.formazioneNeri(), "0123");
  EXPECT_EQ(s.CronologiaMovimenti(), "");
  EXPECT_EQ(s.turn(), 0);
  EXPECT_TRUE(s.partita.KeepsClockRecord());
  EXPECT_EQ(s.cronologiaTempi(), "");  // the clock record starts anew
  EXPECT_TRUE(s.withTime());
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 300000);
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), 300000);
  EXPECT_EQ(s.TimeAddedInATurn(), 0);
  EXPECT_EQ(ManagerPlayOffline::timeStart, "300000");
}

TEST_F(MenuScreen, SkinChooserLoadsStoresAndDrops) {
  SecondStart(", \"Scacchiera Preferita\": 1");
  Open();
  menu->OnButtonConfigurationClick();
  EXPECT_EQ(menu->ScacchieraSelezionata(), 1);
  EXPECT_EQ(menu->PezziSelezionati(), 0);
  menu->OnButtonContinueConfiguration();
  EXPECT_EQ(loop->GetPrefs().GetInt("Scacchiera Preferita", -1), 1);
  EXPECT_EQ(loop->GetPrefs().GetInt("Pezzi Preferiti", -1), 0);
  EXPECT_EQ(Settings.scacchiera, "1");
  Settings.scacchiera = "junk";  // nothing the game writes, but it must not stop the chooser
  menu->OnButtonConfigurationClick();
  EXPECT_EQ(menu->ScacchieraSelezionata(), 0);
  menu->OnButtonBackConfiguration();
  EXPECT_EQ(Settings.scacchiera, "junk");
}

TEST_F(MenuScreen, StoredSkinNumbersAreReadAsInstalledSkins) {
  struct Case {
    const char* board;
    const char* pieces;
    const char* boardRead;
    int boardShown;  // the chooser's caption, 1-based
  };
  const Case cases[] = {
      {"1", "0", "1", 2},
      {"3", "3", "2", 3},
      {"99999", "99999", "2", 3},
      {"-7", "-7", "0", 1},
      {"2147483647", "2147483647", "2", 3},
      {"-2147483648", "-2147483648", "0", 1},
  };
  for (const Case& c : cases) {
    ResetGameState();
    SecondStart(std::string(", \"Scacchiera Preferita\": ") + c.board +
                ", \"Pezzi Preferiti\": " + c.pieces);
    Open();
    Frame();
    EXPECT_EQ(Settings.scacchiera, c.boardRead) << c.board;
    EXPECT_EQ(Settings.pezzi, "0") << c.pieces;
    menu->OnButtonConfigurationClick();
    EXPECT_EQ(menu->ScacchieraSelezionata(), std::stoi(c.boardRead)) << c.board;
    EXPECT_EQ(menu->PezziSelezionati(), 0) << c.pieces;
    Frame();
    bool captioned = false;
    for (const plat::GuiCall& call : loop->GetGui().Calls())
      captioned |= call.text == "Board " + std::to_string(c.boardShown) + " of 3";
    EXPECT_TRUE(captioned) << c.board;
    // The stored number itself stays for a build that has that skin.
    EXPECT_NE(ReadData("prefs.json").find(c.board), std::string::npos) << c.board;
    loop.reset();
  }
}

TEST_F(MenuScreen, ADamagedPrefsFileIsKeptAsideAndToldOnTheMainPanel) {
  const std::string damaged = "{\"Tutorial\": 1, \"Scacchiera Preferita\": 2,}";
  WriteData("prefs.json", damaged);
  Open();
  Frame();
  EXPECT_EQ(ReadData("prefs.json.bad"), damaged);
  // Defaults again: the tutorial comes first, the notice after it, once.
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Tutorial");
  loop->GetEngine().LoadScreen("Menu");
  Frame();
  EXPECT_NE(Text("FooterMenu").find("prefs.json.bad"), std::string::npos) << Text("FooterMenu");
  loop->GetEngine().LoadScreen("Menu");
  Frame();
  EXPECT_EQ(Text("FooterMenu").find("prefs.json.bad"), std::string::npos) << Text("FooterMenu");
}

TEST_F(MenuScreen, ReplayRowsOfTwoDrawingsInOneFrame) {
  SecondStart();
  SeedReplays(7);
  Open();
  menu->OnButtonReplayClick();
  ASSERT_EQ(Rows().size(), 5u);
  menu->DisegnarePanelReplay();
  // The first drawing's rows are still children until the end of the frame.
  ASSERT_EQ(menu->PanelReplay->children.size(), 10u);
  const std::vector<plat::Control*> rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  const float w = menu->PanelReplay->rect.sizeDelta.x;
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(rows[j]->name, "2");
    EXPECT_EQ(rows[j]->rect.anchoredPosition, (plat::Vec2{w * 0.5f, -105.0f - 205.0f * j}));
    EXPECT_EQ(rows[j]->rect.anchorMin, (plat::Vec2{0, 1}));
    EXPECT_EQ(rows[j]->rect.anchorMax, (plat::Vec2{0, 1}));
    EXPECT_FLOAT_EQ(rows[j]->rect.scale.x, 800.0f / w);
    EXPECT_EQ(RowText(rows[j], "Nome"), "Match" + std::to_string(j + 1));
    EXPECT_EQ(RowText(rows[j], "Data"), std::to_string(j + 1) + "/1/2020");
  }
  Frame();
  EXPECT_EQ(menu->PanelReplay->children.size(), 5u);

  // Page 1, then closing and opening: the page stays, the count starts again.
  menu->OnButtonDownReplayClick();
  menu->OnButtonDownReplayClick();
  EXPECT_EQ(menu->PaginaReplay(), 1);
  ASSERT_EQ(Rows().size(), 2u);
  EXPECT_EQ(Rows()[0]->name, "4");  // drawings 1 and 2, then one per page button
  menu->OnButtonBackReplay();
  EXPECT_TRUE(Rows().empty());
  menu->OnButtonReplayClick();
  EXPECT_EQ(Rows()[0]->name, "1");
  EXPECT_EQ(RowText(Rows()[0], "Nome"), "Match6");

  // Opening a row hands its index to the viewer.
  Rows()[1]->Find("Play")->onClick();
  EXPECT_EQ(ManagerReplay::indiceReplay, 6);
  Frame();
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Replay");
}

TEST_F(MenuScreen, DeletingARowRewritesTheFileAndMovesLaterRowsUp) {
  SecondStart();
  SeedReplays(6);
  Open();
  menu->OnButtonReplayClick();
  Rows()[1]->Find("Delete")->onClick();
  EXPECT_EQ(Settings.replays.size(), 5u);
  EXPECT_EQ(ReadData("Replay.txt").find("Match2/"), std::string::npos);
  std::vector<plat::Control*> rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(RowText(rows[1], "Nome"), "Match3");
  rows[1]->Find("Play")->onClick();
  EXPECT_EQ(ManagerReplay::indiceReplay, 1);

  // The only row of page 1, then the empty page: the up button leads back.
  menu->OnButtonDownReplayClick();
  EXPECT_EQ(menu->PaginaReplay(), 0);  // 5 replays: one page
  for (int k = 4; k >= 0; --k) Rows()[0]->Find("Delete")->onClick();
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(ReadData("Replay.txt"), "");  // the file stays, empty
  EXPECT_TRUE(Shown("NoReplays"));
  menu->OnButtonUpReplayClick();
  menu->OnButtonDownReplayClick();
  EXPECT_EQ(menu->PaginaReplay(), 0);
}

TEST_F(MenuScreen, ADeletedReplayCanBeTakenBackWhileTheBarIsShown) {
  SecondStart();
  struct Case {
    const char* name;
    int page;     // the page the row is deleted from
    int row;      // its row on that page
    int frames;   // frames of 1/60 s between the deletion and Undo
    bool undone;  // the bar was still there
  };
  const Case cases[] = {
      {"at once", 0, 1, 1, true},
      {"just before the bar goes", 0, 0, 290, true},
      {"the only row of the last page", 1, 0, 10, true},
      {"after the bar went", 0, 4, 310, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedReplays(6);
    const std::string before = ReadData("Replay.txt");
    Open();
    menu->OnButtonReplayClick();
    for (int p = 0; p < c.page; ++p) menu->OnButtonDownReplayClick();
    const std::string name = RowText(Rows()[c.row], "Nome");
    Rows()[c.row]->Find("Delete")->onClick();
    // Deleted at once, from the list and from the file.
    EXPECT_EQ(ReadData("Replay.txt").find(name + "/"), std::string::npos);
    EXPECT_TRUE(Shown("ReplayDeleted"));
    EXPECT_EQ(Text("ReplayDeletedText"), "Replay deleted");
    for (int i = 0; i < c.frames; ++i) Frame();
    EXPECT_EQ(Shown("ReplayDeleted"), c.undone);
    EXPECT_EQ(menu->UndoOffered(), c.undone);
    if (c.undone) {
      loop->GetUi().Find("ButtonUndoDeleteReplay")->onClick();
      // Back at its place, in the list, its row and the file.
      EXPECT_EQ(ReadData("Replay.txt"), before);
      EXPECT_EQ(menu->PaginaReplay(), c.page);
      EXPECT_EQ(RowText(Rows()[c.row], "Nome"), name);
      EXPECT_FALSE(Shown("ReplayDeleted"));
      EXPECT_FALSE(Shown("ReplayNotice"));
    } else {
      EXPECT_EQ(Settings.replays.size(), 5u);
    }
    loop.reset();
  }
}

TEST_F(MenuScreen, UndoIsOfferedForTheLastDeletionAndEndsWithTheList) {
  SecondStart();
  SeedReplays(6);
  Open();
  menu->OnButtonReplayClick();
  Rows()[0]->Find("Delete")->onClick();  // Match1
  Rows()[0]->Find("Delete")->onClick();  // Match2: the first is final now
  loop->GetUi().Find("ButtonUndoDeleteReplay")->onClick();
  EXPECT_EQ(RowText(Rows()[0], "Nome"), "Match2");
  EXPECT_EQ(Settings.replays.size(), 5u);
  // Leaving the list makes a deletion final; the bar is gone when it opens again.
  Rows()[0]->Find("Delete")->onClick();
  EXPECT_TRUE(Shown("ReplayDeleted"));
  menu->OnButtonBackReplay();
  EXPECT_FALSE(menu->UndoOffered());
  menu->OnButtonReplayClick();
  EXPECT_FALSE(Shown("ReplayDeleted"));
  EXPECT_EQ(RowText(Rows()[0], "Nome"), "Match3");
}

TEST_F(MenuScreen, AFailedRewriteSaysSoOnDeleteAndOnUndo) {
  SecondStart();
  SeedReplays(2);
  Open();
  menu->OnButtonReplayClick();
  // Something that is no file takes the replay file's place: every rewrite fails.
  std::filesystem::remove(dir_.Path() / "data" / "Replay.txt");
  std::filesystem::create_directories(dir_.Path() / "data" / "Replay.txt");
  Rows()[0]->Find("Delete")->onClick();
  EXPECT_EQ(Rows().size(), 1u);  // the list shows it at once
  Frame();                       // the rewrite's result comes in the next frame
  EXPECT_TRUE(Shown("ReplayNotice"));
  EXPECT_EQ(Text("ReplayNotice"),
            "The replay file could not be written; the deleted match will be back next time.");
  loop->GetUi().Find("ButtonUndoDeleteReplay")->onClick();
  Frame();
  EXPECT_EQ(RowText(Rows()[0], "Nome"), "Match1");
  EXPECT_TRUE(Shown("ReplayNotice"));
  EXPECT_EQ(Text("ReplayNotice"),
            "The match is back in the list, but the replay file could not be written: it may be "
            "missing next time.");
  // Once the file can be written again, the next rewrite clears the notice.
  std::filesystem::remove(dir_.Path() / "data" / "Replay.txt");
  Rows()[1]->Find("Delete")->onClick();
  Frame();
  EXPECT_FALSE(Shown("ReplayNotice"));
  EXPECT_EQ(ReadData("Replay.txt"), "Match1/1/1/2020/0123/0123/4143 /0/0/\n");
}

TEST_F(MenuScreen, PageButtonsThatCannotMoveAreGreyed) {
  SecondStart();
  struct Case {
    int replays, downs;
    bool up, down;
  };
  const Case cases[] = {
      {0, 0, false, false}, {5, 0, false, false}, {6, 0, false, true},
      {6, 1, true, false},  {11, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.replays) + " replays, page " + std::to_string(c.downs));
    SeedReplays(c.replays);
    Open();
    menu->OnButtonReplayClick();
    for (int i = 0; i < c.downs; ++i) menu->OnButtonDownReplayClick();
    EXPECT_EQ(loop->GetUi().Find("ButtonUpReplay")->interactable, c.up);
    EXPECT_EQ(loop->GetUi().Find("ButtonDownReplay")->interactable, c.down);
    loop.reset();
  }
}

TEST_F(MenuScreen, SeatButtonsCycleThroughPersonAndComputerLevelsAndContinueHandsThemOn) {
  SecondStart();
  Open(540, 960);
  Settings.computerNodes = 300;
  menu->OnButtonOfflineClick();
  Frame();
  const char* buttons[4] = {"ButtonSeatOffline0", "ButtonSeatOffline1", "ButtonSeatOffline2",
                            "ButtonSeatOffline3"};
  const char* names[4] = {"White blue", "Black blue", "White red", "Black red"};
  // All four a person until pressed; the table is the one a default match gets.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Text(buttons[i]), std::string(names[i]) + ": Person");
    EXPECT_EQ(menu->PendingMatch().seats[i].seat, Seat::Person);
  }
  struct Row {
    int turn;
    int presses;  // from where the rows before left the seat
    Seat seat;
    int level;  // checked for a computer seat
    const char* caption;
  };
  const Row rows[] = {
      {1, 1, Seat::Computer, 1, "Black blue: Computer 1"},
      {2, 3, Seat::Computer, 3, "White red: Computer 3"},
      {3, 8, Seat::Computer, 8, "Black red: Computer 8"},
      {0, 9, Seat::Person, 0, "White blue: Person"},
      {0, 1, Seat::Computer, 1, "White blue: Computer 1"},
      {0, 8, Seat::Person, 0, "White blue: Person"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.caption);
    for (int i = 0; i < r.presses; ++i) menu->OnButtonSeatOffline(r.turn);
    const SeatPlan& plan = menu->PendingMatch().seats[static_cast<std::size_t>(r.turn)];
    EXPECT_EQ(plan.seat, r.seat);
    if (r.seat == Seat::Computer) {
      EXPECT_EQ(plan.level, r.level);
      EXPECT_EQ(plan.nodes, 300u);
    }
    EXPECT_EQ(Text(buttons[r.turn]), r.caption);
  }
  // Now: Person, Computer 1, Computer 3, Computer 8. Continue keeps them with the clocks.
  menu->MinutesOffline->text = "5";
  menu->OnButtonContinueOfflineClick();
  EXPECT_EQ(menu->PendingMatch().match.white, 300000);
  EXPECT_EQ(menu->PendingMatch().seats[2].level, 3);
  menu->OnButtonContinueWhiteTraining();
  menu->OnButtonContinueBlackTraining();
  Frame();
  ASSERT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  const PlayOfflineStart* handed = loop->GetEngine().ScreenArgumentsAs<PlayOfflineStart>();
  ASSERT_NE(handed, nullptr);
  const std::pair<Seat, int> want[4] = {
      {Seat::Person, 0}, {Seat::Computer, 1}, {Seat::Computer, 3}, {Seat::Computer, 8}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(handed->seats[i].seat, want[i].first) << i;
    if (want[i].first == Seat::Computer) {
      EXPECT_EQ(handed->seats[i].level, want[i].second) << i;
    }
  }
  Settings.computerNodes = 0;
}
