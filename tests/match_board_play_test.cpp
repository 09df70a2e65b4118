// The board of the local match as a player meets it: every square's centre
// pressed in each orientation, drag and drop, why a piece stays put, the
// remembered board choices and the F key, and the slide of a move.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "match/board_drawing.h"
#include "match/board_play.h"
#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match_test_support.h"
#include "platform/frame_loop.h"
#include "platform/storage.h"
#include "platform_support.h"

namespace fs = std::filesystem;
using Square = BoardView::Square;
using Kind = plat::GuiCall::Kind;

namespace {

// The local match screen in a frame loop without a window, its prefs set first.
class BoardScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    match_test::ResetMatchState();
    root = platform_test::FreshScreenRoot("sarnivel-board-");
  }
  void TearDown() override {
    loop.reset();
    match_test::ResetMatchState();
    test_folders::RemoveWhenPassed(root);
  }

  void Open(int w, int h, BoardTurning turning, bool animations = false, std::string history = "") {
    loop.reset();
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root, w, h), nullptr);
    StoreBoardTurning(loop->GetPrefs(), turning);
    StoreAnimations(loop->GetPrefs(), animations);
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("PlayOffline",
                     [this](plat::Screen& s) { manager = &AddPlayOfflineComponents(s); });
    e.RegisterScreen("Menu", [](plat::Screen&) {});
    PlayOfflineStart start;
    start.match.cronologiaMovimenti = std::move(history);
    loop->Start("PlayOffline", std::any(start));
    Idle();
  }

  void Step(plat::InputFrame f) {
    f.frameDuration = 1.0f / 60;
    loop->Step(f);
  }
  void Idle(int n = 1) {
    for (int i = 0; i < n; ++i) Step({});
  }
  void Press(plat::Vec2 at) {
    plat::InputFrame f;
    f.pointerPressed = f.pointerDown = true;
    f.pointerGui = at;
    Step(f);
  }
  void Hold(plat::Vec2 at) {
    plat::InputFrame f;
    f.pointerDown = true;
    f.pointerGui = at;
    Step(f);
  }
  void Release(plat::Vec2 at) {
    plat::InputFrame f;
    f.pointerReleased = true;
    f.pointerGui = at;
    Step(f);
  }
  void Tap(plat::Vec2 at) {
    Press(at);
    Release(at);
  }
  // Down on `from`, held over the way to `to` in four steps, let go there.
  void DragTo(plat::Vec2 from, plat::Vec2 to, const std::vector<plat::Vec2>& via = {}) {
    Press(from);
    for (const plat::Vec2& p : via) Hold(p);
    for (int k = 1; k <= 4; ++k)
      Hold({from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4});
    Release(to);
  }

  // Where square [x, y] has its centre, worked out from the drawn board's
  // corner, square size and way up, not by the view's own mapping.
  plat::Vec2 Centre(int x, int y) const {
    const BoardView& v = s.vista;
    const bool black = v.orientation == BoardOrientation::BlackAtBottom;
    const int column = black ? 7 - x : x, row = black ? y : 7 - y;
    return {static_cast<float>(v.left + column * v.squareSize + v.squareSize / 2),
            static_cast<float>(v.top + row * v.squareSize + v.squareSize / 2)};
  }
  plat::Vec2 Centre(Square q) const { return Centre(q.x, q.y); }
  std::optional<Square> Selected() const {
    if (!s.casellaSelezionata) return std::nullopt;
    return Square{static_cast<int>(s.casellaSelezionata->x),
                  static_cast<int>(s.casellaSelezionata->y)};
  }
  int Markers() const {
    int n = 0;
    for (const auto& column : s.Scacchiera)
      for (const Casella& c : column) n += c.cerchioPerSpostamenti;
    return n;
  }
  const std::vector<plat::GuiCall>& Calls() { return loop->GetGui().Calls(); }
  // The rects the last pass drew this image in.
  std::vector<plat::Rect> Drawn(const std::string& image) {
    std::vector<plat::Rect> out;
    for (const plat::GuiCall& c : Calls())
      if (c.kind == Kind::Texture && c.text == image) out.push_back(c.rect);
    return out;
  }
  bool ElementDrawn(const std::string& name) {
    const auto& elements = loop->GetGui().Elements();
    for (const plat::GuiCall& c : Calls())
      for (int e = c.element; e >= 0 && e < static_cast<int>(elements.size());
           e = elements[e].parent)
        if (elements[e].element.name == name) return true;
    return false;
  }
  std::string ImageOf(int x, int y) const { return PieceImage("0", s.Scacchiera[x][y].pezzo); }
  // A square of the default position holding a piece of this team.
  Square SquareOf(Squadra team) const {
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y)
        if (s.Scacchiera[x][y].squadra == team) return {x, y};
    ADD_FAILURE() << "no piece of " << SquadraName(team);
    return {};
  }

  fs::path root;
  std::unique_ptr<plat::FrameLoop> loop;
  ManagerPlayOffline* manager = nullptr;
  SharedPlayOfflineState& s = SharedPlayOffline;
};

