// The move list: its model (rounds of four, marks, the clipboard text), the
// follower that writes it a move at a time, its geometry, and the list on the
// real replay viewer and match screens (keys, clicks, copy, folding).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/screens.h"
#include "fixture_histories.h"
#include "gamestate/replay.h"
#include "gamestate/settings.h"
#include "match/board_drawing.h"
#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match/move_list.h"
#include "match/move_list_view.h"
#include "match/shared_play_offline.h"
#include "match_test_support.h"
#include "platform/frame_loop.h"
#include "platform/headless/headless.h"
#include "platform_support.h"
#include "replay/manager_replay.h"
#include "rules/notation.h"

namespace {

// 1. e4 e5 d4 d5  2. Nc3 Nc6 dxe5 dxe4
constexpr const char* kEight = "4143 4644 3133 3634 1022 1725 3344 3443 ";
// Used where the list has to be longer than its panel: the wheel test requires more than 150 moves
// from it.
constexpr const char* kLong = fixture::kLongStalemate;
// White-blue's pawn on b7 may take on c8 and promote.
constexpr const char* kBeforePromotion =
    "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";

// Built by Push alone, with no Show in between, so the mark has followed the end and rests on the
// last move when the list is returned.
MoveList ListOf(std::vector<std::string> moves) {
  MoveList l;
  for (auto& m : moves) l.Push(m);
  return l;
}

// Gathers the texts in playing order, so one comparison checks both the length and the content of
// a list.
std::vector<std::string> Cells(const MoveList& l) {
  std::vector<std::string> out;
  for (int k = 0; k < l.Size(); ++k) out.push_back(l.Text(k));
  return out;
}

// ---- The model ----------------------------------------------------------------

TEST(MoveListModel, RoundsOfFourAreNumberedAndCopiedOneALine) {
  // The marked text joins a round number counted from 1 to the last move. With five moves the mark
  // is index 4, 4 / 4 + 1 = 2, hence "2. Nc3".
  struct Case {
    std::vector<std::string> moves;
    int rounds;
    std::string clipboard;
    std::string marked;
  };
  const Case cases[] = {
      {{}, 0, "", "Start position"},
      {{"e4"}, 1, "1. e4\n", "1. e4"},
      {{"e4", "e5", "d4", "d5"}, 1, "1. e4 e5 d4 d5\n", "1. d5"},
      {{"e4", "e5", "d4", "d5", "Nc3"}, 2, "1. e4 e5 d4 d5\n2. Nc3\n", "2. Nc3"},
      {{"e4", "e5", "d4", "d5", "Nc3", "Nc6", "dxe5", "dxe4", "Qxd8+"},
       3,
       "1. e4 e5 d4 d5\n2. Nc3 Nc6 dxe5 dxe4\n3. Qxd8+\n",
       "3. Qxd8+"},
  };
  for (const Case& c : cases) {
    const MoveList l = ListOf(c.moves);
    // The clipboard text doubles as the case's label in failure messages; for the empty list it is
    // blank.
    SCOPED_TRACE(c.clipboard);
    EXPECT_EQ(l.Rounds(), c.rounds);
    EXPECT_EQ(l.ClipboardText(), c.clipboard);
    EXPECT_EQ(l.MarkedText(), c.marked);
    // With no moves this gives -1, the value that stands for the start position.
    EXPECT_EQ(l.Marked(), l.Size() - 1);
  }
  // Each move is its player's: the turn cycle from White-blue.
  const char* players[] = {"White-blue", "Black-blue", "White-red", "Black-red"};
  // Nine moves cover two full rounds and the first move of a third: k = 8 is turn 0 again, in
  // round index 2, which the clipboard text prints as "3.".
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(MoveList::TurnOf(k), k % 4);
    EXPECT_STREQ(MoveList::PlayerName(MoveList::TurnOf(k)), players[k % 4]);
    EXPECT_EQ(MoveList::RoundOf(k), k / 4);
  }
  // Blue and red marks, each with its army's colour inside.
  EXPECT_EQ(PlayerColor(0), PlayerColor(1));
  EXPECT_EQ(PlayerColor(2), PlayerColor(3));
  EXPECT_NE(PlayerColor(0), PlayerColor(2));
  EXPECT_EQ(ArmyColor(0), ArmyColor(2));
  EXPECT_NE(ArmyColor(0), ArmyColor(1));
}

