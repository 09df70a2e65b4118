// The local match driver inside a real frame loop: presses on the board, the
// clocks, the flag fall, set-up from a damaged history, and saving on exit.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "gamestate/replay.h"
#include "gamestate/replay_file.h"
#include "gamestate/settings.h"
#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match/move_list_view.h"
#include "match/shared_play_offline.h"
#include "match_test_support.h"
#include "platform/frame_loop.h"
#include "platform/gui_recorder.h"
#include "platform/tidy.h"
#include "platform_support.h"
#include "rules/history.h"

namespace fs = std::filesystem;

namespace {

// A label of the pass outside the board's own squares (its coordinates).
bool OffTheSquares(const plat::Gui& gui, const plat::GuiCall& c) {
  const auto& elements = gui.Elements();
  for (int e = c.element; e >= 0 && e < static_cast<int>(elements.size()); e = elements[e].parent)
    if (elements[e].element.name == "board squares") return false;
  return true;
}

// Sixteen moves from the default formations; White-blue to move, its pawn on
// b7 may take the bishop on c8 and promote.
constexpr const char* kBeforePromotion =
    "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";

class MatchDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    match_test::ResetMatchState();
    root = platform_test::FreshTestFolder("sarnivel-match-");
    // A stand-in menu, so leaving the match needs no menu components.
    fs::create_directories(root / "assets" / "layouts");
    std::ofstream(root / "assets" / "layouts" / "Menu.json") << R"({"root": {"name": "Canvas"}})";
    fs::create_directories(root / "data");
  }
  void TearDown() override {
    loop.reset();
    match_test::ResetMatchState();
    test_folders::RemoveWhenPassed(root);
  }

  // Starts "PlayOffline" on a screen of the given size, with `start` as its
  // start arguments, or none.
  void Open(int w = 1080, int h = 1920, bool awaitWrites = true) {
    plat::LoopOptions o = platform_test::GameLoopOptions(root, w, h);
    o.awaitWritesEachFrame = awaitWrites;
    loop = std::make_unique<plat::FrameLoop>(o, nullptr);
    loop->OnKeepAwake([this] { keptAwake = true; });
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("PlayOffline",
                     [this](plat::Screen& s) { manager = &AddPlayOfflineComponents(s); });
    e.RegisterScreen("Menu", [](plat::Screen&) {});
    loop->Start("PlayOffline", start ? std::any(*start) : std::any());
  }
  void Frames(int n, float seconds = 1.0f / 60) {
    plat::InputFrame f;
    f.frameDuration = seconds;
    for (int i = 0; i < n; ++i) loop->Step(f);
  }
  // A tap in GUI pixels: down in one frame, up in the next.
  void Tap(int x, int y) { match_test::Tap(*loop, x, y); }
  // The centre of square [x, y] at 1080x1920.
  void TapSquare(int x, int y) { match_test::TapSquare(*loop, x, y); }
  std::string LabelText(const char* name) { return loop->GetUi().Find(name)->text; }
  bool Shown(const char* name) { return loop->GetUi().Find(name)->ActiveInHierarchy(); }
  std::string ReplayFile() {
    std::ifstream in(root / "data" / "Replay.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int Markers() {
    int n = 0;
    for (const auto& column : SharedPlayOffline.Scacchiera)
      for (const Casella& c : column) n += c.cerchioPerSpostamenti;
    return n;
  }
  // A match from the default formations without clocks.
  void NewMatch(std::string history = "") {
    start = PlayOfflineStart{};
    start->match.cronologiaMovimenti = std::move(history);
  }

  fs::path root;
  std::optional<PlayOfflineStart> start;
  std::unique_ptr<plat::FrameLoop> loop;
  ManagerPlayOffline* manager = nullptr;
  bool keptAwake = false;
  SharedPlayOfflineState& s = SharedPlayOffline;
};

// The screen builds its match from its start arguments (none: a new match
// without clocks); nothing of the match shown before it is left.
TEST_F(MatchDriver, SetUpTakesItsStartArgumentsAndNothingOfTheLastMatch) {
  struct Case {
    const char* name;
    std::optional<PlayOfflineStart> start;
    std::string history;
    int turn;
    Pezzi onE4;
    bool withTime;
    std::string timeStart;
  };
  PlayOfflineStart withClocks;
  withClocks.match.cronologiaMovimenti = "4143 3634 ";
  withClocks.match.withTime = true;
  withClocks.match.white = withClocks.match.black = 300000;
  withClocks.match.clockRecord = true;
  withClocks.timeStart = "300000";
  const Case cases[] = {
      {"arguments", withClocks, "4143 3634 ", 2, Pezzi::PedoneBiancoBlu, true, "300000"},
      {"no arguments", std::nullopt, "", 0, Pezzi::None, false, "0"},
  };
  for (const Case& c : cases) {
    loop.reset();
    keptAwake = false;
    // The last match ended on a fallen flag during a promotion, with a
    // capture, a selection and a marker.
    MatchStart last;
    last.cronologiaMovimenti = kBeforePromotion;
    s.Begin(Partita::Build(last));
    ASSERT_TRUE(s.partita.Play(rules::Sq(1, 6), rules::Sq(2, 7)));
    ASSERT_TRUE(s.selezionePromozionePedoni());
    s.partita.FlagFall(Army::White);
    s.casellaSelezionata = Vector2{1, 6};
    s.Scacchiera[2][2].cerchioPerSpostamenti = true;
    ManagerPlayOffline::timeStart = "123";
    ASSERT_FALSE(s.PezziMangiati().empty());

    start = c.start;
    Open();
    EXPECT_TRUE(keptAwake) << c.name;
    EXPECT_EQ(s.CronologiaMovimenti(), c.history) << c.name;
    EXPECT_EQ(s.turn(), c.turn) << c.name;
    EXPECT_FALSE(s.FinePartita()) << c.name;
    EXPECT_FALSE(s.selezionePromozionePedoni()) << c.name;
    EXPECT_FALSE(s.partita.Over()) << c.name;
    EXPECT_EQ(s.checkState(), CheckState::None) << c.name;
    EXPECT_TRUE(s.PezziMangiati().empty()) << c.name;
    EXPECT_FALSE(s.casellaSelezionata) << c.name;
    EXPECT_EQ(Markers(), 0) << c.name;
    EXPECT_EQ(s.Scacchiera[4][3].pezzo, c.onE4) << c.name;
    EXPECT_EQ(s.withTime(), c.withTime) << c.name;
    EXPECT_EQ(ManagerPlayOffline::timeStart, c.timeStart) << c.name;
    EXPECT_FALSE(Shown("Message")) << c.name;
    EXPECT_FALSE(Shown("LeaveDialog")) << c.name;
    for (const char* banner : {"scaccoMattoBianco", "scaccoMattoNero", "stallo"})
      EXPECT_FALSE(Shown(banner)) << c.name << " " << banner;
  }
}

