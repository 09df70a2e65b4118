// The replay viewer inside a real frame loop with its real layout: the clocks
// of each position, banners, damaged replays, renaming, and "PLAY!".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>

#include "bot/bot.h"
#include "gamestate/replay.h"
#include "gamestate/settings.h"
#include "match/board_drawing.h"
#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match/move_list_view.h"
#include "match/shared_play_offline.h"
#include "match_test_support.h"
#include "platform/ads_builtin.h"
#include "platform/frame_loop.h"
#include "platform_support.h"
#include "replay/manager_replay.h"

namespace fs = std::filesystem;

namespace {

// Eight moves with a clock entry each: White's at even indices.
Replay Clocked() {
  Replay r;
  r.nome = "Final";
  r.data = {20, 12, 2026};
  r.formazioneBianchi = "0123";
  r.formazioneNeri = "0123";
  r.cronologiaMovimenti = "4143 4644 3133 3634 1022 1725 3344 3443 ";
  r.timeStart = "300000";
  r.timeAddedInATurn = "2000";
  r.cronologiaTempi = "298500&297000&295000&296500&291000&293250&288000&59990";
  return r;
}

Replay Unclocked(std::string history) {
  Replay r = Clocked();
  r.nome = "Plain";
  r.cronologiaMovimenti = std::move(history);
  r.timeStart = "0";
  r.timeAddedInATurn = "0";
  r.cronologiaTempi = "";
  return r;
}

class ReplayViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    match_test::ResetMatchState();
    root = platform_test::FreshTestFolder("sarnivel-viewer-");
    // A stand-in for the menu; the match screen is the game's own, so what
    // it builds from the hand-over can be read.
    fs::create_directories(root / "assets" / "layouts");
    std::ofstream(root / "assets" / "layouts" / "Menu.json") << R"({"root": {"name": "Canvas"}})";
    fs::create_directories(root / "data");
  }
  void TearDown() override {
    viewer = nullptr;
    loop.reset();
    match_test::ResetMatchState();
    test_folders::RemoveWhenPassed(root);
  }

  // The list as the menu would have read it, and the file to match.
  void Replays(std::vector<Replay> list) {
    Settings.replays = std::move(list);
    Settings.replaysRead = true;
    std::ofstream(root / "data" / "Replay.txt") << ReplaysToText(Settings.replays);
  }

  // awaitWrites: each frame first waits for the data folder's writes, as in scripted runs.
  void Open(int index = 0, int w = 1080, int h = 1920, bool awaitWrites = true) {
    ManagerReplay::indiceReplay = index;
    plat::LoopOptions options = platform_test::GameLoopOptions(root, w, h);
    options.awaitWritesEachFrame = awaitWrites;
    loop = std::make_unique<plat::FrameLoop>(options, nullptr);
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("Replay", [this](plat::Screen& s) { viewer = &s.Add<ManagerReplay>(); });
    e.RegisterScreen("Menu", [](plat::Screen&) {});
    e.RegisterScreen("PlayOffline", [](plat::Screen& s) { AddPlayOfflineComponents(s); });
    loop->Start("Replay");
    Frames(1);
  }
  void Frames(int n) {
    plat::InputFrame f;
    f.frameDuration = 1.0f / 60;
    for (int i = 0; i < n; ++i) loop->Step(f);
  }
  void Press(const char* handler) {
    (handler == std::string("ButtonNextOnClick")      ? viewer->ButtonNextOnClick()
     : handler == std::string("ButtonPreviewOnClick") ? viewer->ButtonPreviewOnClick()
     : handler == std::string("ButtonFirstOnClick")   ? viewer->ButtonFirstOnClick()
                                                      : viewer->ButtonLastOnClick());
    Frames(1);
  }
  std::string Text(const char* name) { return loop->GetUi().Find(name)->text; }
  bool DrewText(const std::string& text) {
    for (const plat::GuiCall& c : loop->GetGui().Calls())
      if (c.text == text) return true;
    return false;
  }
  void Key(bool escape) {
    plat::InputFrame f;
    f.frameDuration = 1.0f / 60;
    f.backKey = escape;
    loop->Step(f);
  }
  bool Shown(const char* name) { return loop->GetUi().Find(name)->ActiveInHierarchy(); }
  std::string FileText() {
    std::ifstream in(root / "data" / "Replay.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The pieces of the position shown.
  int Pieces() {
    int n = 0;
    for (auto& file : viewer->ShownBoard())
      for (const Casella& c : file) n += c.pezzo != Pezzi::None;
    return n;
  }

  // Where the turn box's gold frame was drawn in the last pass.
  // The turn box as the viewer places it: filling its layout control.
  TurnBoxLayout LaidOutTurnBox(int32_t turn) {
    plat::Ui& ui = loop->GetUi();
    return TurnBoxIn(ui.ScreenRect(*ui.Find("TurnBox")), turn);
  }
  std::optional<plat::Rect> TurnFrame() {
    std::optional<plat::Rect> frame;
    for (const plat::GuiCall& c : loop->GetGui().Calls())
      if (c.kind == plat::GuiCall::Kind::Texture && c.text == "GialloOro") frame = c.rect;
    return frame;
  }
  // The arguments the current screen was loaded with, when it is the match.
  const PlayOfflineStart* HandedOver() {
    return loop->GetEngine().ScreenArgumentsAs<PlayOfflineStart>();
  }

  fs::path root;
  std::unique_ptr<plat::FrameLoop> loop;
  ManagerReplay* viewer = nullptr;
};

TEST_F(ReplayViewer, EveryPositionShowsEachArmysClockEvenWithClocksOff) {
  Replays({Clocked()});
  // The local match left from before, without clocks: the viewer shows its
  // own position and leaves that match alone.
  MatchStart earlier;
  earlier.cronologiaMovimenti = "4143 ";
  SharedPlayOffline.Begin(Partita::Build(earlier));
  Open();
  EXPECT_EQ(Text("NomeReplay"), "Final");
  struct Step {
    const char* press;
    int n;
    const char* white;
    const char* black;
    replay_view::Clocks clocks;
  };
  const Step steps[] = {
      {nullptr, 0, "05:00", "05:00", {300000, 300000}},
      {"ButtonPreviewOnClick", 0, "05:00", "05:00", {300000, 300000}},  // nothing before the start
      {"ButtonNextOnClick", 1, "04:58", "05:00", {298500, 300000}},
      {"ButtonNextOnClick", 2, "04:58", "04:57", {298500, 297000}},
      {"ButtonNextOnClick", 3, "04:55", "04:57", {295000, 297000}},
      {"ButtonLastOnClick", 8, "04:48", "59.99", {288000, 59990}},
      {"ButtonNextOnClick", 8, "04:48", "59.99", {288000, 59990}},  // nothing after the end
      {"ButtonPreviewOnClick", 7, "04:48", "04:53", {288000, 293250}},
      {"ButtonFirstOnClick", 0, "05:00", "05:00", {300000, 300000}},
  };
  for (const Step& s : steps) {
    if (s.press) Press(s.press);
    EXPECT_EQ(viewer->IndiceTurno(), s.n) << (s.press ? s.press : "open");
    EXPECT_EQ(Text("tempoBianco"), s.white) << "n=" << s.n;
    EXPECT_EQ(Text("tempoNero"), s.black) << "n=" << s.n;
    EXPECT_EQ(viewer->ShownClocks(), s.clocks) << "n=" << s.n;
  }
  const SharedPlayOfflineState& m = SharedPlayOffline;
  EXPECT_FALSE(m.withTime());
  EXPECT_EQ(m.CronologiaMovimenti(), "4143 ");
  EXPECT_EQ(m.turn(), 1);
  EXPECT_EQ(m.TimeInMillisecondsForWhite(), 0);
  EXPECT_EQ(m.TimeInMillisecondsForBlack(), 0);
  EXPECT_EQ(m.Scacchiera[4][3].pezzo, Pezzi::PedoneBiancoBlu);
}

// What a long match holds of each special kind of move.
struct Kinds {
  int captures = 0, castlings = 0, enPassants = 0, promotions = 0, leftOpen = 0;
};

// A long match of the computer player's uniformly random legal entries, from
// `seed`; castling and en passant, rare in random play, are taken whenever
// they are offered, and every third promotion is left open (the match left
// during the choice and continued). Its clock record has an entry a move,
// some of them no number, and stops short of the last moves.
Replay RandomReplay(uint64_t seed, int plies, Kinds* kinds) {
  const char* formations[] = {"0123", "1236", "456", "", "0", "13"};
  Replay r = Unclocked("");
  r.nome = "Long";
  r.formazioneBianchi = formations[seed % 6];
  r.formazioneNeri = formations[seed / 6 % 6];
  Partita p(r.formazioneBianchi, r.formazioneNeri);
  std::vector<std::string> clocks;
  for (int k = 0; k < plies; ++k) {
    const Result<std::string> random =
        Bot::RandomEntry(p, seed * 1000003 + static_cast<uint64_t>(k));
    if (!random.Ok()) break;
    std::string entry = random.Value();
    const auto sq = [](const std::string& e, int i) { return (e[i] - '0') * 8 + (e[i + 1] - '0'); };
    const auto castles = [&](const std::string& e) {
      const Pezzi moved = p.At(sq(e, 0)).pezzo;
      return (moved == Pezzi::ReBianco || moved == Pezzi::ReNero) && std::abs(e[0] - e[2]) == 2;
    };
    const auto enPassant = [&](const std::string& e) {
      return IsPawn(p.At(sq(e, 0)).pezzo) && e[0] != e[2] && p.At(sq(e, 2)).pezzo == Pezzi::None;
    };
    for (const std::string& e : Bot::LegalEntries(p))
      if (castles(e) || enPassant(e)) entry = e;
    kinds->castlings += castles(entry);
    kinds->enPassants += enPassant(entry);
    if (entry[4] != ' ' && ++kinds->promotions % 3 == 0) {
      entry[4] = ' ';
      ++kinds->leftOpen;
    }
    const Result<Played> played = p.PlayEntry(entry);
    EXPECT_TRUE(played.Ok()) << entry << ": " << played.Reason();
    if (!played.Ok()) break;
    if (p.PromotionPending()) (void)p.LeavePromotionOpen();
    kinds->captures += played.Value().captured.pezzo != Pezzi::None;
    r.cronologiaMovimenti += entry;
    clocks.push_back(k % 13 == 5 ? "x" : std::to_string(300000 - 150 * k));
  }
  r.timeStart = "300000";
  r.timeAddedInATurn = "1000";
  clocks.resize(clocks.size() * 9 / 10);
  for (size_t i = 0; i < clocks.size(); ++i) r.cronologiaTempi += (i ? "&" : "") + clocks[i];
  return r;
}

// Every position a long replay shows, stepped one move at a time to the end
// and back, then by random presses, is exactly the one built afresh from its
// prefix: board, turn, verdict, captured pieces, and the clocks read from the
// whole record.
TEST_F(ReplayViewer, SteppingThroughALongReplayShowsWhatARebuildGives) {
  Kinds kinds;
  std::vector<Replay> replays;
  for (uint64_t seed : {35u, 70u, 55u}) replays.push_back(RandomReplay(seed, 700, &kinds));
  EXPECT_GT(kinds.captures, 60);
  EXPECT_GT(kinds.castlings, 0);
  EXPECT_GT(kinds.enPassants, 0);
  EXPECT_GT(kinds.promotions, kinds.leftOpen);
  EXPECT_GT(kinds.leftOpen, 0);
  Replays(replays);
  for (size_t index = 0; index < replays.size(); ++index) {
    const Replay& r = replays[index];
    const int total = replay_view::MoveCount(r.cronologiaMovimenti);
    ASSERT_GE(total, 600);
    Open(static_cast<int>(index));
    ASSERT_FALSE(viewer->Damaged().has_value()) << *viewer->Damaged();
    const auto expectRebuilt = [&](const std::string& how) {
      const int n = viewer->IndiceTurno();
      MatchStart start;
      start.formazioneBianchi = r.formazioneBianchi;
      start.formazioneNeri = r.formazioneNeri;
      start.cronologiaMovimenti = r.cronologiaMovimenti.substr(0, static_cast<size_t>(n) * 5);
      const Partita fresh = Partita::Build(start);
      ASSERT_TRUE(viewer->PositionShown()) << how << " to " << n;
      ASSERT_EQ(viewer->ShownBoard(), fresh.ToBoard()) << how << " to " << n;
      ASSERT_EQ(viewer->ShownTurn(), fresh.Turn()) << how << " to " << n;
      ASSERT_EQ(viewer->ShownVerdict(), fresh.Verdict()) << how << " to " << n;
      ASSERT_EQ(viewer->ShownCaptured(), fresh.Captured()) << how << " to " << n;
      ASSERT_EQ(viewer->ShownClocks(), replay_view::ClocksAt(r.timeStart, r.cronologiaTempi, n))
          << how << " to " << n;
    };
    expectRebuilt("open");
    for (int k = 1; k <= total; ++k) {
      Press("ButtonNextOnClick");
      ASSERT_EQ(viewer->IndiceTurno(), k);
      ASSERT_NO_FATAL_FAILURE(expectRebuilt("next"));
    }
    for (int k = total - 1; k >= 0; --k) {
      Press("ButtonPreviewOnClick");
      ASSERT_EQ(viewer->IndiceTurno(), k);
      ASSERT_NO_FATAL_FAILURE(expectRebuilt("back"));
    }
    std::mt19937 rng(static_cast<unsigned>(index));
    const char* presses[] = {"ButtonNextOnClick", "ButtonNextOnClick", "ButtonPreviewOnClick",
                             "ButtonFirstOnClick", "ButtonLastOnClick"};
    for (int i = 0; i < 200; ++i) {
      const char* press = presses[rng() % (rng() % 8 == 0 ? 5 : 3)];
      Press(press);
      ASSERT_NO_FATAL_FAILURE(expectRebuilt(press));
    }
    loop.reset();
  }
}

TEST_F(ReplayViewer, PositionsAreRebuiltWithTheirTurnAndVerdict) {
  // White-blue, Black-blue, White-red, Black-red, White-blue, then Black-blue's queen mates.
  Replays({Unclocked("5152 4644 6163 0605 7172 3773 ")});
  // A local match on another turn must not leak into the turn box.
  MatchStart earlier;
  earlier.cronologiaMovimenti = "4143 ";
  SharedPlayOffline.Begin(Partita::Build(earlier));
  Open();
  EXPECT_EQ(viewer->ShownTurn(), 0);
  EXPECT_EQ(viewer->ShownVerdict(), CheckState::None);
  EXPECT_EQ(TurnFrame(), LaidOutTurnBox(0).highlight);
  EXPECT_EQ(Pieces(), 32);
  EXPECT_FALSE(Shown("scaccoMattoBianco"));
  Press("ButtonNextOnClick");
  EXPECT_EQ(viewer->ShownTurn(), 1);
  EXPECT_EQ(TurnFrame(), LaidOutTurnBox(1).highlight);
  Press("ButtonLastOnClick");
  EXPECT_EQ(viewer->ShownTurn(), 2);
  EXPECT_EQ(TurnFrame(), LaidOutTurnBox(2).highlight);
  EXPECT_EQ(viewer->ShownVerdict(), CheckState::ScaccoMattoBianco);
  EXPECT_EQ(viewer->ShownBoard()[7][3].pezzo, Pezzi::ReginaNeraBlu);
  EXPECT_TRUE(Shown("scaccoMattoBianco"));
  EXPECT_FALSE(Shown("scaccoMattoNero"));
  // The last move is marked and no king square is red at a mate.
  const auto& calls = loop->GetGui().Calls();
  int gray = 0, red = 0;
  for (const plat::GuiCall& c : calls) {
    gray += c.text == "GrayPixel";
    red += c.text == "RedPixel";
  }
  EXPECT_EQ(gray, 2);
  EXPECT_EQ(red, 0);
  Press("ButtonPreviewOnClick");
  EXPECT_FALSE(Shown("scaccoMattoBianco"));
  EXPECT_EQ(viewer->ShownVerdict(), CheckState::None);
  EXPECT_EQ(viewer->ShownTurn(), 1);
  // No clock record: the labels keep the layout's text.
  EXPECT_EQ(Text("tempoBianco"), "No clock");
  EXPECT_EQ(Text("tempoNero"), "No clock");
}

TEST_F(ReplayViewer, DamagedMovesAreNeverShownAndCannotBeContinued) {
  // The second move plays from an empty square: the file was edited by hand.
  Replays({Unclocked("4143 4443 4644 ")});
  Open();
  EXPECT_TRUE(viewer->PositionShown());
  EXPECT_TRUE(Shown("Messaggio"));
  EXPECT_EQ(Text("Messaggio"), "This replay is damaged after move 1: it cannot be continued.");
  Press("ButtonNextOnClick");
  EXPECT_TRUE(viewer->PositionShown());
  EXPECT_EQ(viewer->ShownBoard()[4][3].pezzo, Pezzi::PedoneBiancoBlu);
  Press("ButtonNextOnClick");
  EXPECT_FALSE(viewer->PositionShown());
  EXPECT_EQ(Pieces(), 0);
  // No verdict of a position that is not shown; the turn box follows the count.
  EXPECT_EQ(viewer->ShownVerdict(), CheckState::None);
  EXPECT_EQ(viewer->ShownTurn(), 2);
  EXPECT_EQ(Text("Messaggio"), "Move 2 is damaged: this position cannot be shown.");
  for (const plat::GuiCall& c : loop->GetGui().Calls())
    EXPECT_EQ(c.text.rfind("Pezzi/", 0), std::string::npos) << "a piece was drawn: " << c.text;
  // The buttons keep working; "PLAY!" opens no dialog.
  Press("ButtonLastOnClick");
  EXPECT_EQ(viewer->IndiceTurno(), 3);
  Press("ButtonFirstOnClick");
  EXPECT_TRUE(viewer->PositionShown());
  viewer->ButtonPlayOnClick();
  Frames(1);
  EXPECT_FALSE(viewer->DialogOpen());
  viewer->PressPlay();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Replay");
}

TEST_F(ReplayViewer, UnreadableHistoryAndMissingReplayStillLeaveAWorkingScreen) {
  Replays({Unclocked("41x3 ")});
  Open();
  EXPECT_TRUE(viewer->PositionShown());  // the start position is fine
  EXPECT_TRUE(viewer->Damaged().has_value());
  Press("ButtonNextOnClick");
  EXPECT_EQ(viewer->IndiceTurno(), 1);
  EXPECT_FALSE(viewer->PositionShown());
  loop.reset();

  // An index past the end of the list: nothing to show, nothing to rename.
  Replays({Clocked()});
  const std::string before = FileText();
  Open(5);
  EXPECT_FALSE(viewer->PositionShown());
  EXPECT_EQ(Text("Messaggio"), "This replay is no longer in the list.");
  loop->GetUi().Find("NomeReplay")->text = "Other";
  viewer->InputFieldOnEndEdit();
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(Settings.replays[0].nome, "Final");
  viewer->ButtonBackOnClick();
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
}

// What a clock box shows: its caption, colours and time.
struct ClockBoxShown {
  std::string caption, time;
  plat::Color panel, captionColor, timeColor;
  bool operator==(const ClockBoxShown&) const = default;
};
std::ostream& operator<<(std::ostream& o, const ClockBoxShown& b) {
  const auto rgb = [](plat::Color c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
  };
  return o << b.caption << " " << b.time << " [" << rgb(b.panel) << " / " << rgb(b.captionColor)
           << " / " << rgb(b.timeColor) << "]";
}

// The army at the top of the board has its clock in the box above it, in
// every way the board can be turned, in portrait and landscape: the box's
// caption, colours and time go together.
TEST_F(ReplayViewer, TheClockBoxesFollowTheTurnedBoard) {
  const struct Case {
    BoardTurning turning;
    int n;  // moves shown
    bool whiteOnTop;
    const char* whiteTime;
    const char* blackTime;
  } cases[] = {
      {BoardTurning::WhiteAtBottom, 0, false, "05:00", "05:00"},
      {BoardTurning::WhiteAtBottom, 3, false, "04:55", "04:57"},
      {BoardTurning::BlackAtBottom, 0, true, "05:00", "05:00"},
      {BoardTurning::BlackAtBottom, 3, true, "04:55", "04:57"},
      {BoardTurning::BlackAtBottom, 8, true, "04:48", "59.99"},
      // Following the move: the army to move is at the bottom.
      {BoardTurning::FollowTurn, 2, false, "04:58", "04:57"},  // White-red to move
      {BoardTurning::FollowTurn, 1, true, "04:58", "05:00"},   // Black-blue
      {BoardTurning::FollowTurn, 7, true, "04:48", "04:53"},   // Black-red
      {BoardTurning::FollowTurn, 8, false, "04:48", "59.99"},  // White-blue
  };
  Replays({Clocked()});
  for (const auto& [w, h] : {std::pair{1080, 1920}, std::pair{1920, 1080}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    Open(0, w, h);
    plat::Ui& ui = loop->GetUi();
    const auto shown = [&](const char* box, const char* time) {
      const plat::Control& panel = *ui.Find(box);
      const plat::Control& caption = *ui.Find(std::string(box) + "Caption");
      const plat::Control& label = *ui.Find(time);
      return ClockBoxShown{caption.text, label.text, panel.color, caption.style.color,
                           label.style.color};
    };
    // Each army's box as the layout draws it, with White at the bottom.
    const ClockBoxShown black = shown("OrologioNero", "tempoNero");
    const ClockBoxShown white = shown("OrologioBianco", "tempoBianco");
    ASSERT_EQ(black.caption, "Black");
    ASSERT_EQ(white.caption, "White");
    ASSERT_NE(black.panel, white.panel);
    for (const Case& c : cases) {
      StoreBoardTurning(loop->GetPrefs(), c.turning);
      viewer->ShowMove(c.n - 1);
      Frames(1);
      const std::string where =
          size + " " + TurningName(c.turning) + " after " + std::to_string(c.n);
      ASSERT_EQ(viewer->IndiceTurno(), c.n) << where;
      // The army on top is the one whose first rank is drawn nearer the top box.
      const plat::Rect top = ui.ScreenRect(*ui.Find("OrologioNero"));
      const plat::Rect bottom = ui.ScreenRect(*ui.Find("OrologioBianco"));
      ASSERT_LT(top.y, bottom.y) << where;
      const float whiteRank = viewer->Locate("square 40")->y,
                  blackRank = viewer->Locate("square 47")->y;
      EXPECT_EQ(whiteRank < blackRank, c.whiteOnTop) << where;

      ClockBoxShown onTop = c.whiteOnTop ? white : black, below = c.whiteOnTop ? black : white;
      onTop.time = c.whiteOnTop ? c.whiteTime : c.blackTime;
      below.time = c.whiteOnTop ? c.blackTime : c.whiteTime;
      EXPECT_EQ(shown("OrologioNero", "tempoNero"), onTop) << where;
      EXPECT_EQ(shown("OrologioBianco", "tempoBianco"), below) << where;
    }
  }
}

// F turns the board over and the clocks with it; a replay without clocks
// keeps its words on both boxes.
TEST_F(ReplayViewer, TheFKeyTurnsTheClocksWithTheBoard) {
  Replays({Clocked(), Unclocked("4143 4644 ")});
  for (const int index : {0, 1}) {
    Open(index);
    StoreBoardTurning(loop->GetPrefs(), BoardTurning::WhiteAtBottom);
    viewer->ShowMove(0);  // White's move shown: 04:58 against 05:00
    Frames(1);
    const char* whiteTime = index == 0 ? "04:58" : "No clock";
    const char* blackTime = index == 0 ? "05:00" : "No clock";
    const auto press = [&] {
      plat::InputFrame f;
      f.frameDuration = 1.0f / 60;
      f.keys.push_back({plat::Key::F});
      loop->Step(f);
    };
    press();
    EXPECT_EQ(StoredBoardTurning(loop->GetPrefs()), BoardTurning::BlackAtBottom);
    EXPECT_EQ(viewer->ShownOrientation(), BoardOrientation::BlackAtBottom);
    EXPECT_EQ(Text("OrologioNeroCaption"), "White") << index;
    EXPECT_EQ(Text("tempoNero"), whiteTime) << index;
    EXPECT_EQ(Text("OrologioBiancoCaption"), "Black") << index;
    EXPECT_EQ(Text("tempoBianco"), blackTime) << index;
    press();
    EXPECT_EQ(viewer->ShownOrientation(), BoardOrientation::WhiteAtBottom);
    EXPECT_EQ(Text("OrologioNeroCaption"), "Black") << index;
    EXPECT_EQ(Text("tempoNero"), blackTime) << index;
    EXPECT_EQ(Text("tempoBianco"), whiteTime) << index;
  }
}

TEST_F(ReplayViewer, ShortOrDamagedClockHistoriesShowWhatCanBeDerived) {
  Replay r = Unclocked("4143 4644 3133 3634 ");
  r.timeStart = "60000";
  r.cronologiaTempi = "59000&x";
  Replays({r});
  Open();
  Press("ButtonLastOnClick");
  EXPECT_EQ(Text("tempoBianco"), "59.00");  // its entry is missing: the first one stands
  EXPECT_EQ(Text("tempoNero"), "01:00");    // no number at all: the starting time
  viewer->ButtonPlayOnClick();
  EXPECT_EQ(viewer->WhiteField(), "59");
  EXPECT_EQ(viewer->BlackField(), "60");
}

TEST_F(ReplayViewer, NamesThatCannotBeStoredAreRefusedWithAMessage) {
  Replay other = Unclocked("4143 ");
  Replays({other, Clocked()});
  Open(1);
  plat::Control* name = loop->GetUi().Find("NomeReplay");
  struct Case {
    const char* typed;
    const char* stored;   // the name afterwards, in the field, the list and the file
    const char* message;  // the message line, empty when hidden
  };
  // Each case starts from the name the previous one left.
  const Case cases[] = {
      {"Semi final 2", "Semi final 2", ""},
      {"Semi/final", "Semi final 2",
       "A name cannot contain \"/\": the name stays \"Semi final 2\"."},
      {"", "Semi final 2", "A replay needs a name: the name stays \"Semi final 2\"."},
      {"  ", "Semi final 2", "A replay needs a name: the name stays \"Semi final 2\"."},
      {"two\nlines", "Semi final 2",
       "A name must fit on one line: the name stays \"Semi final 2\"."},
      {"Final again", "Final again", ""},  // a good name takes the message away
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    name->text = c.typed;
    viewer->InputFieldOnEndEdit();
    Frames(1);  // the rewrite's result
    EXPECT_EQ(name->text, c.stored);
    EXPECT_EQ(Settings.replays[1].nome, c.stored);
    EXPECT_EQ(Settings.replays[0].nome, "Plain");
    Replay renamed = Clocked();
    renamed.nome = c.stored;
    EXPECT_EQ(FileText(), ReplaysToText({other, renamed}));
    EXPECT_EQ(Shown("Messaggio"), *c.message != '\0');
    if (*c.message) {
      EXPECT_EQ(Text("Messaggio"), c.message);
    }
  }
}

// A rename's rewrite of the file runs on the data folder's worker: the field
// and the list have the name at once, the frames go on while the disk is held
// up, and the file has it once the worker is done.
TEST_F(ReplayViewer, ARenameIsWrittenOffTheFrameLoop) {
  Replays({Unclocked("4143 "), Clocked()});
  const std::string before = FileText();
  Open(1, 1080, 1920, /*awaitWrites=*/false);
  std::promise<void> released;
  loop->GetStorage().Background([held = released.get_future().share()] { held.wait(); });
  loop->GetUi().Find("NomeReplay")->text = "Semi final";
  viewer->InputFieldOnEndEdit();
  Frames(30);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(Settings.replays[1].nome, "Semi final");
  EXPECT_EQ(Text("NomeReplay"), "Semi final");
  EXPECT_FALSE(Shown("Messaggio"));
  released.set_value();
  loop->GetStorage().WaitForBackground();
  Frames(1);
  Replay renamed = Clocked();
  renamed.nome = "Semi final";
  EXPECT_EQ(FileText(), ReplaysToText({Unclocked("4143 "), renamed}));
  EXPECT_FALSE(Shown("Messaggio"));
}

// A rename the disk refuses says so and what the file still holds, which is
// the old file; the list keeps the new name for the next rewrite. When the
// viewer is gone by the time the result comes, the replay list tells it.
TEST_F(ReplayViewer, ARenameThatCannotBeWrittenSaysSoAndKeepsTheOldFile) {
  struct Case {
    const char* what;
    const char* blocker;  // a folder put in the way of the rewrite
    const char* reason;
  };
  const Case cases[] = {
      {"Replay.txt replaced by a folder", "Replay.txt",
       "cannot write Replay.txt (rename): Is a directory"},
      {"the temporary file's name taken", "Replay.txt.tmp",
       "cannot write Replay.txt (create): Is a directory"},
  };
  for (const Case& c : cases) {
    for (bool leftFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (leftFirst ? ", viewer left first" : ""));
      loop.reset();
      match_test::ResetMatchState();
      for (const char* name : {"Replay.txt", "Replay.txt.tmp"})
        fs::remove_all(root / "data" / name);
      Replays({Clocked()});
      if (c.blocker == std::string("Replay.txt")) fs::remove(root / "data" / "Replay.txt");
      fs::create_directories(root / "data" / c.blocker / "inside");
      const std::string before = FileText();
      Open(0, 1080, 1920, /*awaitWrites=*/false);
      std::promise<void> released;
      loop->GetStorage().Background([held = released.get_future().share()] { held.wait(); });
      loop->GetUi().Find("NomeReplay")->text = "Semi final";
      viewer->InputFieldOnEndEdit();
      if (leftFirst) {
        viewer->ButtonBackOnClick();
        Frames(1);
        ASSERT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
      }
      released.set_value();
      loop->GetStorage().WaitForBackground();
      Frames(1);
      const std::string told = std::string("The new name \"Semi final\" could not be saved (") +
                               c.reason + "); the replay file still names it \"Final\".";
      if (leftFirst) {
        EXPECT_EQ(Settings.replayFileNotice, told);
      } else {
        EXPECT_TRUE(Shown("Messaggio"));
        EXPECT_EQ(Text("Messaggio"), told);
        EXPECT_EQ(Text("NomeReplay"), "Semi final");
      }
      EXPECT_EQ(FileText(), before);
      EXPECT_TRUE(fs::is_directory(root / "data" / c.blocker));
      EXPECT_EQ(Settings.replays[0].nome, "Semi final");
    }
  }
}

TEST_F(ReplayViewer, PlayContinuesFromTheShownPositionWithTheDialogsTimes) {
  Replays({Clocked()});
  Open();
  for (int i = 0; i < 4; ++i) Press("ButtonNextOnClick");
  viewer->ButtonPlayOnClick();
  Frames(1);
  ASSERT_TRUE(viewer->DialogOpen());
  EXPECT_EQ(viewer->WhiteField(), "295");
  EXPECT_EQ(viewer->BlackField(), "296");
  EXPECT_EQ(viewer->AddedField(), "2");
  bool sawTitle = false;
  for (const plat::GuiCall& c : loop->GetGui().Calls())
    sawTitle = sawTitle || c.text == "Choose the time";
  EXPECT_TRUE(sawTitle);

  viewer->WhiteField() = "120";
  viewer->BlackField() = "90";
  viewer->AddedField() = "3";
  viewer->PressPlay();
  Frames(1);
  ASSERT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  const PlayOfflineStart* handed = HandedOver();
  ASSERT_NE(handed, nullptr);
  EXPECT_EQ(handed->timeStart, "300000");
  EXPECT_TRUE(handed->match.clockRecord);
  EXPECT_EQ(handed->match.cronologiaMovimenti, "4143 4644 3133 3634 ");
  // The match screen built the match from them.
  const SharedPlayOfflineState& s = SharedPlayOffline;
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 4644 3133 3634 ");
  EXPECT_EQ(s.turn(), 0);
  EXPECT_TRUE(s.partita.KeepsClockRecord());
  EXPECT_EQ(s.cronologiaTempi(), "298500&297000&295000&296500");
  EXPECT_EQ(s.TimeInMillisecondsForWhite(), 120000);
  EXPECT_EQ(s.TimeInMillisecondsForBlack(), 90000);
  EXPECT_EQ(s.TimeAddedInATurn(), 3000);
  EXPECT_TRUE(s.withTime());
  EXPECT_EQ(ManagerPlayOffline::timeStart, "300000");
  EXPECT_EQ(s.formazioneBianchi(), "0123");
  EXPECT_EQ(s.formazioneNeri(), "0123");
}

TEST_F(ReplayViewer, PlayRefusesFieldsThatAreNoNumberOrDoNotFit) {
  Replays({Clocked()});
  Open();
  Press("ButtonNextOnClick");
  viewer->ButtonPlayOnClick();
  ManagerPlayOffline::timeStart = "untouched";
  const SharedPlayOfflineState before = SharedPlayOffline;
  struct Case {
    const char *white, *black, *added;
  };
  const Case refused[] = {
      {"abc", "60", "0"},      {"60", "", "0"},
      {"60", "60", "1.5"},     {"2147484", "60", "0"},  // times 1000 does not fit 32 bits
      {"60", "-2147484", "0"}, {"60", "60", "99999999999"},
  };
  for (const Case& c : refused) {
    viewer->WhiteField() = c.white;
    viewer->BlackField() = c.black;
    viewer->AddedField() = c.added;
    viewer->PressPlay();
    Frames(1);
    EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Replay")
        << c.white << " " << c.black << " " << c.added;
    EXPECT_TRUE(viewer->DialogOpen());
    EXPECT_EQ(ManagerPlayOffline::timeStart, "untouched");
    EXPECT_EQ(SharedPlayOffline.TimeInMillisecondsForWhite(), before.TimeInMillisecondsForWhite());
    EXPECT_EQ(SharedPlayOffline.TimeAddedInATurn(), before.TimeAddedInATurn());
    EXPECT_EQ(SharedPlayOffline.CronologiaMovimenti(), before.CronologiaMovimenti());
    // The dialog says why, under the field and where "PLAY!" is.
    EXPECT_TRUE(DrewText("Correct the marked field to play") ||
                DrewText("Correct the marked fields to play"));
  }
  // The largest time that fits is taken; zero on both sides means no clocks.
  viewer->WhiteField() = "2147483";
  viewer->BlackField() = "0";
  viewer->AddedField() = "0";
  viewer->PressPlay();
  Frames(1);
  ASSERT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  EXPECT_EQ(SharedPlayOffline.TimeInMillisecondsForWhite(), 2147483000);
  EXPECT_EQ(SharedPlayOffline.TimeInMillisecondsForBlack(), 0);
  EXPECT_TRUE(SharedPlayOffline.withTime());
  EXPECT_EQ(SharedPlayOffline.CronologiaMovimenti(), "4143 ");
  EXPECT_EQ(SharedPlayOffline.cronologiaTempi(), "298500");
}

TEST_F(ReplayViewer, ZeroTimesAndUnclockedReplaysStartMatchesAsThePlayersChose) {
  Replays({Clocked(), Unclocked("4143 4644 ")});
  Open();
  viewer->ButtonPlayOnClick();
  viewer->WhiteField() = "0";
  viewer->BlackField() = "0";
  viewer->PressPlay();
  Frames(1);
  ASSERT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  EXPECT_FALSE(SharedPlayOffline.withTime());
  EXPECT_EQ(SharedPlayOffline.CronologiaMovimenti(), "");
  EXPECT_TRUE(SharedPlayOffline.partita.KeepsClockRecord());  // the replay keeps one
  EXPECT_EQ(SharedPlayOffline.cronologiaTempi(), "");
  EXPECT_EQ(ManagerPlayOffline::timeStart, "300000");
  loop.reset();

  // No clock record: the continued match keeps none, but its clocks run.
  Open(1);
  Press("ButtonLastOnClick");
  viewer->ButtonPlayOnClick();
  EXPECT_EQ(viewer->WhiteField(), "0");
  viewer->WhiteField() = "60";
  viewer->PressPlay();
  Frames(1);
  ASSERT_EQ(loop->GetEngine().CurrentScreen(), "PlayOffline");
  EXPECT_EQ(ManagerPlayOffline::timeStart, "0");
  EXPECT_TRUE(SharedPlayOffline.withTime());
  EXPECT_EQ(SharedPlayOffline.TimeInMillisecondsForWhite(), 60000);
  EXPECT_EQ(SharedPlayOffline.CronologiaMovimenti(), "4143 4644 ");
  EXPECT_FALSE(SharedPlayOffline.partita.KeepsClockRecord());
  EXPECT_EQ(SharedPlayOffline.cronologiaTempi(), "");
}

// An advert service whose readiness the test sets.
class FakeAds : public plat::Ads {
 public:
  bool ready = false;
  int readyAsked = 0, shown = 0;
  std::function<void(plat::ShowResult)> pending;
  void Initialize(std::string_view, bool) override {}
  bool IsReady(std::string_view placement) const override {
    ++const_cast<FakeAds*>(this)->readyAsked;
    return ready && placement == "video";
  }
  void Show(std::string_view) override { ++shown; }
  void Show(std::string_view, std::function<void(plat::ShowResult)> cb) override {
    ++shown;
    pending = std::move(cb);
  }
};

TEST_F(ReplayViewer, AReadyAdvertBlocksDrawingUntilAnyResult) {
  Replays({Clocked()});
  FakeAds ads;
  plat::SetAdsOverride(&ads);
  for (plat::ShowResult result :
       {plat::ShowResult::Finished, plat::ShowResult::Skipped, plat::ShowResult::Failed}) {
    ads.ready = true;
    Open();
    EXPECT_TRUE(viewer->Blocked());
    EXPECT_TRUE(loop->GetGui().Calls().empty());
    // Stepping still works behind the advert; only the drawing waits.
    Press("ButtonNextOnClick");
    EXPECT_TRUE(loop->GetGui().Calls().empty());
    ASSERT_TRUE(ads.pending);
    ads.pending(result);
    Frames(1);
    EXPECT_FALSE(viewer->Blocked());
    EXPECT_FALSE(loop->GetGui().Calls().empty());
    loop.reset();
  }
  // Not ready: never shown, never blocked.
  ads.ready = false;
  const int shownBefore = ads.shown;
  Open();
  EXPECT_FALSE(viewer->Blocked());
  EXPECT_EQ(ads.shown, shownBefore);
  // A result arriving after the screen is gone touches nothing.
  ads.ready = true;
  loop.reset();
  Open();
  auto late = ads.pending;
  viewer->ButtonBackOnClick();
  Frames(1);
  late(plat::ShowResult::Finished);
  plat::SetAdsOverride(nullptr);
}

}  // namespace