bool Contains(const plat::Rect& r, plat::Vec2 p) { return r.Contains(p.x, p.y); }

// Every square's centre, pressed on a phone, a tall phone and a landscape
// window with either army at the bottom, selects that square, and the piece
// drawn under it is the square's own; the coordinates at the edge name the
// squares they are drawn on.
TEST_F(BoardScreen, EverySquaresCentreMapsBackInEachOrientation) {
  struct Case {
    int w, h;
    BoardTurning turning;
  };
  const Case cases[] = {
      {540, 960, BoardTurning::WhiteAtBottom},   {540, 960, BoardTurning::BlackAtBottom},
      {1080, 2340, BoardTurning::WhiteAtBottom}, {1080, 2340, BoardTurning::BlackAtBottom},
      {1920, 1080, BoardTurning::WhiteAtBottom}, {1920, 1080, BoardTurning::BlackAtBottom},
  };
  for (const Case& c : cases) {
    const std::string name =
        std::to_string(c.w) + "x" + std::to_string(c.h) + " " + TurningName(c.turning);
    Open(c.w, c.h, c.turning);
    const bool black = c.turning == BoardTurning::BlackAtBottom;
    ASSERT_EQ(s.vista.orientation,
              black ? BoardOrientation::BlackAtBottom : BoardOrientation::WhiteAtBottom)
        << name;
    // The drawing: each piece under its square's centre, the coordinates on their squares.
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        if (s.Scacchiera[x][y].pezzo == Pezzi::None) continue;
        bool under = false;
        for (const plat::Rect& r : Drawn(ImageOf(x, y))) under = under || Contains(r, Centre(x, y));
        EXPECT_TRUE(under) << name << " piece of " << x << y;
      }
    int labels = 0;
    for (const plat::GuiCall& call : Calls()) {
      if (call.kind != Kind::Label || call.text.size() != 1) continue;
      const char ch = call.text[0];
      const std::optional<Square> at =
          s.vista.SquareAt({call.rect.x + call.rect.w / 2.0f, call.rect.y + call.rect.h / 2.0f});
      ASSERT_TRUE(at) << name << " " << call.text;
      if (ch >= 'a' && ch <= 'h') {
        ++labels;
        EXPECT_EQ(*at, (Square{ch - 'a', black ? 7 : 0})) << name << " " << call.text;
      } else if (ch >= '1' && ch <= '8') {
        ++labels;
        EXPECT_EQ(*at, (Square{black ? 7 : 0, ch - '1'})) << name << " " << call.text;
      }
    }
    EXPECT_EQ(labels, 16) << name;
    // The input: each centre selects its own square.
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        s.casellaSelezionata.reset();
        s.ClearMarkers();
        Tap(Centre(x, y));
        EXPECT_EQ(Selected(), (Square{x, y})) << name << " pressed " << x << y;
        EXPECT_TRUE(s.CronologiaMovimenti().empty()) << name;
      }
  }
}