// A history that cannot be read is cut back to its readable part, the clock
// record with it, and a notice says so for a few seconds.
TEST_F(MatchDriver, DamagedHistoryIsCutBackWithAMessage) {
  struct Case {
    const char* history;
    int kept;
    const char* after;
    const char* message;  // empty: none
  };
  const Case cases[] = {
      {"4143 3634 ", 2, "4143 3634 ", ""},  // sound
      {"4143 36", 1, "4143 ",               // cut in the middle of an entry
       "Damaged move history: the match goes on after move 1."},
      {"4143 3x34 4244 ", 1, "4143 ",  // a coordinate that is no digit
       "Damaged move history: the match goes on after move 1."},
      {"4143 36x4 ", 1, "4143 ",  // the same in the last entry
       "Damaged move history: the match goes on after move 1."},
      {"9143 ", 0, "",  // beyond the board
       "Damaged move history: the match starts from the beginning."},
  };
  for (const Case& c : cases) {
    loop.reset();
    NewMatch(c.history);
    start->match.clockRecord = true;
    start->match.cronologiaTempi = {1, 2, 3};
    start->timeStart = "60000";
    Open();
    const bool damaged = *c.message != '\0';
    EXPECT_EQ(s.CronologiaMovimenti(), c.after) << c.history;
    EXPECT_EQ(s.turn(), c.kept % 4) << c.history;
    EXPECT_EQ(s.Scacchiera[4][0].pezzo, Pezzi::ReBianco) << c.history;  // the position is laid out
    if (damaged) {
      EXPECT_EQ(s.partita.Record().Size(), c.kept) << c.history;
    }
    EXPECT_EQ(Shown("Message"), damaged) << c.history;
    EXPECT_EQ(manager->Message(), c.message) << c.history;
    if (damaged) {
      EXPECT_EQ(LabelText("Message"), c.message) << c.history;
      Frames(6 * 60 + 2);  // the notice goes after a few seconds
      EXPECT_FALSE(Shown("Message")) << c.history;
    }
  }
}

TEST_F(MatchDriver, PressesSelectMoveAndDeselect) {
  NewMatch();
  s.vista = {};
  Open();
  // Before the first GUI pass no board has been drawn: the press is ignored.
  TapSquare(4, 1);
  EXPECT_FALSE(s.casellaSelezionata);

  TapSquare(4, 1);
  EXPECT_EQ(s.casellaSelezionata, (Vector2{4, 1}));
  EXPECT_EQ(Markers(), 2);
  TapSquare(4, 1);  // the same square again: nothing selected
  EXPECT_FALSE(s.casellaSelezionata);
  EXPECT_EQ(Markers(), 0);

  TapSquare(4, 1);
  TapSquare(4, 3);  // a marked square plays
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
  EXPECT_EQ(s.turn(), 1);

  // Just below the board (the captured box) and far outside are ignored.
  Tap(10, 1500 + 5);
  Tap(1070, 1910);
  Tap(10, 400);
  EXPECT_EQ(s.casellaSelezionata, (Vector2{4, 1}));
}

TEST_F(MatchDriver, LandscapePressesLeftOfTheBoardAreIgnored) {
  NewMatch();
  Open(1920, 1080);
  Frames(1);
  Tap(410, 1000);  // left of the board at rank 0's height
  EXPECT_FALSE(s.casellaSelezionata);
  Tap(420 + 4 * 135 + 60, 1080 - 135 - 60);  // e2
  EXPECT_EQ(s.casellaSelezionata, (Vector2{4, 1}));
}

// At 540x960 the board image is 540 px wide but its squares only 8 x 67 =
// 536: the last four columns of the image belong to no square.
TEST_F(MatchDriver, PressesBeyondTheEighthFileAreIgnored) {
  struct Case {
    int guiX;
    std::optional<Vector2> selected;
  };
  const Case cases[] = {
      {0, Vector2{0, 1}},    // the first column of the board
      {66, Vector2{0, 1}},   // last pixel of file 0
      {67, Vector2{1, 1}},   // first pixel of file 1
      {535, Vector2{7, 1}},  // last pixel of file 7
      {536, std::nullopt},   // on the image, past the squares
      {539, std::nullopt},
  };
  NewMatch();
  Open(540, 960);
  Frames(1);
  for (const Case& c : cases) {
    s.casellaSelezionata.reset();
    s.ClearMarkers();
    Tap(c.guiX, 210 + 6 * 67 + 33);  // the middle of rank 1
    EXPECT_EQ(s.casellaSelezionata, c.selected) << "x " << c.guiX;
    EXPECT_EQ(Markers() > 0, c.selected.has_value()) << "x " << c.guiX;
  }
}