TEST_F(ReplayViewer, TheDialogCancelsAndTheBackKeyClosesItBeforeLeaving) {
  Replays({Clocked()});
  struct Case {
    const char* name;
    bool byKey;  // Escape, or the dialog's Cancel button
  };
  for (const Case& c : {Case{"Cancel", false}, Case{"Escape", true}}) {
    SCOPED_TRACE(c.name);
    Open();
    Press("ButtonNextOnClick");
    viewer->ButtonPlayOnClick();
    viewer->WhiteField() = "12";
    Frames(1);
    ASSERT_TRUE(DrewText("Cancel"));
    if (c.byKey) {
      Key(true);
    } else {
      // A real press and release on the button as this pass drew it.
      const replay_view::DialogLayout d = replay_view::LayoutTimeDialog(1080, 1920);
      plat::InputFrame f;
      f.frameDuration = 1.0f / 60;
      f.pointerGui = {d.cancel.x + d.cancel.w / 2.0f, d.cancel.y + d.cancel.h / 2.0f};
      f.pointerPressed = f.pointerDown = true;
      loop->Step(f);
      f.pointerPressed = f.pointerDown = false;
      f.pointerReleased = true;
      loop->Step(f);
    }
    EXPECT_FALSE(viewer->DialogOpen());
    Frames(1);
    EXPECT_FALSE(DrewText("Choose the time"));
    EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Replay");
    EXPECT_EQ(viewer->IndiceTurno(), 1);
    // Opened again, it shows the position's times, not what was typed.
    viewer->ButtonPlayOnClick();
    EXPECT_EQ(viewer->WhiteField(), "298");
    viewer->CancelDialog();
    // With no dialog open the key does what the Menu button does.
    Key(true);
    Frames(1);
    EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
    loop.reset();
  }
}