// Following the move, the board turns to the army to move after each move,
// and presses follow it.
TEST_F(BoardScreen, FollowingTheMoveTurnsTheBoardAfterEachMove) {
  Open(1080, 1920, BoardTurning::FollowTurn);
  EXPECT_EQ(s.vista.orientation, BoardOrientation::WhiteAtBottom);
  Tap(Centre(4, 1));
  Tap(Centre(4, 3));
  ASSERT_EQ(s.CronologiaMovimenti(), "4143 ");
  Idle();
  EXPECT_EQ(s.vista.orientation, BoardOrientation::BlackAtBottom);
  // Black-blue's pawn in front of its king, now near the bottom of the screen.
  EXPECT_GT(Centre(4, 6).y, 1920 / 2);
  Tap(Centre(4, 6));
  EXPECT_EQ(Selected(), (Square{4, 6}));
  EXPECT_GT(Markers(), 0);
}

// Drag and drop: a piece pressed follows the pointer; let go over one of its
// targets it plays, anywhere else it goes back and stays selected. A drag
// from an empty square, or from a piece the player may not move, carries nothing.
TEST_F(BoardScreen, DragAndDrop) {
  enum class From { Pawn, Empty, PartnersPiece };
  struct Case {
    const char* name;
    From from;
    std::optional<Square> to;   // none: let go below the board
    bool viaTheTarget = false;  // passes over e4 and comes back before letting go
    const char* history;
    bool carried;  // the piece follows the pointer while held
    bool stillSelected;
  };
  const Case cases[] = {
      {"on a target", From::Pawn, Square{4, 3}, false, "4143 ", true, false},
      {"on a square it cannot reach", From::Pawn, Square{4, 4}, false, "", true, true},
      {"on its own square after leaving it", From::Pawn, Square{4, 1}, true, "", true, true},
      {"off the board", From::Pawn, std::nullopt, false, "", true, true},
      {"from an empty square onto a target's square", From::Empty, Square{4, 3}, false, "", false,
       false},
      {"from the partner's piece", From::PartnersPiece, Square{4, 3}, false, "", false, false},
  };
  for (const Case& c : cases) {
    Open(540, 960, BoardTurning::WhiteAtBottom);
    const Square pawn{4, 1};
    const Square from = c.from == From::Pawn    ? pawn
                        : c.from == From::Empty ? Square{4, 4}
                                                : SquareOf(Squadra::BiancoRosso);
    const std::string image = ImageOf(from.x, from.y);
    const plat::Vec2 start = Centre(from);
    const plat::Vec2 end =
        c.to ? Centre(*c.to)
             : plat::Vec2{start.x, static_cast<float>(s.vista.top + s.vista.side + 40)};
    // e4 is a target of the pawn selected first; a press elsewhere lets it go.
    if (c.from != From::Pawn) {
      Tap(Centre(pawn));
      ASSERT_TRUE(s.Scacchiera[4][3].cerchioPerSpostamenti) << c.name;
    }
    Press(start);
    if (c.viaTheTarget) Hold(Centre(4, 3));
    const plat::Vec2 middle{(start.x + end.x) / 2, (start.y + end.y) / 2 + 3};
    Hold(middle);
    // While held, the piece is drawn at the pointer and its square shows it gone.
    EXPECT_EQ(ElementDrawn("carried piece"), c.carried) << c.name;
    if (c.carried) {
      const std::vector<plat::Rect> at = Drawn(image);
      bool atPointer = false, inSquare = false;
      for (const plat::Rect& r : at) {
        atPointer = atPointer || Contains(r, middle);
        inSquare = inSquare || r == s.vista.PieceRect(from.x, from.y);
      }
      EXPECT_TRUE(atPointer) << c.name;
      EXPECT_FALSE(inSquare) << c.name;
    }
    Hold(end);
    Release(end);
    EXPECT_EQ(s.CronologiaMovimenti(), c.history) << c.name;
    EXPECT_FALSE(s.pointer.Gesture().Carried()) << c.name;
    if (c.stillSelected) {
      EXPECT_EQ(Selected(), pawn) << c.name;
      EXPECT_EQ(Markers(), 2) << c.name;
    } else {
      EXPECT_EQ(Markers(), 0) << c.name;
    }
    Idle();
    EXPECT_FALSE(ElementDrawn("carried piece")) << c.name;
    // Back in its square (or on the new one) as soon as it is let go.
    const Square home = *c.history ? Square{4, 3} : from;
    bool inPlace = false;
    for (const plat::Rect& r : Drawn(ImageOf(home.x, home.y)))
      inPlace = inPlace || r == s.vista.PieceRect(home.x, home.y);
    if (c.from != From::Empty) {
      EXPECT_TRUE(inPlace) << c.name;
    }
  }
}