TEST_F(MatchDriver, PressesOnTheRowsAroundTheBoardMapToTheSquaresAsDrawn) {
  // 1080x1920: squares of 135 px from GUI row 420; rank 7 covers rows 420..554,
  // rank 0 rows 1365..1499, and row 1500 is the first under the board.
  // 540x960: the board image is 540 px from row 210 but its squares are 67 px;
  // rank 7 covers rows 210..276, rank 0 rows 679..745, and 746..749 is the
  // image's leftover strip.
  struct Case {
    int w, h, guiX, guiY;
    std::optional<Vector2> selected;
  };
  const Case cases[] = {
      {1080, 1920, 202, 419, std::nullopt},  // just above the board
      {1080, 1920, 202, 420, Vector2{1, 7}}, {1080, 1920, 202, 554, Vector2{1, 7}},
      {1080, 1920, 202, 555, Vector2{1, 6}}, {1080, 1920, 202, 1499, Vector2{1, 0}},
      {1080, 1920, 202, 1500, std::nullopt},  // just below: never the bottom rank
      {1080, 1920, 202, 1510, std::nullopt}, {540, 960, 100, 209, std::nullopt},
      {540, 960, 100, 210, Vector2{1, 7}},   {540, 960, 100, 276, Vector2{1, 7}},
      {540, 960, 100, 277, Vector2{1, 6}},   {540, 960, 100, 679, Vector2{1, 0}},
      {540, 960, 100, 745, Vector2{1, 0}},   {540, 960, 100, 746, std::nullopt},
  };
  for (const Case& c : cases) {
    loop.reset();
    s.casellaSelezionata.reset();
    NewMatch();
    Open(c.w, c.h);
    Frames(1);
    Tap(c.guiX, c.guiY);
    EXPECT_EQ(s.casellaSelezionata, c.selected) << c.w << "x" << c.h << " row " << c.guiY;
  }
}

TEST_F(MatchDriver, ClocksRunForTheArmyToMoveAndKeepRealTime) {
  NewMatch();
  start->match.withTime = true;
  start->match.white = start->match.black = 300000;
  start->match.clockRecord = true;
  start->timeStart = "300000";
  Open();
  Frames(600);  // ten seconds at 60 frames a second
  EXPECT_NEAR(s.TimeInMillisecondsForWhite(), 290000, 1);
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), 300000);
  EXPECT_EQ(LabelText("bianco1"), "04:50");
  EXPECT_EQ(LabelText("nero2"), "05:00");

  // e2-e4: Black's clock runs from the frame of the move on, White's stops.
  TapSquare(4, 1);
  TapSquare(4, 3);
  ASSERT_EQ(s.turn(), 1);
  const int32_t white = s.TimeInMillisecondsForWhite();
  const int32_t black = s.TimeInMillisecondsForBlack();
  EXPECT_LT(black, 300000);
  Frames(60, 1.0f / 2000);  // very short frames still count
  EXPECT_NEAR(s.TimeInMillisecondsForBlack(), black - 30, 1);
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), white);
}

TEST_F(MatchDriver, FallenFlagEndsTheMatchLikeAMate) {
  NewMatch();
  start->match.withTime = true;
  start->match.white = 40;
  start->match.black = 60000;
  start->match.clockRecord = true;
  start->timeStart = "60000";
  Open();
  Frames(3);
  EXPECT_FALSE(s.FinePartita());
  EXPECT_EQ(LabelText("bianco2"), "00.00");  // below zero for one frame
  Frames(1);
  EXPECT_TRUE(s.FinePartita());
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 0);
  EXPECT_EQ(s.checkState(), CheckState::ScaccoMattoBianco);
  Frames(1);
  EXPECT_TRUE(Shown("scaccoMattoBianco"));
  EXPECT_FALSE(Shown("scaccoMattoNero"));
  EXPECT_EQ(LabelText("scaccoMattoBiancoTitle"), "Time is up");
  // The banner lies over the board, so it is drawn again above it.
  std::vector<std::string> texts;
  for (const plat::GuiCall& c : loop->GetGui().Calls())
    if (c.kind == plat::GuiCall::Kind::Label && OffTheSquares(loop->GetGui(), c))
      texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Time is up", "Black wins", "White's time ran out."}));

  const int32_t black = s.TimeInMillisecondsForBlack();
  Frames(30);
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 0);  // both clocks stop
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), black);
  TapSquare(4, 6);
  EXPECT_FALSE(s.casellaSelezionata);  // input is closed
}

TEST_F(MatchDriver, ExitWithoutMovesSavesNothing) {
  NewMatch();
  Open();
  manager->ButtonExitOnClick();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
  EXPECT_FALSE(fs::exists(root / "data" / "Replay.txt"));
}

