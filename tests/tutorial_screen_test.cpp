// The tutorial inside a real frame loop with its real layout: the stage
// panels, what each stage draws, and the guided first move.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "gamestate/settings.h"
#include "match/board_drawing.h"
#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match/move_list_view.h"
#include "match/shared_play_offline.h"
#include "match_test_support.h"
#include "platform/frame_loop.h"
#include "platform_support.h"
#include "tutorial/tutorial.h"

namespace fs = std::filesystem;

namespace {

class TutorialScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    match_test::ResetMatchState();
    root = platform_test::FreshTestFolder("sarnivel-tutorial-");
    fs::create_directories(root / "data");
    // A stand-in for the menu the tutorial can be left for.
    fs::create_directories(root / "assets" / "layouts");
    std::ofstream(root / "assets" / "layouts" / "Menu.json") << R"({"root": {"name": "Canvas"}})";
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root), nullptr);
    loop->GetEngine().RegisterScreen("Tutorial",
                                     [this](plat::Screen& s) { tutorial = &s.Add<Tutorial>(); });
    loop->GetEngine().RegisterScreen("Menu", [](plat::Screen&) {});
    // The game's own match screen, so what it builds from the hand-over can be read.
    loop->GetEngine().RegisterScreen("PlayOffline",
                                     [](plat::Screen& s) { AddPlayOfflineComponents(s); });
  }
  void TearDown() override {
    loop.reset();
    match_test::ResetMatchState();
    test_folders::RemoveWhenPassed(root);
  }
  void Start() {
    loop->Start("Tutorial");
    Frame();
  }
  void Key() {
    plat::InputFrame f;
    f.frameDuration = 1.0f / 60;
    f.backKey = true;
    loop->Step(f);
  }
  bool Shown(const char* name) { return loop->GetUi().Find(name)->ActiveInHierarchy(); }
  std::string Screen() { return loop->GetEngine().CurrentScreen(); }
  // What the last pass drew, call by call.
  std::vector<std::tuple<plat::GuiCall::Kind, plat::Rect, std::string>> Drawn() {
    std::vector<std::tuple<plat::GuiCall::Kind, plat::Rect, std::string>> out;
    for (const plat::GuiCall& c : loop->GetGui().Calls()) out.emplace_back(c.kind, c.rect, c.text);
    return out;
  }
  void Frame(bool press = false, float x = 0, float y = 0) {
    plat::InputFrame f;
    f.frameDuration = 1.0f / 60;
    f.pointerPressed = f.pointerDown = press;
    f.pointerGui = {x, y};
    loop->Step(f);
    if (press) {
      f.pointerPressed = f.pointerDown = false;
      f.pointerReleased = true;
      loop->Step(f);
    }
  }
  // A touch on the middle of square [x, y] at 1080x1920 (board at 420, squares of 135).
  void TouchSquare(int x, int y) { Frame(true, 67 + 135 * x, 420 + 135 * (7 - y) + 67); }
  void ToStage(int stage) {
    for (int i = tutorial->Stage(); i < stage; ++i) {
      loop->GetUi().Find("ButtonStage" + std::to_string(i))->onClick();
      Frame();
    }
  }
  std::vector<int> Visible() {
    std::vector<int> shown;
    for (int i = 0; i < tutorial::kStages; ++i)
      if (loop->GetUi().Find("Stage" + std::to_string(i))->ActiveInHierarchy()) shown.push_back(i);
    return shown;
  }
  std::vector<plat::GuiCall> Calls(plat::GuiCall::Kind kind) {
    std::vector<plat::GuiCall> out;
    for (const plat::GuiCall& c : loop->GetGui().Calls())
      if (c.kind == kind) out.push_back(c);
    return out;
  }
  int Marks() {
    int n = 0;
    for (auto& file : tutorial->Scacchiera())
      for (const Casella& c : file) n += c.cerchioPerSpostamenti;
    return n;
  }

  fs::path root;
  std::unique_ptr<plat::FrameLoop> loop;
  Tutorial* tutorial = nullptr;
};