TEST(MoveListModel, TheMarkStaysWhereShownOrFollowsTheEnd) {
  MoveList l = ListOf({"e4", "e5", "d4", "d5", "Nc3"});
  // Show takes how many moves are on the board, while Marked is the index of the last of them:
  // Show(2) marks index 1, which is e5.
  l.Show(2);
  EXPECT_EQ(l.Marked(), 1);
  EXPECT_EQ(l.MarkedText(), "1. e5");
  // The list grows to six, but two moves stay shown because the mark was not at the end when the
  // push came.
  l.Push("Nc6");  // a step back stays where it is
  EXPECT_EQ(l.Marked(), 1);
  l.Show(0);
  EXPECT_EQ(l.MarkedText(), "Start position");
  // A negative count is held at 0, the start position.
  l.Show(-4);
  EXPECT_EQ(l.Shown(), 0);
  l.Show(99);  // beyond the end: the end, and it follows
  EXPECT_EQ(l.Marked(), 5);
  l.Push("dxe5");
  EXPECT_EQ(l.Marked(), 6);
  // The list has seven moves here and the mark is at its end, so taking one back moves the mark
  // from index 6 to 5.
  l.Pop();
  EXPECT_EQ(l.Marked(), 5);
  // Five of the six moves are shown. The first Pop leaves five, which still fits the mark; the
  // second leaves four, so the shown count has to drop from 5 to 4.
  l.Show(5);
  l.Pop();
  l.Pop();  // a mark beyond the end comes back to it
  EXPECT_EQ(l.Shown(), 4);
  // The fourth move is rewritten in place, d5 to d6, and the three before it keep their text.
  l.ReplaceLast("d6");
  EXPECT_EQ(l.RoundLine(0), "1. e4 e5 d4 d6");
  l.Clear();
  EXPECT_EQ(l.Size(), 0);
  EXPECT_EQ(l.Marked(), -1);
}

// ---- The follower -------------------------------------------------------------

TEST(MoveListFollower, EachStepWritesWhatTheWholeHistoryGivesAndTakesBackToo) {
  const std::string history = kLong;
  // The notation of the complete history, made in one go, is the reference that the step-by-step
  // list must match.
  const Result<std::vector<std::string>> whole = Notation::HistorySan("0123", "0123", history);
  ASSERT_TRUE(whole.Ok()) << whole.Reason();
  const std::vector<std::string>& all = whole.Value();
  // An entry takes five characters: two for the square left, two for the square reached, and a
  // fifth that is a space or a promotion letter.
  const int n = static_cast<int>(history.size() / 5);
  ASSERT_EQ(static_cast<int>(all.size()), n);

  MoveListFollower f;
  for (int k = 0; k <= n; ++k) {
    // The prefix grows by one entry a pass, starting from the empty history at k = 0, so the
    // follower meets each move as a single step.
    f.Sync("0123", "0123", history.substr(0, static_cast<size_t>(k) * 5));
    ASSERT_EQ(f.List().Size(), k);
    if (k > 0) {
      ASSERT_EQ(f.List().Text(k - 1), all[static_cast<size_t>(k - 1)]) << "move " << k;
    }
    ASSERT_EQ(f.List().Marked(), k - 1);
  }
  EXPECT_EQ(Cells(f.List()), all);
  // Taken back one by one, then jumps both ways.
  for (int k = n; k >= 0; k -= 7) {
    // Seven entries, 35 characters, drop off the end each pass, so one Sync has to remove several
    // moves together. The last prefix is empty only if n is a multiple of seven, which is why the
    // empty history is synced on its own below.
    f.Sync("0123", "0123", history.substr(0, static_cast<size_t>(k) * 5));
    ASSERT_EQ(f.List().Size(), k);
    ASSERT_EQ(Cells(f.List()), std::vector<std::string>(all.begin(), all.begin() + k));
  }
  // From a short prefix straight back to the full history: many moves have to be written in a
  // single Sync.
  f.Sync("0123", "0123", history);
  EXPECT_EQ(Cells(f.List()), all);
  f.Sync("0123", "0123", "");
  EXPECT_EQ(f.List().Size(), 0);
}

