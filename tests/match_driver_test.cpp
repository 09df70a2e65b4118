// The local match driver inside a real frame loop: presses on the board, the
// clocks, the flag fall, set-up from a damaged history, and saving on exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <optional>

#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match/shared_play_offline.h"
#include "match_test_support.h"
#include "menu/settings.h"
#include "platform/frame_loop.h"
#include "platform_support.h"
#include "replay/replay.h"
#include "rules/history.h"

namespace fs = std::filesystem;

namespace {

// Sixteen moves from the default formations; White-blue to move, its pawn on
// b7 may take the bishop on c8 and promote.
constexpr const char* kBeforePromotion =
    "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";

class MatchDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    match_test::ResetMatchState();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() /
           ("sarnivel-match-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(root);
    // A stand-in menu, so leaving the match needs no menu components.
    fs::create_directories(root / "assets" / "layouts");
    std::ofstream(root / "assets" / "layouts" / "Menu.json") << R"({"root": {"name": "Canvas"}})";
    fs::create_directories(root / "data");
  }
  void TearDown() override {
    loop.reset();
    match_test::ResetMatchState();
    fs::remove_all(root);
  }

  // Starts "PlayOffline" on a screen of the given size, with `start` as its
  // start arguments, or none.
  void Open(int w = 1080, int h = 1920) {
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root, w, h), nullptr);
    loop->OnKeepAwake([this] { keptAwake = true; });
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("PlayOffline", [this](plat::Screen& s) {
      manager = &s.Add<ManagerPlayOffline>();
      s.Add<GraphicsPlayOffline>();
    });
    e.RegisterScreen("Menu", [](plat::Screen&) {});
    loop->Start("PlayOffline", start ? std::any(*start) : std::any());
  }
  void Frames(int n, float seconds = 1.0f / 60) {
    plat::InputFrame f;
    f.frameDuration = seconds;
    for (int i = 0; i < n; ++i) loop->Step(f);
  }
  // A tap in GUI pixels: down in one frame, up in the next.
  void Tap(int x, int y) {
    plat::InputFrame down;
    down.frameDuration = 1.0f / 60;
    down.pointerPressed = down.pointerDown = true;
    down.pointerGui = {static_cast<float>(x), static_cast<float>(y)};
    loop->Step(down);
    plat::InputFrame up = down;
    up.pointerPressed = up.pointerDown = false;
    up.pointerReleased = true;
    loop->Step(up);
  }
  // The centre of square [x, y] at 1080x1920.
  void TapSquare(int x, int y) { Tap(67 + 135 * x, 420 + 135 * (7 - y) + 67); }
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
    // The last match ended on a fallen flag with a capture, a selection and a marker.
    MatchStart last;
    last.cronologiaMovimenti = kBeforePromotion;
    s.Begin(Partita::Build(last));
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
    EXPECT_EQ(s.checkState(), CheckState::None) << c.name;
    EXPECT_TRUE(s.PezziMangiati().empty()) << c.name;
    EXPECT_FALSE(s.casellaSelezionata) << c.name;
    EXPECT_EQ(Markers(), 0) << c.name;
    EXPECT_EQ(s.Scacchiera[4][3].pezzo, c.onE4) << c.name;
    EXPECT_EQ(s.withTime(), c.withTime) << c.name;
    EXPECT_EQ(ManagerPlayOffline::timeStart, c.timeStart) << c.name;
    EXPECT_FALSE(Shown("Message")) << c.name;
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
    start->match.cronologiaTempi = "1&2&3";
    start->timeStart = "60000";
    Open();
    const bool damaged = *c.message != '\0';
    EXPECT_EQ(s.CronologiaMovimenti(), c.after) << c.history;
    EXPECT_EQ(s.turn(), c.kept % 4) << c.history;
    EXPECT_EQ(s.Scacchiera[4][0].pezzo, Pezzi::ReBianco) << c.history;  // the position is laid out
    if (damaged) {
      EXPECT_EQ(History::ClockEntryCount(s.cronologiaTempi()), c.kept) << c.history;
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
      {1080, 1920, 202, 420, Vector2{1, 7}},
      {1080, 1920, 202, 554, Vector2{1, 7}},
      {1080, 1920, 202, 555, Vector2{1, 6}},
      {1080, 1920, 202, 1499, Vector2{1, 0}},
      {1080, 1920, 202, 1500, std::nullopt},  // just below: never the bottom rank
      {1080, 1920, 202, 1510, std::nullopt},
      {540, 960, 100, 209, std::nullopt},
      {540, 960, 100, 210, Vector2{1, 7}},
      {540, 960, 100, 276, Vector2{1, 7}},
      {540, 960, 100, 277, Vector2{1, 6}},
      {540, 960, 100, 679, Vector2{1, 0}},
      {540, 960, 100, 745, Vector2{1, 0}},
      {540, 960, 100, 746, std::nullopt},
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
    if (c.kind == plat::GuiCall::Kind::Label) texts.push_back(c.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Time is up", "Black wins"}));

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
  start->match.cronologiaTempi = "299000&298000";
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
  EXPECT_TRUE(Shown("Message"));
  EXPECT_EQ(LabelText("Message").rfind("Could not save the replay: ", 0), 0u)
      << LabelText("Message");
  EXPECT_TRUE(Settings.replays.empty());
  Frames(600);
  EXPECT_TRUE(Shown("Message"));  // it stays while nothing else happens

  // Play goes on: the notice goes with the next press on the board.
  TapSquare(4, 6);
  EXPECT_FALSE(Shown("Message"));

  fs::remove_all(root / "data" / "Replay.txt");
  manager->ButtonExitOnClick();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
  EXPECT_EQ(ReplayFile(), "Match1/23/12/2026/0123/0123/4143 /0/0/\n");
}

}  // namespace