// Tap and tap plays as before: a second tap on the selected piece lets it
// go, a tap on a target plays; the selected piece picked up again plays by
// drag too.
TEST_F(BoardScreen, TapAndTapStillPlays) {
  Open(1080, 1920, BoardTurning::WhiteAtBottom);
  Tap(Centre(4, 1));
  EXPECT_EQ(Selected(), (Square{4, 1}));
  EXPECT_EQ(Markers(), 2);
  Tap(Centre(4, 1));
  EXPECT_EQ(Selected(), std::nullopt);
  EXPECT_EQ(Markers(), 0);
  Tap(Centre(4, 1));
  Tap(Centre(4, 3));
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 ");
  // Black-blue: selected by a tap, then dragged from its square to a target.
  Tap(Centre(4, 6));
  ASSERT_EQ(Selected(), (Square{4, 6}));
  DragTo(Centre(4, 6), Centre(4, 4));
  EXPECT_EQ(s.CronologiaMovimenti(), "4143 4644 ");
}

TEST(BoardWhy, SaysWhoseThePieceIsOrWhoseTurnItIs) {
  struct Case {
    int turn;
    Squadra owner;
    const char* says;
  };
  const Case cases[] = {
      {0, Squadra::BiancoRosso, "This piece belongs to White-red"},
      {0, Squadra::NeroBlu, "It is White-blue's turn"},
      {0, Squadra::NeroRosso, "It is White-blue's turn"},
      {0, Squadra::Nero, "It is White-blue's turn"},
      {0, Squadra::BiancoBlu, ""},
      {0, Squadra::Bianco, ""},  // the king is both partners'
      {1, Squadra::NeroRosso, "This piece belongs to Black-red"},
      {1, Squadra::BiancoBlu, "It is Black-blue's turn"},
      {1, Squadra::Bianco, "It is Black-blue's turn"},
      {1, Squadra::Nero, ""},
      {2, Squadra::BiancoBlu, "This piece belongs to White-blue"},
      {2, Squadra::NeroRosso, "It is White-red's turn"},
      {3, Squadra::NeroBlu, "This piece belongs to Black-blue"},
      {3, Squadra::BiancoRosso, "It is Black-red's turn"},
      {3, Squadra::None, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WhyNotMovable(c.turn, c.owner), c.says) << c.turn << " " << SquadraName(c.owner);
}

// On the screen the reason shows on the notice line for a moment.
TEST_F(BoardScreen, APressOnAPieceThatCannotMoveSaysWhyForAMoment) {
  Open(1080, 1920, BoardTurning::WhiteAtBottom);
  Tap(Centre(SquareOf(Squadra::BiancoRosso)));
  EXPECT_EQ(manager->Message(), "This piece belongs to White-red");
  EXPECT_TRUE(loop->GetUi().Find("Message")->ActiveInHierarchy());
  Tap(Centre(SquareOf(Squadra::NeroBlu)));
  EXPECT_EQ(manager->Message(), "It is White-blue's turn");
  Idle(60 * 3 + 5);
  EXPECT_EQ(manager->Message(), "");
  // The mover's own piece and an empty square say nothing.
  Tap(Centre(4, 1));
  Tap(Centre(3, 4));
  EXPECT_EQ(manager->Message(), "");
}

// A small store for the choices.
class MapPrefs : public plat::Prefs {
 public:
  std::map<std::string, int, std::less<>> values;
  int GetInt(std::string_view key, int def) const override {
    const auto it = values.find(key);
    return it == values.end() ? def : it->second;
  }
  void SetInt(std::string_view key, int value) override { values[std::string(key)] = value; }
  bool HasKey(std::string_view key) const override { return values.find(key) != values.end(); }
};

TEST(BoardChoices, ReadWhatWasStoredAndNothingElse) {
  MapPrefs prefs;
  EXPECT_EQ(StoredBoardTurning(prefs), BoardTurning::WhiteAtBottom);
  EXPECT_TRUE(StoredAnimations(prefs));  // on unless switched off
  struct Case {
    int stored;
    BoardTurning read;
  };
  const Case cases[] = {{0, BoardTurning::WhiteAtBottom},  {1, BoardTurning::BlackAtBottom},
                        {2, BoardTurning::FollowTurn},     {3, BoardTurning::WhiteAtBottom},
                        {-1, BoardTurning::WhiteAtBottom}, {1 << 30, BoardTurning::WhiteAtBottom}};
  for (const Case& c : cases) {
    prefs.SetInt(kPrefBoardTurning, c.stored);
    EXPECT_EQ(StoredBoardTurning(prefs), c.read) << c.stored;
  }
  prefs.SetInt(kPrefAnimations, 0);
  EXPECT_FALSE(StoredAnimations(prefs));
}

// The skins panel's two buttons: each press the next way up, and the switch.
TEST(BoardChoices, TheSkinsPanelButtonsCycleAndSwitch) {
  MapPrefs prefs;
  match_test::RecordingGui gui;
  const plat::Rect row{0, 0, 600, 40};
  auto captions = [&] {
    gui.calls.clear();
    DrawBoardChoices(gui, prefs, row, 20);
    std::vector<std::string> out;
    for (const auto& c : gui.calls)
      if (c.kind == Kind::Button) out.push_back(c.text);
    return out;
  };
  EXPECT_EQ(captions(), (std::vector<std::string>{"Board: White at the bottom", "Animations: On"}));
  const std::vector<plat::Rect> buttons = gui.Of(Kind::Button);
  ASSERT_EQ(buttons.size(), 2u);
  gui.press = {buttons[0]};
  const char* turns[] = {"Board: Black at the bottom", "Board: Turns with the move",
                         "Board: White at the bottom"};
  for (const char* next : turns) {
    captions();  // the press
    gui.press.clear();
    EXPECT_EQ(captions().front(), next);
    gui.press = {buttons[0]};
  }
  gui.press = {buttons[1]};
  captions();
  gui.press.clear();
  EXPECT_EQ(captions().back(), "Animations: Off");
  EXPECT_EQ(prefs.GetInt(kPrefAnimations, 1), 0);
  EXPECT_EQ(prefs.GetInt(kPrefBoardTurning, -1), 0);
}

// Remembered in the data folder: a new start of the game reads them back.
TEST_F(BoardScreen, TheChoicesAreRememberedAcrossStarts) {
  Open(540, 960, BoardTurning::FollowTurn, false);
  loop.reset();
  loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root, 540, 960), nullptr);
  EXPECT_EQ(StoredBoardTurning(loop->GetPrefs()), BoardTurning::FollowTurn);
  EXPECT_FALSE(StoredAnimations(loop->GetPrefs()));
}