TEST(MoveListFollower, ADifferentLineChosenPromotionAndNewFormationsAreRewritten) {
  MoveListFollower f;
  f.Sync("0123", "0123", kEight);
  EXPECT_EQ(f.List().ClipboardText(), "1. e4 e5 d4 d5\n2. Nc3 Nc6 dxe5 dxe4\n");
  // Two moves taken back and others played in their place.
  f.Sync("0123", "0123", "4143 4644 3133 3634 1022 1725 6052 6755 ");
  // The new history is as long as the old one and shares its first six entries; the last two
  // differ. Comparing lengths would not notice the change, so this holds only if the entries
  // themselves are compared.
  EXPECT_EQ(f.List().RoundLine(1), "2. Nc3 Nc6 Nf3 Nf6");

  // The pawn reaches c8 with its piece still to choose, then a queen.
  const std::string before = kBeforePromotion;
  // The 16 entries before this one make the capture move 17, at index 16. The space in its fifth
  // character means the piece is not chosen yet.
  f.Sync("0123", "0123", before + "1627 ");
  ASSERT_EQ(f.List().Size(), 17);
  const std::string open = f.List().Text(16);
  // Only the capture itself is compared, so the test does not fix how an open promotion is written
  // after it.
  EXPECT_EQ(open.substr(0, 4), "bxc8") << open;
  // The number of entries stays at 17 and just the fifth character changes, so the last move must
  // be rewritten rather than a new one added.
  f.Sync("0123", "0123", before + "1627R");
  ASSERT_EQ(f.List().Size(), 17);
  // Comparing six characters leaves room for a suffix after the queen, such as a check sign.
  EXPECT_EQ(f.List().Text(16).substr(0, 6), "bxc8=Q") << f.List().Text(16);
  EXPECT_EQ(f.History(), before + "1627R");

  // Other formations start the list again.
  f.Sync("0123", "3210", "4143 ");
  // One move, not 18: the list made under the earlier formations is dropped instead of being added
  // to.
  EXPECT_EQ(f.List().Size(), 1);
  // A history whose next entry is no legal move stops the list before it.
  f.Sync("0123", "0123", "4143 4699 3133 ");
  // The third entry would be playable in itself, but nothing after the entry that fails is
  // written.
  EXPECT_EQ(Cells(f.List()), std::vector<std::string>{"e4"});
  f.Sync("0123", "0123", "4143 4644 3133 ");
  // Stopping early does not stick: once the second entry is legal, the next Sync writes it and the
  // move after it.
  EXPECT_EQ(Cells(f.List()), (std::vector<std::string>{"e4", "e5", "d4"}));
}

// ---- Geometry -----------------------------------------------------------------

TEST(MoveListGeometry, AsManyMovesToALineAsTheWidthHoldsEachTappable) {
  // The text size is what the caller asks for; the fitted size may be larger, as when 10 is asked
  // for and at least 14 comes back.
  struct Case {
    plat::Rect area;
    int textPx;
    int perLine;
  };
  const Case cases[] = {
      {{0, 0, 740, 200}, 34, 4},    // below the board at 1080x1920
      {{6, 660, 370, 100}, 17, 4},  // at 540x960
      {{4, 300, 298, 400}, 19, 2},  // a landscape column at 1920x1080
      {{0, 0, 240, 60}, 10, 2},     // text never below 14 px
      {{0, 0, 100, 60}, 14, 1},    {{0, 0, 10, 10}, 14, 1},
  };
  for (const Case& c : cases) {
    const MoveListGeometry g = FitMoveList(c.area, c.textPx);
    SCOPED_TRACE(std::to_string(c.area.w) + "x" + std::to_string(c.area.h));
    EXPECT_EQ(g.perLine, c.perLine);
    EXPECT_GE(g.textPx, 14);
    // The 4 px taken off are the gap between lines, so a line is at least 36 px high.
    EXPECT_GE(g.lineHeight - 4, 32);  // a cell is at least a tap high
    // Holds even for the 10x10 area, so a caller can rely on having one line however small the
    // space.
    EXPECT_GE(g.visibleLines, 1);
    // An area 10 px wide cannot contain a cell of usable size, so the containment checks start at
    // 100 px.
    if (c.area.w < 100) continue;
    // Every cell of the lines that fit lies in the area, none over another.
    for (int k = 0; k < g.perLine * g.visibleLines; ++k) {
      const plat::Rect r = g.Cell(c.area, 0, k);
      // Cells start to the right of the round number's column, with 4 px of tolerance.
      EXPECT_GE(r.x, c.area.x + g.numberWidth - 4);
      EXPECT_LE(r.x + r.w, c.area.x + c.area.w);
      EXPECT_LE(r.y + r.h, c.area.y + c.area.h);
      // The first cell of a line has no neighbour on its left; the one before it in order ends the
      // line above.
      if (k % g.perLine > 0) {
        EXPECT_GE(r.x, g.Cell(c.area, 0, k - 1).x + g.Cell(c.area, 0, k - 1).w);
      }
    }
  }
}