TEST_F(TutorialScreen, EachPageButtonAdvancesExactlyOneStage) {
  Start();
  EXPECT_EQ(tutorial->Stage(), 0);
  EXPECT_EQ(Visible(), std::vector<int>{0});
  for (int i = 0; i < 5; ++i) {
    loop->GetUi().Find("ButtonStage" + std::to_string(i))->onClick();
    Frame();
    EXPECT_EQ(tutorial->Stage(), i + 1);
    EXPECT_EQ(Visible(), std::vector<int>{i + 1});
  }
  // No button leaves the last two stages.
  tutorial->OnStage4Click();
  tutorial->OnStage0Click();
  EXPECT_EQ(tutorial->Stage(), 5);
  EXPECT_EQ(Visible(), std::vector<int>{5});
}

TEST_F(TutorialScreen, TheBoardAlwaysUsesTheFirstSkinsAndTheBoxFollowsTheStage) {
  Settings.scacchiera = "2";
  Settings.pezzi = "1";
  Start();
  // Stage 0: no board, and no text box for one; the turn box alone, whose
  // box is the layout's control TurnBox.
  for (const plat::GuiCall& c : Calls(plat::GuiCall::Kind::Texture))
    EXPECT_EQ(c.text.rfind("Scacchiere/", 0), std::string::npos);
  EXPECT_TRUE(Calls(plat::GuiCall::Kind::Box).empty());

  for (int stage = 1; stage <= 4; ++stage) {
    ToStage(stage);
    int boards = 0, pieces = 0;
    for (const plat::GuiCall& c : Calls(plat::GuiCall::Kind::Texture)) {
      boards += c.text == "Scacchiere/0";
      pieces += c.text.rfind("Pezzi/0/", 0) == 0;
      EXPECT_EQ(c.text.rfind("Pezzi/1/", 0), std::string::npos);
    }
    EXPECT_EQ(boards, 1) << "stage " << stage;
    EXPECT_EQ(pieces, 32) << "stage " << stage;
    // The text box above the board, from stage 3 under it.
    ASSERT_EQ(Calls(plat::GuiCall::Kind::Box).size(), 1u) << stage;
    const plat::Rect box = Calls(plat::GuiCall::Kind::Box).back().rect;
    ASSERT_TRUE(tutorial->Drawn()) << stage;
    const BoardView& board = *tutorial->Drawn();
    // The tutorial's board is its own; the local match's is left where it was.
    EXPECT_EQ(SharedPlayOffline.vista, BoardView{}) << stage;
    if (stage >= 3)
      EXPECT_GE(box.y, board.top + 8 * board.squareSize) << stage;
    else
      EXPECT_LE(box.y + box.h, board.top) << stage;
  }
}

TEST_F(TutorialScreen, OnlyAWhitePawnEndsTheFifthStage) {
  Start();
  ToStage(5);
  TouchSquare(4, 6);       // a black pawn
  TouchSquare(4, 4);       // an empty square
  TouchSquare(1, 0);       // a white knight
  Frame(true, 500, 300);   // above the board
  Frame(true, 500, 1501);  // just below it
  EXPECT_EQ(tutorial->Stage(), 5);
  EXPECT_EQ(Marks(), 0);

  TouchSquare(4, 1);
  EXPECT_EQ(tutorial->Stage(), 6);
  EXPECT_EQ(Visible(), std::vector<int>{6});
  EXPECT_EQ(Marks(), 2);
  EXPECT_TRUE(tutorial->Scacchiera()[4][2].cerchioPerSpostamenti);
  EXPECT_TRUE(tutorial->Scacchiera()[4][3].cerchioPerSpostamenti);
  // The marks are dots of a third of a square in the middle of each square
  // (each an edge and a face).
  int marks = 0;
  for (const plat::GuiCall& c : Calls(plat::GuiCall::Kind::Shape))
    if (c.text == "move target" && c.thickness == 0 && c.rect.w == 45) {
      ++marks;
      EXPECT_EQ(c.rect.x, 4 * 135 + 45);
    }
  EXPECT_EQ(marks, 2);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Tutorial");
}