TEST_F(ReplayViewer, TheBackKeyKeepsANameBeingTyped) {
  Replays({Clocked()});
  Open();
  plat::Control* name = loop->GetUi().Find("NomeReplay");
  // Focus the field as a press on it would, then type.
  const plat::Rect r = loop->GetUi().ScreenRect(*name);
  plat::InputFrame f;
  f.frameDuration = 1.0f / 60;
  f.pointerGui = {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
  f.pointerPressed = f.pointerDown = true;
  loop->Step(f);
  f = plat::InputFrame{};
  f.frameDuration = 1.0f / 60;
  f.typedText = " 2";
  loop->Step(f);
  ASSERT_EQ(loop->GetUi().Focused(), name);
  Key(true);
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "Menu");
  EXPECT_EQ(Settings.replays[0].nome, "Final 2");
  EXPECT_NE(FileText().find("Final 2/20/12/2026"), std::string::npos);
}

TEST_F(ReplayViewer, StepsThatCannotGoFurtherAreGreyed) {
  Replays({Clocked(), Unclocked("")});
  Open();
  struct Step {
    const char* handler;
    int shown;
    bool back, on;  // First and Prev usable; Next and Last usable
  };
  const Step steps[] = {
      {"ButtonFirstOnClick", 0, false, true}, {"ButtonNextOnClick", 1, true, true},
      {"ButtonLastOnClick", 8, true, false},  {"ButtonPreviewOnClick", 7, true, true},
      {"ButtonNextOnClick", 8, true, false},  {"ButtonFirstOnClick", 0, false, true},
  };
  const auto usable = [&](const char* name) { return loop->GetUi().Find(name)->interactable; };
  EXPECT_FALSE(usable("ButtonFirst"));
  EXPECT_FALSE(usable("ButtonPreview"));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.handler);
    Press(s.handler);
    EXPECT_EQ(viewer->IndiceTurno(), s.shown);
    EXPECT_EQ(usable("ButtonFirst"), s.back);
    EXPECT_EQ(usable("ButtonPreview"), s.back);
    EXPECT_EQ(usable("ButtonNext"), s.on);
    EXPECT_EQ(usable("ButtonLast"), s.on);
  }
  loop.reset();
  // A replay without moves has nowhere to go.
  Open(1);
  for (const char* name : {"ButtonFirst", "ButtonPreview", "ButtonNext", "ButtonLast"})
    EXPECT_FALSE(usable(name)) << name;
}