// ---- The screens --------------------------------------------------------------

class MoveListScreens : public ::testing::Test {
 protected:
  // The match state is global, so it is reset before and after each test. The folder gets just
  // enough for the Menu screen to exist.
  void SetUp() override {
    match_test::ResetMatchState();
    dir.Write("assets/layouts/Menu.json", R"({"root": {"name": "Canvas"}})");
    dir.Write("data/.keep", "");
  }
  void TearDown() override {
    // The loop goes first, so its screens are gone before the state they work on is reset.
    loop.reset();
    match_test::ResetMatchState();
  }

  // Builds a new loop on the same folder and runs two frames, so the screen has been laid out and
  // drawn before a test looks at it. The builders store pointers to the components they add.
  void Start(const char* screen, int w, int h, std::any arguments = {}) {
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(dir.Path(), w, h),
                                             nullptr);
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("Replay", [this](plat::Screen& s) { viewer = &s.Add<ManagerReplay>(); });
    e.RegisterScreen("Menu", [](plat::Screen&) {});
    e.RegisterScreen("PlayOffline", [this](plat::Screen& s) {
      s.Add<ManagerPlayOffline>();
      s.Add<GraphicsPlayOffline>();
      matchList = &s.Add<MatchMoveList>();
    });
    loop->Start(screen, std::move(arguments));
    Frames(2);
  }
  // Puts a single replay straight into the global settings and selects index 0, so no replay file
  // is involved. An empty history is allowed and opens a replay without moves.
  void OpenReplay(std::string history, int w = 1920, int h = 1080) {
    Replay r;
    r.nome = "Final";
    r.data = {20, 12, 2026};
    r.formazioneBianchi = r.formazioneNeri = "0123";
    r.cronologiaMovimenti = std::move(history);
    Settings.replays = {r};
    Settings.replaysRead = true;
    ManagerReplay::indiceReplay = 0;
    Start("Replay", w, h);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) loop->Step(platform_test::Idle());
  }
  void Key(plat::Key key) {
    plat::InputFrame f = platform_test::Idle();
    f.keys.push_back({key});
    loop->Step(f);
  }
  // Press and release go in separate frames at the centre of the rectangle, as a real tap would
  // arrive. A 1x1 rectangle therefore taps half a pixel inside its corner.
  void Tap(plat::Rect r) {
    const float x = r.x + r.w / 2.0f, y = r.y + r.h / 2.0f;
    plat::InputFrame down = platform_test::Idle(x, y);
    down.pointerPressed = down.pointerDown = true;
    loop->Step(down);
    plat::InputFrame up = platform_test::Idle(x, y);
    up.pointerReleased = true;
    loop->Step(up);
  }
  // The click is only queued, so a frame has to run before its effect can be checked. The name
  // must exist, since the result of Find is dereferenced.
  void Press(const char* name) {
    loop->QueueClick(*loop->GetUi().Find(name));
    Frames(1);
  }
  bool Shown(const char* name) { return loop->GetUi().Find(name)->ActiveInHierarchy(); }
  // Where the last pass wrote a move of the list.
  std::optional<plat::Rect> MoveDrawn(const std::string& text) {
    // Looks through the labels drawn inside the "move list" element and returns the first whose
    // text matches, so a move written twice gives its earlier drawing. Nothing is returned when
    // the move is scrolled out of view or the list is folded. The index test comes before the
    // lookup because a call may belong to no element.
    const auto& elements = loop->GetGui().Elements();
    for (const plat::GuiCall& c : loop->GetGui().Calls())
      if (c.kind == plat::GuiCall::Kind::Label && c.text == text && c.element >= 0 &&
          elements[static_cast<size_t>(c.element)].element.name == "move list")
        return c.rect;
    return std::nullopt;
  }
  plat::Rect ScreenRect(const char* name) {
    return loop->GetUi().ScreenRect(*loop->GetUi().Find(name));
  }
  // Rectangles that merely share an edge do not overlap: one ending at x = 10 and one starting at
  // 10 fail the strict comparison.
  static bool Overlap(plat::Rect a, plat::Rect b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  }

  platform_test::TempDir dir;
  std::unique_ptr<plat::FrameLoop> loop;
  // Both are owned by their screen, so they are valid only while the loop that built it lives;
  // Start sets them again.
  ManagerReplay* viewer = nullptr;
  MatchMoveList* matchList = nullptr;
};