TEST_F(TutorialScreen, TheGuidedMoveOpensAMatchWithoutClocks) {
  // Left over from an earlier clocked match, Black-blue to move.
  ManagerPlayOffline::timeStart = "300000";
  MatchStart earlier;
  earlier.formazioneBianchi = "02";
  earlier.cronologiaMovimenti = "4143 ";
  earlier.clockRecord = true;
  earlier.cronologiaTempi = {1};
  earlier.withTime = true;
  earlier.white = earlier.black = 300000;
  earlier.increment = 2000;
  SharedPlayOffline.Begin(Partita::Build(earlier));
  ASSERT_EQ(SharedPlayOffline.turn(), 1);
  Start();
  // The tutorial's turn box is its own: White-blue to move.
  std::optional<plat::Rect> frame;
  for (const plat::GuiCall& c : Calls(plat::GuiCall::Kind::Texture))
    if (c.text == "GialloOro") frame = c.rect;
  plat::Ui& ui = loop->GetUi();
  EXPECT_EQ(frame, TurnBoxIn(ui.ScreenRect(*ui.Find("TurnBox")), 0).highlight);
  ToStage(5);
  TouchSquare(4, 1);
  // Neither an unmarked square nor another pawn does anything now.
  TouchSquare(4, 5);
  TouchSquare(3, 1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Tutorial");
  EXPECT_EQ(tutorial->Stage(), 6);
  TouchSquare(4, 3);
  ASSERT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  const PlayOfflineStart* handed = loop->GetEngine().ScreenArgumentsAs<PlayOfflineStart>();
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(handed->timeStart, "0");
  EXPECT_EQ(handed->match.cronologiaMovimenti, "4143 ");
  // The match screen built a new match from it: nothing of the earlier one is left.
  const SharedPlayOfflineState& s = SharedPlayOffline;
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
  EXPECT_EQ(s.turn(), 1);
  EXPECT_FALSE(s.withTime());
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 0);
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), 0);
  EXPECT_EQ(s.TimeAddedInATurn(), 0);
  EXPECT_EQ(ManagerPlayOffline::timeStart, "0");
  EXPECT_EQ(s.formazioneBianchi(), "0123");
  EXPECT_EQ(s.formazioneNeri(), "0123");
  // No clock record: the guided move has no clock entry.
  EXPECT_FALSE(s.partita.KeepsClockRecord());
  EXPECT_EQ(s.cronologiaTempi(), "");
}

TEST_F(TutorialScreen, TheNearerMarkWorksToo) {
  Start();
  ToStage(5);
  TouchSquare(0, 1);
  TouchSquare(0, 2);
  ASSERT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  EXPECT_EQ(SharedPlayOffline.CronologiaMovimenti(), "0102 ");
}

TEST_F(TutorialScreen, SkipAndTheBackKeyLeaveForTheMenuAskingOnceFromTheSteps) {
  Start();
  struct Case {
    const char* name;
    int stage;  // 6: a pawn picked
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"Skip on the first page", 0,
       [this] { loop->GetUi().Find("ButtonSkipTutorial")->onClick(); }},
      {"Escape on the first page", 0, [this] { Key(); }},
      {"Escape, Leave on step 1", 1,
       [this] {
         Key();
         loop->GetUi().Find("ButtonLeaveTutorial")->onClick();
       }},
      {"Escape, Leave on step 4", 4,
       [this] {
         Key();
         loop->GetUi().Find("ButtonLeaveTutorial")->onClick();
       }},
      {"Escape, Leave with a pawn picked", 6,
       [this] {
         Key();
         loop->GetUi().Find("ButtonLeaveTutorial")->onClick();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (Screen() != "Tutorial") {
      loop->GetEngine().LoadScreen("Tutorial");
      Frame();
    }
    ToStage(std::min(c.stage, tutorial::kPickStage));
    if (c.stage == tutorial::kMoveStage) TouchSquare(4, 1);
    ASSERT_EQ(tutorial->Stage(), c.stage);
    c.leave();
    Frame();
    EXPECT_EQ(Screen(), "Menu");
    // Nothing is saved, and no match was handed over.
    EXPECT_FALSE(fs::exists(root / "data" / "Replay.txt"));
    EXPECT_EQ(loop->GetEngine().ScreenArgumentsAs<PlayOfflineStart>(), nullptr);
  }
}

TEST_F(TutorialScreen, TheQuestionCoversTheStepAndStayOrTheKeyGoesBackToIt) {
  Start();
  ToStage(5);
  EXPECT_FALSE(Shown("LeaveTutorial"));
  for (bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "Escape" : "Stay");
    Key();
    ASSERT_TRUE(Shown("LeaveTutorial"));
    EXPECT_TRUE(tutorial->Asking());
    EXPECT_EQ(Screen(), "Tutorial");
    // The board is not drawn over it, and takes no touch under it.
    EXPECT_TRUE(Calls(plat::GuiCall::Kind::Texture).empty());
    TouchSquare(4, 1);
    EXPECT_EQ(tutorial->Stage(), 5);
    EXPECT_EQ(Marks(), 0);
    if (byKey)
      Key();
    else
      loop->GetUi().Find("ButtonStayTutorial")->onClick();
    Frame();
    EXPECT_FALSE(Shown("LeaveTutorial"));
    EXPECT_EQ(tutorial->Stage(), 5);
    EXPECT_EQ(Visible(), std::vector<int>{5});
    EXPECT_FALSE(Calls(plat::GuiCall::Kind::Texture).empty());
  }
  // The step goes on as before.
  TouchSquare(4, 1);
  EXPECT_EQ(tutorial->Stage(), 6);
}