TEST_F(ReplayViewer, APressOnTheBoardSaysWhereMovesAreMade) {
  Replays({Clocked()});
  Open();
  struct Case {
    const char* name;
    plat::Vec2 at;  // GUI pixels at 1080x1920: the board spans 0..1080 x 420..1500
    bool dialog;
    bool told;
  };
  const Case cases[] = {
      {"a pawn", {600, 1300}, false, true},
      {"an empty square", {100, 900}, false, true},
      {"above the board", {540, 300}, false, false},
      {"the dialog over the board", {540, 900}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Press("ButtonFirstOnClick");  // the position's own message, none
    ASSERT_FALSE(Shown("Messaggio"));
    if (c.dialog) viewer->ButtonPlayOnClick();
    Frames(1);
    plat::InputFrame f;
    f.frameDuration = 1.0f / 60;
    f.pointerGui = c.at;
    f.pointerPressed = f.pointerDown = true;
    loop->Step(f);
    f.pointerPressed = f.pointerDown = false;
    f.pointerReleased = true;
    loop->Step(f);
    EXPECT_EQ(Shown("Messaggio"), c.told);
    if (c.told) {
      EXPECT_EQ(Text("Messaggio"), "This is a replay: press Play to go on from this position.");
    }
    EXPECT_EQ(viewer->IndiceTurno(), 0);
    viewer->CancelDialog();
  }
}