TEST_F(MoveListScreens, TheViewersKeysStepThroughTheMovesAndTheListFollows) {
  OpenReplay(kEight);
  ASSERT_TRUE(Shown("MoveList"));  // beside the board on a wide window
  EXPECT_EQ(viewer->Moves().ClipboardText(), "1. e4 e5 d4 d5\n2. Nc3 Nc6 dxe5 dxe4\n");
  struct Step {
    plat::Key key;
    int shown;
  };
  // Besides plain steps this presses Right at the last move and Left at the start, where the
  // position has to stay at 8 and 0.
  const Step steps[] = {{plat::Key::Right, 1}, {plat::Key::Right, 2}, {plat::Key::Right, 3},
                        {plat::Key::Left, 2},  {plat::Key::End, 8},   {plat::Key::Right, 8},
                        {plat::Key::Left, 7},  {plat::Key::Home, 0},  {plat::Key::Left, 0}};
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(viewer->IndiceTurno(), s.shown);
    EXPECT_EQ(viewer->Moves().Marked(), s.shown - 1);
    EXPECT_EQ(loop->GetUi().Find("Posizione")->text,
              s.shown == 0 ? "Start position" : "Move " + std::to_string(s.shown) + " of 8");
  }
  // The name being typed takes the keys for itself.
  Tap(ScreenRect("NomeReplay"));
  ASSERT_EQ(loop->GetUi().Focused(), loop->GetUi().Find("NomeReplay"));
  Key(plat::Key::Right);
  // The steps above ended at 0, so a key that reached the viewer would show 1 here.
  EXPECT_EQ(viewer->IndiceTurno(), 0);
}

TEST_F(MoveListScreens, AClickOnAMoveShowsThatPosition) {
  OpenReplay(kEight);
  Frames(1);
  const std::optional<plat::Rect> nc3 = MoveDrawn("Nc3");
  ASSERT_TRUE(nc3);
  Tap(*nc3);
  // Nc3 is the fifth move: index 4 in the list, five moves on the board.
  EXPECT_EQ(viewer->IndiceTurno(), 5);
  EXPECT_EQ(viewer->Moves().Marked(), 4);
  // The position after 2. Nc3, as a rebuild gives it.
  MatchStart start;
  // Five entries of five characters make the 25 taken here.
  start.cronologiaMovimenti = std::string(kEight).substr(0, 25);
  EXPECT_EQ(viewer->ShownBoard(), Partita::Build(start).ToBoard());
  const std::optional<plat::Rect> e4 = MoveDrawn("e4");
  ASSERT_TRUE(e4);
  Tap(*e4);
  EXPECT_EQ(viewer->IndiceTurno(), 1);
  // Under the time dialog the list takes no clicks.
  viewer->ButtonPlayOnClick();
  Frames(1);
  // This is where Nc3 was drawn earlier. A click that got through would show five moves instead of
  // one.
  Tap(*nc3);
  EXPECT_EQ(viewer->IndiceTurno(), 1);
}

TEST_F(MoveListScreens, CopyMovesPutsTheNumberedListOnTheClipboard) {
  OpenReplay(kEight);
  EXPECT_TRUE(loop->GetUi().Find("ButtonCopyMoves")->interactable);
  Press("ButtonCopyMoves");
  EXPECT_EQ(loop->GetEngine().ClipboardText(), "1. e4 e5 d4 d5\n2. Nc3 Nc6 dxe5 dxe4\n");
  // The caption is checked after one more frame; it is temporary and has gone back to its usual
  // text 120 frames later.
  Frames(1);
  EXPECT_EQ(loop->GetUi().Find("ButtonCopyMoves")->text, "Copied");
  for (int i = 0; i < 120; ++i) Frames(1);
  EXPECT_EQ(loop->GetUi().Find("ButtonCopyMoves")->text, "Copy moves");
  // Nothing to copy before the first move.
  loop.reset();
  OpenReplay("");
  EXPECT_FALSE(loop->GetUi().Find("ButtonCopyMoves")->interactable);
}