TEST_F(MatchDriver, ExitAppendsTheMatchToTheFileItReadsFirst) {
  std::string before;
  for (int i = 1; i <= 4; ++i)
    before += "Old" + std::to_string(i) + "/1/1/2026/0123/0123/4143 /0/0/\n";
  std::ofstream(root / "data" / "Replay.txt") << before;
  NewMatch("4143 3634 ");
  start->match.formazioneNeri = "13";
  start->match.increment = 2000;
  start->match.clockRecord = true;
  start->match.cronologiaTempi = {299000, 298000};
  start->timeStart = "300000";
  Open();
  manager->ButtonExitOnClick();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
  EXPECT_EQ(ReplayFile(),
            before + "Match5/23/12/2026/0123/13/4143 3634 /300000/2000/299000&298000\n");
  ASSERT_EQ(Settings.replays.size(), 5u);
  EXPECT_EQ(Settings.replays[4].nome, "Match5");
}

TEST_F(MatchDriver, ExitWaitsForAPendingPromotion) {
  NewMatch(kBeforePromotion);
  Open();
  Frames(1);
  TapSquare(1, 6);
  TapSquare(2, 7);  // b7xc8
  ASSERT_TRUE(s.selezionePromozionePedoni());
  manager->ButtonExitOnClick();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  EXPECT_FALSE(fs::exists(root / "data" / "Replay.txt"));

  // The chooser (queen, rook, bishop, knight from x 270, 135 px each, at y
  // 892) answers through the screen's authority.
  Tap(270 + 3 * 135 + 67, 892 + 67);
  EXPECT_FALSE(s.selezionePromozionePedoni());
  EXPECT_EQ(s.CronologiaMovimenti(), std::string(kBeforePromotion) + "1627C");
  manager->ButtonExitOnClick();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
  EXPECT_EQ(ReplayFile(),
            "Match1/23/12/2026/0123/0123/" + std::string(kBeforePromotion) + "1627C/0/0/\n");
}

TEST_F(MatchDriver, FailedSaveKeepsTheMatchAndRetriesWithoutDuplicates) {
  NewMatch("4143 ");
  Open();
  Settings.replaysRead = true;                           // as after the menu read an empty file
  fs::create_directories(root / "data" / "Replay.txt");  // a folder cannot be replaced by a file
  manager->ButtonExitOnClick();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  EXPECT_TRUE(Shown("SaveFailedDialog"));
  EXPECT_EQ(LabelText("SaveFailedText").rfind("Could not save the replay: ", 0), 0u)
      << LabelText("SaveFailedText");
  EXPECT_TRUE(Settings.replays.empty());
  EXPECT_FALSE(loop->GetUi().Find("ButtonExit")->interactable);
  Frames(600);
  EXPECT_TRUE(Shown("SaveFailedDialog"));  // it stays while nothing else happens

  // Retry while the folder is still there: the dialog again, nothing added.
  manager->ButtonRetrySaveOnClick();
  Frames(1);
  EXPECT_TRUE(Shown("SaveFailedDialog"));
  EXPECT_TRUE(Settings.replays.empty());

  fs::remove_all(root / "data" / "Replay.txt");
  manager->ButtonRetrySaveOnClick();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
  EXPECT_EQ(ReplayFile(), "Match1/23/12/2026/0123/0123/4143 /0/0/\n");
}

TEST_F(MatchDriver, AFailedSaveOffersRetryOrLeavingWithoutSavingAskedTwice) {
  // What makes the save fail, and how the player goes on from the dialog.
  struct Case {
    const char* what;
    std::function<void(const fs::path& data)> breakIt;
    std::vector<std::string>
        steps;           // "exit", "leave" (the back key's dialog), "retry", "unsaved", "back"
    const char* screen;  // afterwards
    bool dialog;
  };
  const auto folder = [](const fs::path& d) {
    fs::create_directories(d / "Replay.txt" / "inside");
  };
  const auto full = [](const fs::path& d) {
    // A device in the file's place, through a link: no replay can go there.
    fs::create_symlink("/dev/full", d / "Replay.txt");
  };
  const Case cases[] = {
      {"folder, exit", folder, {"exit"}, "PlayOffline", true},
      {"folder, exit, back key", folder, {"exit", "back"}, "PlayOffline", false},
      {"folder, exit, unsaved once", folder, {"exit", "unsaved"}, "PlayOffline", true},
      {"folder, exit, unsaved twice", folder, {"exit", "unsaved", "unsaved"}, "Menu", false},
      {"folder, leave dialog, unsaved twice",
       folder,
       {"leave", "unsaved", "unsaved"},
       "Menu",
       false},
      {"folder, unsaved once, retry", folder, {"exit", "unsaved", "retry"}, "PlayOffline", true},
      {"device, exit, unsaved twice", full, {"exit", "unsaved", "unsaved"}, "Menu", false},
      {"device, exit, back key, exit", full, {"exit", "back", "exit"}, "PlayOffline", true},
  };
  for (const Case& c : cases) {
    loop.reset();
    ResetGameState();
    fs::remove_all(root / "data");
    fs::create_directories(root / "data");
    c.breakIt(root / "data");
    NewMatch("4143 ");
    Open();
    Settings.replaysRead = true;
    for (const std::string& step : c.steps) {
      if (step == "exit") manager->ButtonExitOnClick();
      if (step == "leave") {
        Frames(1, 1.0f / 60);
        plat::InputFrame f;
        f.frameDuration = 1.0f / 60;
        f.backKey = true;
        loop->Step(f);
        manager->ButtonLeaveOnClick();
      }
      if (step == "retry") manager->ButtonRetrySaveOnClick();
      if (step == "unsaved") manager->ButtonLeaveUnsavedOnClick();
      if (step == "back") {
        plat::InputFrame f;
        f.frameDuration = 1.0f / 60;
        f.backKey = true;
        loop->Step(f);
      }
      Frames(1);
    }
    EXPECT_EQ(loop->GetEngine().CurrentScreen(), c.screen) << c.what;
    if (std::string(c.screen) == "PlayOffline") {
      EXPECT_EQ(Shown("SaveFailedDialog"), c.dialog) << c.what;
      EXPECT_EQ(SharedPlayOffline.CronologiaMovimenti(), "4143 ")
          << c.what << ": the match is all there";
    }
    EXPECT_TRUE(Settings.replays.empty()) << c.what;
  }
  fs::remove_all(root / "data");
}