// The F key turns the board over, says so, and the choice is kept; from
// following the move it takes the other way up from the one shown.
TEST_F(BoardScreen, TheFKeyTurnsTheBoardOver) {
  struct Case {
    BoardTurning before;
    const char* history;
    BoardTurning after;
    const char* says;
  };
  const Case cases[] = {
      {BoardTurning::WhiteAtBottom, "", BoardTurning::BlackAtBottom, "Board: Black at the bottom"},
      {BoardTurning::BlackAtBottom, "", BoardTurning::WhiteAtBottom, "Board: White at the bottom"},
      {BoardTurning::FollowTurn, "", BoardTurning::BlackAtBottom, "Board: Black at the bottom"},
      {BoardTurning::FollowTurn, "4143 ", BoardTurning::WhiteAtBottom,
       "Board: White at the bottom"},
  };
  for (const Case& c : cases) {
    Open(1080, 1920, c.before, false, c.history);
    const BoardOrientation shown = s.vista.orientation;
    plat::InputFrame f;
    f.keys.push_back({plat::Key::F});
    Step(f);
    EXPECT_EQ(StoredBoardTurning(loop->GetPrefs()), c.after) << c.says;
    EXPECT_EQ(manager->Message(), c.says);
    EXPECT_NE(s.vista.orientation, shown) << c.says;
  }
}