TEST_F(MoveListScreens, FoldingIsRememberedAndTheBoardTakesTheRoom) {
  // A phone: folded at first, the board as large as without a list.
  OpenReplay(kEight, 1080, 1920);
  EXPECT_FALSE(Shown("MoveList"));
  EXPECT_TRUE(Shown("ButtonShowMoves"));
  ASSERT_TRUE(viewer->Drawn());
  // The side with the list folded is the measure for the smaller board once the list is open.
  const int fullBoard = viewer->Drawn()->side;
  Press("ButtonShowMoves");
  Frames(1);
  ASSERT_TRUE(Shown("MoveList"));
  EXPECT_FALSE(Shown("ButtonShowMoves"));
  ASSERT_TRUE(viewer->Drawn());
  // Copied, so the checks below compare one fixed drawing of the board.
  const BoardView board = *viewer->Drawn();
  // The viewer's board is its own; the local match's is left where it was.
  EXPECT_EQ(SharedPlayOffline.vista, BoardView{});
  EXPECT_LT(board.side, fullBoard);
  EXPECT_FALSE(Overlap(board.BoardRect(), ScreenRect("MoveList")));
  EXPECT_TRUE(MoveDrawn("dxe4"));
  // The default of -1 tells a choice that was saved from one that was not: shown is 1, folded is
  // 0.
  EXPECT_EQ(loop->GetPrefs().GetInt(MoveListPanel::kShownPref, -1), 1);

  // The match screen remembers the same choice; folding there is remembered too.
  loop.reset();
  PlayOfflineStart start;
  start.match.cronologiaMovimenti = kEight;
  // A new loop on the same folder: the list being open at once on this portrait window shows that
  // the choice outlived the first loop.
  Start("PlayOffline", 1080, 1920, std::any(start));
  EXPECT_TRUE(Shown("MoveList"));
  // On the match screen the shared view is the board that was drawn, unlike in the viewer above.
  EXPECT_FALSE(Overlap(SharedPlayOffline.vista.BoardRect(), ScreenRect("MoveList")));
  Press("ButtonHideMoves");
  Frames(1);
  EXPECT_FALSE(Shown("MoveList"));
  EXPECT_EQ(loop->GetPrefs().GetInt(MoveListPanel::kShownPref, -1), 0);
  EXPECT_FALSE(MoveDrawn("dxe4"));
}

TEST_F(MoveListScreens, TheMatchListIsWrittenAsMovesArePlayedAndTakenBack) {
  Start("PlayOffline", 1920, 1080, std::any(PlayOfflineStart{}));
  ASSERT_TRUE(Shown("MoveList"));
  EXPECT_FALSE(loop->GetUi().Find("ButtonCopyMoves")->interactable);
  // Plays a move as two taps, asking the loop where each square is at that moment. A failed ASSERT
  // leaves just this lambda, and the test goes on.
  auto play = [&](const char* from, const char* to) {
    for (const char* sq : {from, to}) {
      const std::optional<plat::Vec2> at = loop->Locate(std::string("square ") + sq);
      ASSERT_TRUE(at);
      Tap({static_cast<int>(at->x), static_cast<int>(at->y), 1, 1});
    }
  };
  play("41", "43");
  play("46", "44");
  play("31", "33");
  Frames(1);
  EXPECT_EQ(matchList->List().ClipboardText(), "1. e4 e5 d4\n");
  EXPECT_EQ(matchList->List().Marked(), 2);
  EXPECT_TRUE(MoveDrawn("d4"));
  Press("ButtonBack");  // Undo
  Frames(1);
  // One press takes back one move: d4 goes and the two before it stay.
  EXPECT_EQ(matchList->List().ClipboardText(), "1. e4 e5\n");
  EXPECT_FALSE(MoveDrawn("d4"));
  Press("ButtonCopyMoves");
  EXPECT_EQ(loop->GetEngine().ClipboardText(), "1. e4 e5\n");
}