TEST_F(MatchDriver, TheFailedSaveDialogIsTidyAtEverySize) {
  const std::pair<int, int> sizes[] = {{1080, 1920}, {540, 960},  {360, 640},   {1920, 1080},
                                       {1280, 720},  {1024, 768}, {1000, 1000}, {2560, 1080}};
  for (const auto& [w, h] : sizes) {
    for (bool asked : {false, true}) {
      loop.reset();
      ResetGameState();
      fs::remove_all(root / "data");
      fs::create_directories(root / "data" / "Replay.txt");
      NewMatch("4143 ");
      Open(w, h);
      Settings.replaysRead = true;
      manager->ButtonExitOnClick();
      Frames(1);
      if (asked) manager->ButtonLeaveUnsavedOnClick();
      Frames(1);
      ASSERT_TRUE(Shown("SaveFailedDialog")) << w << "x" << h;
      auto& gui = static_cast<plat::GuiRecorder&>(loop->GetGui());
      for (const std::string& problem :
           plat::CheckTidy(plat::GatherTidyScene(loop->GetUi(), gui.Calls(), gui.Elements(), w, h)))
        for (const char* mine : {"SaveFailed", "ButtonRetrySave", "ButtonLeaveUnsaved"})
          EXPECT_EQ(problem.find(mine), std::string::npos)
              << w << "x" << h << (asked ? " asked: " : ": ") << problem;
    }
  }
  fs::remove_all(root / "data");
}

TEST_F(MatchDriver, ASaveAppendsItsLineAndLeavesTheOthersAsTheyWere) {
  struct Case {
    const char* before;  // Replay.txt as the menu read it
    const char* after;
  };
  const Case cases[] = {
      {"", "Match1/23/12/2026/0123/0123/4143 /0/0/\n"},
      {"Old/1/2/2019/0123/0123/6163 \n",
       "Old/1/2/2019/0123/0123/6163 \nMatch2/23/12/2026/0123/0123/4143 /0/0/\n"},
      {"Old/1/2/2019/0123/0123/6163 ",
       "Old/1/2/2019/0123/0123/6163 \nMatch2/23/12/2026/0123/0123/4143 /0/0/\n"},
      {"Crlf/1/2/2019/0123/0123/6163 /0/0/\r\n",
       "Crlf/1/2/2019/0123/0123/6163 /0/0/\r\nMatch2/23/12/2026/0123/0123/4143 /0/0/\n"},
  };
  for (const Case& c : cases) {
    loop.reset();
    ResetGameState();
    NewMatch("4143 ");
    Open();
    std::ofstream(root / "data" / "Replay.txt", std::ios::binary) << c.before;
    ASSERT_FALSE(LoadReplays().error);
    manager->ButtonExitOnClick();
    Frames(1);
    EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu") << c.before;
    EXPECT_EQ(ReplayFile(), c.after) << c.before;
    fs::remove(root / "data" / "Replay.txt");
  }
}

// The disk held up by a job that waits for the test's word, as a slow disk would.
struct HeldDisk {
  explicit HeldDisk(plat::Storage& storage) {
    storage.Background([f = released.get_future().share()] { f.wait(); });
  }
  void Release() { released.set_value(); }
  std::promise<void> released;
};

TEST_F(MatchDriver, ExitLeavesOnceTheLineIsWrittenWithoutTheFramesWaiting) {
  NewMatch("4143 ");
  Open(1080, 1920, /*awaitWrites=*/false);
  Settings.replaysRead = true;
  HeldDisk disk(loop->GetStorage());
  manager->ButtonExitOnClick();
  // The frames go on while the disk is held; the list has the match at once.
  Frames(30);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  ASSERT_EQ(Settings.replays.size(), 1u);
  EXPECT_EQ(Settings.replays[0].nome, "Match1");
  manager->ButtonExitOnClick();  // a second press while saving adds nothing
  disk.Release();
  loop->GetStorage().WaitForBackground();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
  EXPECT_EQ(ReplayFile(), "Match1/23/12/2026/0123/0123/4143 /0/0/\n");
  EXPECT_EQ(Settings.replays.size(), 1u);
}

TEST_F(MatchDriver, ClosingTheWindowEndsOnlyAfterThePendingWrite) {
  NewMatch("4143 ");
  Open(1080, 1920, /*awaitWrites=*/false);
  Settings.replaysRead = true;
  HeldDisk disk(loop->GetStorage());
  std::atomic<bool> returned{false};
  bool returnedWhileHeld = false;
  std::thread later([&] {
    // The close must not return while the disk is held: a short quiet window.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!returned && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    returnedWhileHeld = returned;
    disk.Release();
  });
  loop->RequestClose();  // saves, and returns once the line is on disk
  returned = true;
  later.join();
  EXPECT_FALSE(returnedWhileHeld);
  EXPECT_EQ(ReplayFile(), "Match1/23/12/2026/0123/0123/4143 /0/0/\n");
}