TEST(BoardAnimator, AnimatesOneMoveAndShowsAnythingLargerAtOnce) {
  const Board start = Partita().ToBoard();
  auto after = [&](std::string_view entries) {
    MatchStart m;
    m.cronologiaMovimenti = std::string(entries);
    return Partita::Build(m).ToBoard();
  };
  struct Case {
    const char* name;
    Board before, now;
    bool enabled;
    size_t slides, fadesOut, fadesIn;
  };
  // 4143 3634 ... 4334 takes on d5 (a capture: the taken pawn fades).
  const Board beforeCapture = after("4143 3634 6052 6755 ");
  const Board capture = after("4143 3634 6052 6755 4334 ");
  const Case cases[] = {
      {"a move", start, after("4143 "), true, 1, 0, 0},
      {"a capture", beforeCapture, capture, true, 1, 1, 0},
      {"taken back", capture, beforeCapture, true, 1, 0, 1},
      {"switched off", start, after("4143 "), false, 0, 0, 0},
      {"a new position", start, after("4143 3634 6052 6755 4334 1725 "), true, 0, 0, 0},
      {"nothing moved", start, start, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BoardAnimator a;
    a.Observe(c.before, 10.0, c.enabled);
    a.Observe(c.now, 20.0, c.enabled);
    size_t out = 0, in = 0;
    for (const auto& f : a.Fades()) (f.in ? in : out)++;
    EXPECT_EQ(a.Slides().size(), c.slides) << c.name;
    EXPECT_EQ(out, c.fadesOut) << c.name;
    EXPECT_EQ(in, c.fadesIn) << c.name;
    EXPECT_EQ(a.Running(20.0), c.slides + out + in > 0) << c.name;
    EXPECT_FALSE(a.Running(20.0 + BoardAnimator::kSeconds)) << c.name;
  }
  BoardAnimator a;
  a.Observe(start, 0, true);
  a.Observe(after("4143 "), 1, true);
  ASSERT_EQ(a.Slides().size(), 1u);
  EXPECT_EQ(a.Slides()[0].from, (Square{4, 1}));
  EXPECT_EQ(a.Slides()[0].to, (Square{4, 3}));
}

// While a move slides, its piece is drawn on the way from one square to the
// other, and in its square once the slide is over; the match has the move
// from the first frame.
TEST(BoardAnimator, TheSlidingPieceIsDrawnOnItsWay) {
  match_test::ResetMatchState();
  const BoardView view = BoardView::ForScreen(1080, 1920);
  BoardAnimator a;
  MatchStart m;
  Partita p = Partita::Build(m);
  a.Observe(p.ToBoard(), 0, true);
  ASSERT_TRUE(p.PlayEntry("4143 ").Ok());
  const Board board = p.ToBoard();
  a.Observe(board, 1.0, true);
  const std::string pawn = PieceImage("0", board[4][3].pezzo);
  auto drawnAt = [&](double now) {
    match_test::RecordingGui gui;
    BoardLook look;
    look.animator = &a;
    look.now = now;
    DrawBoardContents(gui, view, board, CheckState::None, look);
    return gui.TexturesOf(pawn);
  };
  const plat::Rect from = view.PieceRect(4, 1), to = view.PieceRect(4, 3);
  bool between = false;
  for (const plat::Rect& r : drawnAt(1.0 + BoardAnimator::kSeconds / 2))
    between = between || (r.x == to.x && r.y < from.y && r.y > to.y);
  EXPECT_TRUE(between);
  bool inPlace = false;
  for (const plat::Rect& r : drawnAt(1.0 + BoardAnimator::kSeconds)) inPlace = inPlace || r == to;
  EXPECT_TRUE(inPlace);
}

}  // namespace