TEST_F(TutorialScreen, EveryEntryIsFreshWhateverCameBefore) {
  // What a first entry shows at each stage; stage 6 after the e-pawn.
  const auto walk = [this] {
    std::vector<std::vector<std::tuple<plat::GuiCall::Kind, plat::Rect, std::string>>> seen;
    std::vector<std::string> texts;
    for (int stage = 0; stage <= tutorial::kPickStage; ++stage) {
      ToStage(stage);
      seen.push_back(Drawn());
      EXPECT_EQ(Visible(), std::vector<int>{stage});
    }
    TouchSquare(4, 1);
    Frame();
    seen.push_back(Drawn());
    for (const char* hint : {"Stage5Hint", "Stage6Hint"})
      texts.push_back(loop->GetUi().Find(hint)->text);
    return std::pair{seen, texts};
  };
  Start();
  const auto fresh = walk();

  struct Case {
    const char* name;
    std::function<void()> before;
  };
  const Case cases[] = {
      // The guided move's own match, a few moves in, a piece selected.
      {"the match the tutorial opened",
       [this] {
         TouchSquare(4, 3);
         ASSERT_EQ(Screen(), "PlayOffline");
         Frame();
         TouchSquare(4, 6);
         TouchSquare(4, 4);
         TouchSquare(3, 1);
       }},
      // A turned board of another size, wrong taps, the question left open.
      {"a turned board elsewhere, wrong taps and an open question",
       [this] {
         TouchSquare(3, 6);
         Key();
         SharedPlayOffline.vista = BoardView::ForScreen(540, 960, BoardOrientation::BlackAtBottom);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    loop->GetEngine().LoadScreen("Tutorial");
    Frame();  // the load, at the end of this frame
    Frame();  // the tutorial's first pass
    ASSERT_EQ(Screen(), "Tutorial");
    EXPECT_FALSE(Shown("LeaveTutorial"));
    const auto again = walk();
    EXPECT_EQ(again.first, fresh.first);
    EXPECT_EQ(again.second, fresh.second);
  }
}

TEST_F(TutorialScreen, ATouchTheStageCannotUseSaysWhatItTakes) {
  Start();
  ToStage(5);
  EXPECT_EQ(loop->GetUi().Find("Stage5Hint")->text, "Tap the board");
  TouchSquare(4, 6);  // a black pawn
  EXPECT_EQ(loop->GetUi().Find("Stage5Hint")->text, "Tap a white pawn");
  TouchSquare(4, 1);
  // The touch that picked the pawn is no wrong touch of the next stage.
  EXPECT_EQ(loop->GetUi().Find("Stage6Hint")->text, "Tap a mark");
  TouchSquare(4, 1);  // the pawn itself is no destination
  EXPECT_EQ(tutorial->Stage(), 6);
  EXPECT_EQ(loop->GetUi().Find("Stage6Hint")->text, "Tap a marked square");
}

}  // namespace