// Closing the window when the match's save fails keeps the program open on
// the failed-save dialog until the player answers it: Retry saves and ends
// the program, Leave without saving (asked once more) ends it unsaved, the
// back key calls the close off. Another close while the dialog is open tries
// the save again; only a save that went through lets the close end the game.
TEST_F(MatchDriver, ClosingTheWindowWhenTheSaveFailsWaitsForTheDialogsAnswer) {
  const std::string line = "Match1/23/12/2026/0123/0123/4143 /0/0/\n";
  struct Case {
    const char* what;
    // "close" (the window's), "retry", "unsaved", "back" (the key), "exit",
    // "mend" (the disk takes the file again), "end" (the program's end)
    std::vector<std::string> steps;
    bool quit;
    bool dialog;         // shown afterwards, when the game goes on
    const char* text;    // its text begins so, when shown
    const char* screen;  // afterwards
    bool saved;
  };
  const char* failed = "Could not save the replay: cannot write Replay.txt (open): Is a directory";
  const char* confirm = "Leave without saving? This match will not be kept.\nPress again to close.";
  const Case cases[] = {
      {"close", {"close"}, false, true, failed, "PlayOffline", false},
      {"close twice", {"close", "close"}, false, true, failed, "PlayOffline", false},
      {"close, disk mended, close",
       {"close", "mend", "close"},
       true,
       false,
       "",
       "PlayOffline",
       true},
      {"close, retry", {"close", "retry"}, false, true, failed, "PlayOffline", false},
      {"close, disk mended, retry",
       {"close", "mend", "retry"},
       true,
       false,
       "",
       "PlayOffline",
       true},
      {"close, unsaved once", {"close", "unsaved"}, false, true, confirm, "PlayOffline", false},
      {"close, unsaved twice, the end",
       {"close", "unsaved", "unsaved", "mend", "end"},
       true,
       false,
       "",
       "PlayOffline",
       false},
      {"close, back key", {"close", "back"}, false, false, "", "PlayOffline", false},
      {"close, back key, mended, close",
       {"close", "back", "mend", "close"},
       true,
       false,
       "",
       "PlayOffline",
       true},
      {"close, back key, mended, exit",
       {"close", "back", "mend", "exit"},
       false,
       false,
       "",
       "Menu",
       true},
      {"exit, close", {"exit", "close"}, false, true, failed, "PlayOffline", false},
      {"exit, mended, close", {"exit", "mend", "close"}, true, false, "", "PlayOffline", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loop.reset();
    ResetGameState();
    fs::remove_all(root / "data");
    fs::create_directories(root / "data" / "Replay.txt" / "inside");
    NewMatch("4143 ");
    Open();
    Settings.replaysRead = true;
    Frames(1);
    for (const std::string& step : c.steps) {
      if (step == "close") loop->RequestClose();
      if (step == "end") loop->Shutdown();
      if (step == "mend") fs::remove_all(root / "data" / "Replay.txt");
      if (step == "retry") manager->ButtonRetrySaveOnClick();
      if (step == "unsaved") manager->ButtonLeaveUnsavedOnClick();
      if (step == "exit") manager->ButtonExitOnClick();
      if (loop->QuitRequested()) continue;
      plat::InputFrame f;
      f.frameDuration = 1.0f / 60;
      f.backKey = step == "back";
      loop->Step(f);
    }
    EXPECT_EQ(loop->QuitRequested(), c.quit);
    EXPECT_EQ(loop->GetEngine().CurrentScreen(), c.screen);
    if (!c.quit) {
      Frames(30);  // the game goes on
      if (std::string(c.screen) == "PlayOffline") {
        EXPECT_EQ(Shown("SaveFailedDialog"), c.dialog);
        EXPECT_EQ(LabelText("SaveFailedText").rfind(c.text, 0), 0u) << LabelText("SaveFailedText");
        EXPECT_EQ(SharedPlayOffline.CronologiaMovimenti(), "4143 ");
      }
    }
    EXPECT_EQ(fs::is_regular_file(root / "data" / "Replay.txt") ? ReplayFile() : "",
              c.saved ? line : "");
    loop->Shutdown();
    EXPECT_EQ(fs::is_regular_file(root / "data" / "Replay.txt") ? ReplayFile() : "",
              c.saved ? line : "")
        << "the end saves nothing more";
  }
  fs::remove_all(root / "data");
}

// After an undo nothing stays selected, so the next tap selects; the undone
// move's bonus goes with it, the time its player spent thinking does not
// come back, and the other army's clock keeps what it spent too.
TEST_F(MatchDriver, UndoClearsTheSelectionAndTakesBackTheBonus) {
  NewMatch();
  start->match.withTime = true;
  start->match.white = start->match.black = 60000;
  start->match.increment = 2000;
  start->match.clockRecord = true;
  start->timeStart = "60000";
  Open();
  Frames(60);  // White-blue thinks for a second
  TapSquare(4, 1);
  TapSquare(4, 3);
  ASSERT_EQ(s.CronologiaMovimenti(), "4143 ");
  const int32_t whiteAtTheMove = s.TimeInMillisecondsForWhite() - 2000;
  EXPECT_NEAR(whiteAtTheMove, 60000 - 1000 - 2 * 17, 2);
  TapSquare(3, 6);  // Black-blue selects d7
  ASSERT_EQ(Markers(), 2);
  Frames(30);
  const int32_t black = s.TimeInMillisecondsForBlack();

  manager->ButtonBackOnClick();
  EXPECT_EQ(s.CronologiaMovimenti(), "");
  EXPECT_FALSE(s.casellaSelezionata);
  EXPECT_EQ(Markers(), 0);
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), whiteAtTheMove);
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), black);
  // The first tap selects again, whatever was selected before.
  TapSquare(4, 1);
  EXPECT_EQ(s.casellaSelezionata, (Vector2{4, 1}));
  EXPECT_EQ(Markers(), 2);
}