TEST_F(MoveListScreens, TheWheelScrollsALongListAndAStepBringsTheMarkBack) {
  OpenReplay(kLong);
  Key(plat::Key::End);
  Frames(1);
  const int n = viewer->Moves().Size();
  ASSERT_GT(n, 150);
  EXPECT_TRUE(MoveDrawn(viewer->Moves().Text(n - 1)));  // followed to the end
  EXPECT_FALSE(MoveDrawn("e4"));
  // Following the end puts the panel at its furthest scroll, so this is also the largest first
  // line the wheel can reach.
  const int bottom = viewer->MovePanel().FirstLine();
  EXPECT_GT(bottom, 0);
  const plat::Rect panel = ScreenRect("MoveList");
  // Turns the wheel with the pointer at the centre of the given rectangle, because the list reacts
  // only when the pointer is over it. Positive notches go towards the first move, one line each.
  auto wheel = [&](int notches, plat::Rect where) {
    plat::InputFrame f = platform_test::Idle(where.x + where.w / 2.0f, where.y + where.h / 2.0f);
    f.wheel = notches;
    loop->Step(f);
  };
  wheel(3, panel);
  EXPECT_EQ(viewer->MovePanel().FirstLine(), bottom - 3);
  wheel(-1, panel);
  EXPECT_EQ(viewer->MovePanel().FirstLine(), bottom - 2);
  wheel(5, ScreenRect("ButtonPlay"));  // not over the list
  EXPECT_EQ(viewer->MovePanel().FirstLine(), bottom - 2);
  wheel(100000, panel);  // no further than the top
  EXPECT_EQ(viewer->MovePanel().FirstLine(), 0);
  EXPECT_TRUE(MoveDrawn("e4"));
  wheel(-100000, panel);
  EXPECT_EQ(viewer->MovePanel().FirstLine(), bottom);
  // Scrolls well away from the mark first, so that the step has to bring the list back.
  wheel(50, panel);
  Key(plat::Key::Left);  // the mark moves: the list shows it again
  Frames(1);
  EXPECT_TRUE(MoveDrawn(viewer->Moves().Text(n - 2)));
}

TEST_F(MoveListScreens, AScriptChecksTheClipboardAndSaysWhatItHolds) {
  // Through the real game, as scripts drive it.
  Settings.replays.clear();
  platform_test::TempDir data;
  data.Write("data/prefs.json", "{\"Tutorial\": 1}\n");
  Replay r;
  r.nome = "Final";
  r.data = {20, 12, 2026};
  r.formazioneBianchi = r.formazioneNeri = "0123";
  r.cronologiaMovimenti = kEight;
  r.timeStart = "0";
  r.timeAddedInATurn = "0";
  data.Write("data/Replay.txt", ReplaysToText({r}));
  loop.reset();
  // Runs a script from start to end in its own headless game and returns its status. The messages
  // replace what the string held from the run before.
  auto run = [&](const std::string& script, std::string* said) {
    plat::headless::HeadlessOptions o;
    o.loop = platform_test::GameLoopOptions(data.Path(), 1920, 1080);
    std::ostringstream messages;
    o.messages = &messages;
    const int status = plat::headless::RunHeadlessText(o, script, "clip", RegisterGameScreens);
    *said = messages.str();
    return status;
  };
  // Goes from the menu into the replay and on to its last move, so both runs below start from the
  // same position.
  const std::string open =
      "frames 2\npress ButtonReplay\nframes 2\npress Play\nframes 2\nkey end\n";
  std::string said;
  EXPECT_EQ(run(open + "press ButtonCopyMoves\nexpect clipboard 2. Nc3 Nc6 dxe5 dxe4\n", &said),
            plat::headless::kRunPassed)
      << said;
  // "2. Nc3" is the beginning of a line on the clipboard, yet the check fails: an expected text
  // must equal a whole line.
  EXPECT_EQ(run(open + "press ButtonCopyMoves\nexpect clipboard 2. Nc3\n", &said),
            plat::headless::kRunFailed);
  EXPECT_NE(
      said.find("the clipboard has no line \"2. Nc3\"; it holds 2 lines:\n  \"1. e4 e5 d4 d5\"\n"
                "  \"2. Nc3 Nc6 dxe5 dxe4\""),
      std::string::npos)
      << said;
  // A key name that does not exist makes the script invalid, a different status from an
  // expectation that failed.
  EXPECT_EQ(run("key hyper\n", &said), plat::headless::kScriptInvalid);
  EXPECT_NE(said.find("unknown key 'hyper'; keys: Tab, Enter"), std::string::npos) << said;
}

}  // namespace