// An undo that cannot be done says why, and leaves the match as it is.
TEST_F(MatchDriver, ARefusedUndoSaysWhy) {
  struct Case {
    const char* name;
    std::string history;
    bool promote, flagFall;
    const char* message;
  };
  const Case cases[] = {
      {"no move yet", "", false, false, "No move to take back."},
      {"promotion open", kBeforePromotion, true, false, "Choose the piece for the pawn first."},
      {"fallen flag", "4143 ", false, true, "Time ran out: the result stands."},
  };
  for (const Case& c : cases) {
    loop.reset();
    NewMatch(c.history);
    Open();
    Frames(1);
    if (c.promote) {
      TapSquare(1, 6);
      TapSquare(2, 7);
      ASSERT_TRUE(s.selezionePromozionePedoni()) << c.name;
    }
    if (c.flagFall) s.FlagFall(Army::Black);
    const std::string before = s.CronologiaMovimenti();
    manager->ButtonBackOnClick();
    Frames(1);
    EXPECT_EQ(s.CronologiaMovimenti(), before) << c.name;
    EXPECT_TRUE(Shown("Message")) << c.name;
    EXPECT_EQ(LabelText("Message"), c.message) << c.name;
    Frames(4 * 60);  // a refusal's notice goes by itself
    EXPECT_FALSE(Shown("Message")) << c.name;
  }
}

// Closing the window saves the match as exit does, once, before the program
// ends; whatever comes after saves nothing more.
TEST_F(MatchDriver, ClosingTheWindowSavesTheMatchOnce) {
  const std::string line = "Match1/23/12/2026/0123/0123/4143 /0/0/\n";
  struct Case {
    const char* name;
    std::string history;
    std::function<void()> before;  // then the window closes, twice
    std::string file;              // Replay.txt afterwards
  };
  const Case cases[] = {
      {"during play", "4143 ", [] {}, line},
      {"after exit", "4143 ",
       [this] {
         manager->ButtonExitOnClick();
         Frames(1);
       },
       line},
      {"without a move", "", [] {}, ""},
      // Left as the history stands: a match left during the choice.
      {"during a promotion", kBeforePromotion,
       [this] {
         TapSquare(1, 6);
         TapSquare(2, 7);
         ASSERT_TRUE(s.selezionePromozionePedoni());
       },
       "Match1/23/12/2026/0123/0123/" + std::string(kBeforePromotion) + "1627 /0/0/\n"},
  };
  for (const Case& c : cases) {
    loop.reset();
    fs::remove(root / "data" / "Replay.txt");
    Settings = {};
    NewMatch(c.history);
    Open();
    Frames(1);
    c.before();
    loop->RequestClose();
    EXPECT_TRUE(loop->QuitRequested()) << c.name;
    loop->RequestClose();
    loop->Shutdown();
    EXPECT_EQ(ReplayFile(), c.file) << c.name;
  }
}

// The back key asks before leaving; while it asks, the board and the undo
// and exit buttons take nothing, and the clocks run on.
TEST_F(MatchDriver, BackKeyAsksBeforeLeaving) {
  NewMatch("4143 ");
  start->match.withTime = true;
  start->match.white = start->match.black = 60000;
  Open();
  Frames(1);
  auto escape = [this] {
    plat::InputFrame f;
    f.frameDuration = 1.0f / 60;
    f.backKey = true;
    loop->Step(f);
  };
  auto click = [this](const char* name) {
    loop->QueueClick(*loop->GetUi().Find(name));
    Frames(1);
  };
  escape();
  EXPECT_TRUE(manager->LeaveDialogOpen());
  EXPECT_TRUE(Shown("LeaveDialog"));
  EXPECT_EQ(LabelText("LeaveDialogText"), "Leave the match? It is saved as a replay.");
  EXPECT_FALSE(loop->GetUi().Find("ButtonBack")->interactable);
  EXPECT_FALSE(loop->GetUi().Find("ButtonExit")->interactable);
  const int32_t black = s.TimeInMillisecondsForBlack();
  TapSquare(3, 6);
  EXPECT_FALSE(s.casellaSelezionata);  // the board waits
  EXPECT_LT(s.TimeInMillisecondsForBlack(), black);
  // The dialog is drawn over the board, its answers with it.
  std::vector<std::string> texts;
  for (const plat::GuiCall& call : loop->GetGui().Calls())
    if (call.kind == plat::GuiCall::Kind::Label && OffTheSquares(loop->GetGui(), call))
      texts.push_back(call.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Leave the match? It is saved as a replay.", "Leave",
                                             "Stay"}));

  escape();  // back again is Stay
  EXPECT_FALSE(Shown("LeaveDialog"));
  EXPECT_TRUE(loop->GetUi().Find("ButtonBack")->interactable);
  escape();
  click("ButtonStay");
  EXPECT_FALSE(Shown("LeaveDialog"));
  TapSquare(3, 6);
  EXPECT_EQ(s.casellaSelezionata, (Vector2{3, 6}));

  escape();
  click("ButtonLeave");
  Frames(1);  // the saved line is reported back in the next frame
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
  EXPECT_EQ(ReplayFile(), "Match1/23/12/2026/0123/0123/4143 /0/0/\n");
}

// With a promotion open the back key shows the chooser is waiting instead.
TEST_F(MatchDriver, BackKeyWaitsForAPendingPromotion) {
  NewMatch(kBeforePromotion);
  Open();
  Frames(1);
  TapSquare(1, 6);
  TapSquare(2, 7);
  ASSERT_TRUE(s.selezionePromozionePedoni());
  plat::InputFrame f;
  f.frameDuration = 1.0f / 60;
  f.backKey = true;
  loop->Step(f);
  EXPECT_FALSE(Shown("LeaveDialog"));
  EXPECT_EQ(LabelText("Message"), "Choose the piece for the pawn first.");
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
}

// The end of play clears the selection and the markers, and the board takes
// no more presses: after a mate as after a fallen flag.
TEST_F(MatchDriver, TheEndOfPlayClearsTheSelection) {
  struct Case {
    const char* name;
    std::string history;
    int32_t whiteClock;          // 0: no clocks
    int fromX, fromY, toX, toY;  // the last move; to -1: the flag falls instead
  };
  const Case cases[] = {
      {"mate", "5152 4644 6163 0605 0102 ", 0, 3, 7, 7, 3},
      {"fallen flag", "", 200, 4, 1, -1, -1},
  };
  for (const Case& c : cases) {
    loop.reset();
    NewMatch(c.history);
    if (c.whiteClock) {
      start->match.withTime = true;
      start->match.white = c.whiteClock;
      start->match.black = 60000;
    }
    Open();
    Frames(1);
    TapSquare(c.fromX, c.fromY);
    ASSERT_GT(Markers(), 0) << c.name;
    if (c.toX >= 0)
      TapSquare(c.toX, c.toY);
    else
      Frames(30);
    ASSERT_TRUE(s.partita.Over()) << c.name;
    EXPECT_FALSE(s.casellaSelezionata) << c.name;
    EXPECT_EQ(Markers(), 0) << c.name;
    const std::string history = s.CronologiaMovimenti();
    TapSquare(0, 6);
    TapSquare(0, 1);
    EXPECT_FALSE(s.casellaSelezionata) << c.name;
    EXPECT_EQ(Markers(), 0) << c.name;
    EXPECT_EQ(s.CronologiaMovimenti(), history) << c.name;
  }
}

// Each ending is named in words beside its banner: which army is mated or
// ran out of time, which player has no legal move and whether its partner
// would have had one, a draw by insufficient material.
TEST_F(MatchDriver, EachEndingIsNamedInWords) {
  struct Case {
    const char* name;
    std::string history;
    bool flagFall;
    const char* banner;
    const char* title;
    const char* result;
    const char* detail;
  };
  const Case cases[] = {
      {"mate", "5152 4644 6163 0605 0102 3773 ", false, "scaccoMattoBianco", "Checkmate",
       "Black wins", "White-red has no legal move: White is checkmated."},
      {"mate, the partner could have moved", "4142 2624 5152 1614 0102 3634 5014 ", false,
       "scaccoMattoNero", "Checkmate", "White wins",
       "Black-red has no legal move (Black-blue would have had one): Black is checkmated."},
      {"stalemate",
       "7172 0604 0103 3634 6163 2763 6052 4644 7263 7674 5244 1614 3132 2624 0314 6775 0001 5655 "
       "4142 "
       "7563 3063 3746 7074 7767 0104 0704 7470 6777 6366 0414 7077 4737 2122 1411 5153 3726 2011 "
       "5544 "
       "7757 2636 6646 3625 5344 2514 4624 1405 5717 3433 2233 ",
       false, "stallo", "Stalemate", "Draw", "Black-blue has no legal move and is not in check."},
      {"stalemate, the partner could have moved",
       "1022 3634 0103 0604 0010 2745 4143 1615 1113 3443 3133 0413 1013 0703 5152 5655 2203 3733 "
       "5014 "
       "4756 1333 4352 6152 2624 0324 4536 1436 6775 2075 1736 2123 6675 3336 5667 4051 1524 3646 ",
       false, "stallo", "Stalemate", "Draw",
       "Black-blue has no legal move (Black-red would have had one): stalemate."},
      {"insufficient material",
       "7173 7674 0102 6755 6162 1615 5061 6665 6263 7463 3133 7773 2053 4644 7073 2625 5344 0604 "
       "4143 "
       "6564 3063 2716 4030 3634 4417 1627 4334 2534 6364 0717 6134 5702 1002 0403 3456 4756 6420 "
       "3733 "
       "3040 5667 2075 3311 7333 5547 7515 1102 3353 4755 0002 1715 5355 6777 0203 1555 2123 7776 "
       "0300 "
       "5551 4051 7666 0005 2705 5140 6657 4031 0523 ",
       false, "stallo", "Draw", "Insufficient material",
       "Neither army has the pieces left to checkmate."},
      {"fallen flag", "4143 ", true, "scaccoMattoNero", "Time is up", "White wins",
       "Black's time ran out."},
  };
  for (const Case& c : cases) {
    loop.reset();
    NewMatch(c.history);
    Open();
    if (c.flagFall) s.FlagFall(Army::Black);
    Frames(1);
    ASSERT_TRUE(Shown(c.banner)) << c.name;
    const std::string b = c.banner;
    EXPECT_EQ(LabelText((b + "Title").c_str()), c.title) << c.name;
    EXPECT_EQ(LabelText((b + "Result").c_str()), c.result) << c.name;
    EXPECT_EQ(LabelText((b + "Detail").c_str()), c.detail) << c.name;
    // The words lie over the board, drawn again above it.
    bool drawn = false;
    for (const plat::GuiCall& call : loop->GetGui().Calls())
      drawn = drawn || (call.kind == plat::GuiCall::Kind::Label && call.text == c.detail);
    EXPECT_TRUE(drawn) << c.name;
  }
}

}  // namespace
