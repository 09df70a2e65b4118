// One drawing pass of the local match screen, call by call, at 1080x1920
// (board at (0, 420), squares of 135 px).
#include <gtest/gtest.h>

#include "match/board_drawing.h"
#include "match/graphics_play_offline.h"
#include "match/local_authority.h"
#include "match_test_support.h"

using match_test::FakeBinder;
using match_test::PlacePieces;
using match_test::RecordingGui;
using Kind = plat::GuiCall::Kind;

namespace {

// Fixture for one drawing pass. The match state is the global SharedPlayOffline, which the tests
// change through s and graphics draws from. Drawing goes two ways: calls are recorded in gui,
// while label texts, colours and banner visibility land on the controls in binder. A test
// therefore sets the state, calls Draw, then looks at both.
class MatchDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first because the state is global and may hold what an earlier test in the
    // process left there. The authority is attached after it, to the fresh state.
    match_test::ResetMatchState();
    // The chooser answers through the authority of the screen, as the driver's.
    s.authority = &authority;
    graphics.Bind(binder);
  }
  void TearDown() override { match_test::ResetMatchState(); }
  void Draw(float canvasScale = 1.0f) {
    // Each pass starts from an empty list, so indices and counts in a test refer to the latest
    // Draw alone.
    gui.calls.clear();
    graphics.Draw(gui, 1080, 1920, canvasScale);
  }
  // Screen rectangle of a square. Rank 0 is at the bottom while screen y grows downward, hence 7 -
  // y: Square(3, 1) is at x 405 and y 420 + 6 * 135 = 1230.
  static plat::Rect Square(int x, int y) { return {135 * x, 420 + 135 * (7 - y), 135, 135}; }
  // Plays history entries on the local match as they stand.
  void PlayMoves(std::string_view entries) {
    // An entry has five characters: from-square, to-square, and a blank or a promotion letter. A
    // shorter tail is not played, so the blank after the last entry has to be written too.
    for (size_t i = 0; i + 5 <= entries.size(); i += 5) {
      const Result<Played> played = s.partita.PlayEntry(entries.substr(i, 5));
      ASSERT_TRUE(played.Ok()) << entries.substr(i, 5) << ": " << played.Reason();
    }
    // The moves went straight into s.partita, so s is refreshed once after the last of them,
    // before a test reads the board or draws.
    s.Refresh();
  }
  // Begins a new match with the given clocks in milliseconds and defaults for the rest, so
  // anything placed on the board before is replaced.
  void WithClocks(bool withTime, int32_t white, int32_t black) {
    MatchStart m;
    m.withTime = withTime;
    m.white = white;
    m.black = black;
    s.Begin(Partita::Build(m));
  }

  SharedPlayOfflineState& s = SharedPlayOffline;
  LocalAuthority authority{SharedPlayOffline};
  FakeBinder binder;
  GraphicsPlayOffline graphics;
  RecordingGui gui;
};

// There is no Draw here: the names have to be known to the binder after the Bind in SetUp alone.
TEST_F(MatchDrawing, BindsEveryControlItNeeds) {
  for (const char* name : {"scaccoMattoBianco", "scaccoMattoNero", "stallo", "scacchiera",
                           "bianco1", "bianco2", "nero1", "nero2"})
    EXPECT_TRUE(binder.controls.count(name)) << name;
}

TEST_F(MatchDrawing, DrawsBoardLastMovePiecesAndMarkersInOrder) {
  PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
               {3, 1, Pezzi::TorreBiancaBlu, Squadra::BiancoBlu},
               {4, 7, Pezzi::ReNero, Squadra::Nero}});
  PlayMoves("3133 ");
  // Markers are set by hand after the move instead of by selecting a piece, so they need not be
  // legal targets. The rook on [3,3] could not reach [4,7].
  s.Scacchiera[2][3].cerchioPerSpostamenti = true;
  s.Scacchiera[4][7].cerchioPerSpostamenti = true;  // a marker over a piece
  // Both settings become part of the texture names checked below: "Pezzi/0/..." and
  // "Scacchiere/1".
  Settings.pezzi = "0";
  Settings.scacchiera = "1";
  Draw();

  // Stops the test before the fixed indices 0 to 2 are read from a list that is too short.
  ASSERT_GE(gui.calls.size(), 3u);
  EXPECT_EQ(gui.calls[0].text, "Scacchiere/1");
  EXPECT_EQ(gui.calls[0].rect, (plat::Rect{0, 420, 1080, 1080}));
  EXPECT_EQ(gui.calls[1].text, "GrayPixel");
  EXPECT_EQ(gui.calls[1].rect, Square(3, 1));  // from-square, then to-square
  EXPECT_EQ(gui.calls[2].text, "GrayPixel");
  EXPECT_EQ(gui.calls[2].rect, Square(3, 3));

  // Pieces inset by 5 px, walked file by file, rank by rank.
  std::vector<std::string> order;
  // The markers come after every piece, so a ring is seen over the piece it takes.
  for (const auto& c : gui.calls)
    if (c.text.rfind("Pezzi/", 0) == 0 || c.kind == Kind::Shape) {
      if (c.text == "coordinate") continue;
      // Repeats in a row are folded into one name, because a marker may be made of several shapes.
      // What remains is the order in which the names change.
      if (order.empty() || order.back() != c.text) order.push_back(c.text);
    }
  // The rook now on file 3 comes before both kings on file 4, where rank 0 precedes rank 7. The
  // markers follow the same walk: [2,3], then [4,7].
  EXPECT_EQ(order, (std::vector<std::string>{"Pezzi/0/TorreBiancaBlu", "Pezzi/0/ReBianco",
                                             "Pezzi/0/ReNero", "move target", "capture target"}));
  // Square [4,0] begins at x 540 and y 420 + 7 * 135; an inset of 5 on each side leaves 135 - 10 =
  // 125.
  EXPECT_EQ(gui.TexturesOf("Pezzi/0/ReBianco"),
            (std::vector<plat::Rect>{{545, 420 + 945 + 5, 125, 125}}));
  // A dot a third of the square on the free [2,3]; a ring inset by a
  // twentieth around the king on [4,7].
  EXPECT_EQ(gui.ShapesOf("move target", 2),
            (std::vector<plat::Rect>{{270 + 45, 420 + 540 + 45, 45, 45}}));
  // 135 / 20 is 6 in whole pixels, so the ring is 135 - 12 = 123 wide.
  EXPECT_EQ(gui.ShapesOf("capture target", 2),
            (std::vector<plat::Rect>{{540 + 6, 420 + 6, 123, 123}}));
  EXPECT_TRUE(gui.TexturesOf("RedPixel").empty());

  // The board's area in the layout is the layout's: drawing leaves it alone.
  EXPECT_EQ(binder["scacchiera"].rect.sizeDelta, (plat::Vec2{100, 100}));
}

TEST_F(MatchDrawing, NoLastMoveOnAnEmptyHistory) {
  PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco}});
  Draw();
  EXPECT_TRUE(gui.TexturesOf("GrayPixel").empty());
}

TEST_F(MatchDrawing, RedSquareOnlyUnderTheKingInCheck) {
  // The verdict is handed in with the position. Two lone kings give no check, so a red square
  // shows that drawing follows the stored verdict and does not work out checks itself.
  auto kings = [](CheckState verdict) {
    PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco}, {4, 7, Pezzi::ReNero, Squadra::Nero}}, 0,
                verdict);
  };
  struct Case {
    CheckState state;
    std::vector<plat::Rect> red;
  };
  // A mated king gets no red square; red marks a plain check.
  const Case cases[] = {
      {CheckState::ScaccoBianco, {Square(4, 0)}},
      {CheckState::ScaccoNero, {Square(4, 7)}},
      {CheckState::ScaccoMattoBianco, {}},
      {CheckState::None, {}},
  };
  for (const Case& c : cases) {
    kings(c.state);
    Draw();
    EXPECT_EQ(gui.TexturesOf("RedPixel"), c.red) << CheckStateName(c.state);
  }
  // The red square lies under the king's image.
  kings(CheckState::ScaccoBianco);
  Draw();
  // Positions in the call list stand for depth, since a later call paints over an earlier one. The
  // cases above have already shown that this verdict draws the red square.
  size_t red = 0, king = 0;
  for (size_t i = 0; i < gui.calls.size(); ++i) {
    if (gui.calls[i].text == "RedPixel") red = i;
    if (gui.calls[i].text == "Pezzi/0/ReBianco") king = i;
  }
  EXPECT_LT(red, king);
}

// Three rooks and a queen sweep a rank each, one capture every turn: Black
// loses nine Black-blue pawns and then the Black-red queen, White a White-red
// rook and then eight pawns. The kings stand on h1 and g8, out of every line.
TEST_F(MatchDrawing, CapturedPiecesFillTwoRowsPerArmy) {
  PlacePieces({{7, 0, Pezzi::ReBianco, Squadra::Bianco},
               {6, 7, Pezzi::ReNero, Squadra::Nero},
               // White-blue takes the pawns on rank 6, White-red those on rank 4.
               {0, 6, Pezzi::TorreBiancaBlu, Squadra::BiancoBlu},
               {1, 6, Pezzi::PedoneNeroBlu, Squadra::NeroBlu},
               {2, 6, Pezzi::PedoneNeroBlu, Squadra::NeroBlu},
               {3, 6, Pezzi::PedoneNeroBlu, Squadra::NeroBlu},
               {4, 6, Pezzi::PedoneNeroBlu, Squadra::NeroBlu},
               {5, 6, Pezzi::PedoneNeroBlu, Squadra::NeroBlu},
               {0, 4, Pezzi::ReginaBiancaRossa, Squadra::BiancoRosso},
               {1, 4, Pezzi::PedoneNeroBlu, Squadra::NeroBlu},
               {2, 4, Pezzi::PedoneNeroBlu, Squadra::NeroBlu},
               {3, 4, Pezzi::PedoneNeroBlu, Squadra::NeroBlu},
               {4, 4, Pezzi::PedoneNeroBlu, Squadra::NeroBlu},
               {5, 4, Pezzi::ReginaNeraRossa, Squadra::NeroRosso},
               // Black-blue takes the rook and the pawns on rank 1, Black-red rank 2.
               {0, 1, Pezzi::TorreNeraBlu, Squadra::NeroBlu},
               {1, 1, Pezzi::TorreBiancaRossa, Squadra::BiancoRosso},
               {2, 1, Pezzi::PedoneBianco, Squadra::Bianco},
               {3, 1, Pezzi::PedoneBianco, Squadra::Bianco},
               {4, 1, Pezzi::PedoneBianco, Squadra::Bianco},
               {5, 1, Pezzi::PedoneBianco, Squadra::Bianco},
               {0, 2, Pezzi::TorreNeraRossa, Squadra::NeroRosso},
               {1, 2, Pezzi::PedoneBianco, Squadra::Bianco},
               {2, 2, Pezzi::PedoneBianco, Squadra::Bianco},
               {3, 2, Pezzi::PedoneBianco, Squadra::Bianco},
               {4, 2, Pezzi::PedoneBianco, Squadra::Bianco}});
  // Turns go White-blue, Black-blue, White-red, Black-red, so each group of four entries is one
  // capture per player. Four full rounds and three more moves make 19: ten losses for Black, nine
  // for White.
  PlayMoves(
      "0616 0111 0414 0212 1626 1121 1424 1222 2636 2131 2434 2232 3646 3141 3444 3242 "
      "4656 4151 4454 ");
  ASSERT_EQ(s.PezziMangiati().size(), 19u);
  // Both armies share one list in order of capture. Entry 1 is Black-blue's first capture and
  // entry 18 is White-red's last.
  ASSERT_EQ(s.PezziMangiati()[1], Casella(Pezzi::TorreBiancaRossa, Squadra::BiancoRosso));
  ASSERT_EQ(s.PezziMangiati()[18], Casella(Pezzi::ReginaNeraRossa, Squadra::NeroRosso));
  ASSERT_EQ(s.checkState(), CheckState::None);
  Draw();
  // cell (1080 - 300) / 8 = 97, x0 20, m 25; below the board: 1500 + 25.
  const std::vector<plat::Rect> boxes = gui.Of(Kind::Box);
  ASSERT_EQ(boxes.size(), 3u);  // turn box, Black's losses, White's losses
  // Eight columns of 97 make 776 and two rows make 194. The box starts 25 below the board's lower
  // edge at 1500.
  EXPECT_EQ(boxes[1], (plat::Rect{20, 1525, 776, 194}));
  EXPECT_EQ(boxes[2], (plat::Rect{20, 420 - 25 - 194, 776, 194}));

  const std::vector<plat::Rect> pawns = gui.TexturesOf("Pezzi/0/PedoneNeroBlu");
  ASSERT_EQ(pawns.size(), 9u);
  EXPECT_EQ(pawns[0], (plat::Rect{20, 1525, 97, 97}));
  EXPECT_EQ(pawns[7], (plat::Rect{20 + 7 * 97, 1525, 97, 97}));
  EXPECT_EQ(pawns[8], (plat::Rect{20, 1525 + 97, 97, 97}));  // the ninth starts row two
  // The queen is Black's tenth loss, slot 9: row 9 / 8 = 1, column 9 % 8 = 1.
  EXPECT_EQ(gui.TexturesOf("Pezzi/0/ReginaNeraRossa"),
            (std::vector<plat::Rect>{{20 + 97, 1525 + 97, 97, 97}}));
  // White's first row is the one next to the board, just above it; its ninth
  // loss starts the row above that.
  EXPECT_EQ(gui.TexturesOf("Pezzi/0/TorreBiancaRossa"),
            (std::vector<plat::Rect>{{20, 420 - 25 - 97, 97, 97}}));
  const std::vector<plat::Rect> whitePawns = gui.TexturesOf("Pezzi/0/PedoneBianco");
  ASSERT_EQ(whitePawns.size(), 8u);
  // The rook holds slot 0, so the first pawn is in slot 1 and the eighth in slot 8, which opens
  // the upper row at y 201.
  EXPECT_EQ(whitePawns[0], (plat::Rect{20 + 97, 420 - 25 - 97, 97, 97}));
  EXPECT_EQ(whitePawns[7], (plat::Rect{20, 420 - 25 - 194, 97, 97}));
}

TEST_F(MatchDrawing, ChooserOffersTheMoversPiecesAndPromotes) {
  // The last argument makes it turn 3, Black-red's. Its pawn moves down the board, so rank 0 is
  // where it promotes.
  PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
               {0, 1, Pezzi::PedoneNeroRosso, Squadra::NeroRosso},
               {4, 7, Pezzi::ReNero, Squadra::Nero}},
              3);
  PlayMoves("0100 ");
  // The entry was played with a blank fifth character, so the promotion is still open and the
  // chooser must appear.
  ASSERT_TRUE(s.selezionePromozionePedoni());
  // left = 540 - 270, top = (1920 - 135) / 2
  const plat::Rect third{270 + 2 * 135, 892, 135, 135};
  // The gui reports a button with this rectangle as pressed. It is the third of four squares
  // centred on x 540, so it starts at 540; 892 is 1785 / 2 in whole pixels.
  gui.press = {third};
  Draw();

  // The press takes effect within this pass, yet all four buttons and their images are still
  // expected in it.
  const std::vector<plat::Rect> buttons = gui.Of(Kind::Button);
  ASSERT_EQ(buttons.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buttons[i], (plat::Rect{270 + 135 * i, 892, 135, 135}));
  const char* images[] = {"ReginaNeraRossa", "TorreNeraRossa", "AlfiereNeroRosso",
                          "CavalloNeroRosso"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(gui.TexturesOf(std::string("Pezzi/0/") + images[i]),
              (std::vector<plat::Rect>{buttons[i]}))
        << images[i];

  EXPECT_FALSE(s.selezionePromozionePedoni());
  EXPECT_EQ(s.Scacchiera[0][0], Casella(Pezzi::AlfiereNeroRosso, Squadra::NeroRosso));
  // The choice completes the pending entry in place of its blank and adds no new one. The turn
  // then passes from 3 round to 0.
  EXPECT_EQ(s.CronologiaMovimenti(), "0100A");
  EXPECT_EQ(s.turn(), 0);

  gui.press.clear();
  Draw();
  EXPECT_TRUE(gui.Of(Kind::Button).empty());  // the chooser is gone
}

// Slots run queen, rook, bishop, knight. Turns 0 and 2 belong to White and 1 and 3 to Black; the
// first two are blue, the last two red. The outer slots are tested on every turn, the middle ones
// once each.
TEST_F(MatchDrawing, ChooserImagesFollowTheTurn) {
  const char* queens[] = {"ReginaBiancaBlu", "ReginaNeraBlu", "ReginaBiancaRossa",
                          "ReginaNeraRossa"};
  const char* knights[] = {"CavalloBiancoBlu", "CavalloNeroBlu", "CavalloBiancoRosso",
                           "CavalloNeroRosso"};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(PezziName(PromotionPiece(t, 0)), queens[t]);
    EXPECT_EQ(PezziName(PromotionPiece(t, 3)), knights[t]);
  }
  EXPECT_EQ(PezziName(PromotionPiece(1, 1)), "TorreNeraBlu");
  EXPECT_EQ(PezziName(PromotionPiece(2, 2)), "AlfiereBiancoRosso");
}

TEST_F(MatchDrawing, ClockLabelsAndBannersFollowTheState) {
  // 754321 ms is 754 whole seconds, or 12:34. 9045 ms is under a minute, so it shows seconds and
  // hundredths, cut and not rounded: 09.04.
  WithClocks(true, 12 * 60000 + 34321, 9045);
  Draw();
  EXPECT_EQ(binder["bianco1"].text, "12:34");
  EXPECT_EQ(binder["bianco2"].text, "12:34");
  EXPECT_EQ(binder["nero1"].text, "09.04");
  EXPECT_EQ(binder["nero2"].text, "09.04");

  // The same times as before, so the dashes can come only from withTime being false.
  WithClocks(false, 12 * 60000 + 34321, 9045);
  Draw();
  for (const char* label : {"bianco1", "bianco2", "nero1", "nero2"})
    EXPECT_EQ(binder[label].text, "--:--") << label;

  struct Case {
    CheckState state;
    bool white, black, draw;
  };
  // The first three cases each show a different banner and the last two none, so every pass after
  // the first also proves that the banner shown before it is hidden again where needed.
  for (Case c : {Case{CheckState::ScaccoMattoBianco, true, false, false},
                 Case{CheckState::ScaccoMattoNero, false, true, false},
                 Case{CheckState::Stallo, false, false, true},
                 Case{CheckState::ScaccoBianco, false, false, false},
                 Case{CheckState::None, false, false, false}}) {
    PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco}, {4, 7, Pezzi::ReNero, Squadra::Nero}}, 0,
                c.state);
    Draw();
    EXPECT_EQ(binder["scaccoMattoBianco"].active, c.white) << CheckStateName(c.state);
    EXPECT_EQ(binder["scaccoMattoNero"].active, c.black) << CheckStateName(c.state);
    EXPECT_EQ(binder["stallo"].active, c.draw) << CheckStateName(c.state);
  }
}

TEST_F(MatchDrawing, FlagFallBannerSaysTheTimeIsUp) {
  // The title joins the banner after SetUp has run Bind, so Draw has to find it among the children
  // by itself.
  auto title = std::make_unique<plat::Control>();
  title->name = "scaccoMattoNeroTitle";
  title->text = "Checkmate";
  // The raw pointer is taken before the move. Ownership passes to the banner, but the control
  // stays at the same address.
  plat::Control* titleLabel = title.get();
  binder["scaccoMattoNero"].children.push_back(std::move(title));
  s.partita.FlagFall(Army::Black);
  Draw();
  EXPECT_TRUE(binder["scaccoMattoNero"].active);
  EXPECT_EQ(titleLabel->text, "Time is up");
  // The same banner for a mate on the board.
  PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco}, {4, 7, Pezzi::ReNero, Squadra::Nero}}, 1,
              CheckState::ScaccoMattoNero);
  // The title still reads "Time is up" from the first pass, so Draw must write the mate text back
  // as well.
  Draw();
  EXPECT_TRUE(binder["scaccoMattoNero"].active);
  EXPECT_EQ(titleLabel->text, "Checkmate");
}

// The clock of the army to move stands out; below ten seconds a clock
// warns, in its own colours when stopped and in full when running.
TEST_F(MatchDrawing, TheRunningClockIsHighlightedAndLowTimeWarns) {
  using L = ClockLook;
  // One table serves both the functions that decide and the labels that are drawn. The count of
  // history entries gives the turn: two entries mean White-red, so White's clock runs while
  // Black's 9000 ms only warns. The limit is strict: 9999 is low, 10000 is not. Once a match is
  // over no clock runs and the turn line is empty.
  struct Case {
    const char* what;
    bool withTime;
    int32_t white, black;
    const char* history;
    int end;  // 0 none, 1 White resigns, 2 Black's flag falls
    L whiteLook, blackLook;
    const char* turnLine;
  } const cases[] = {
      {"no clocks", false, 0, 0, "", 0, L::Idle, L::Idle, "White-blue to move"},
      {"White to move", true, 300000, 300000, "", 0, L::Running, L::Idle, "White-blue to move"},
      {"Black to move, low", true, 300000, 9999, "4143 ", 0, L::Idle, L::LowRunning,
       "Black-blue to move"},
      {"White-red to move, Black low", true, 300000, 9000, "4143 4644 ", 0, L::Running, L::Low,
       "White-red to move"},
      {"exactly ten seconds", true, 10000, 10000, "4143 4644 3133 ", 0, L::Idle, L::Running,
       "Black-red to move"},
      {"resigned: nothing runs", true, 5000, 300000, "", 1, L::Low, L::Idle, ""},
      {"Black's flag fell", true, 300000, 1, "4143 ", 2, L::Idle, L::Low, ""},
  };
  // The labels get their own colours before the first Draw. They persist from case to case, so a
  // clock that was gold or red in one pass must return to these values when it stops.
  binder["bianco1"].color = binder["bianco2"].color = {238, 236, 228, 255};
  binder["bianco1"].style.color = binder["bianco2"].style.color = {24, 24, 28, 255};
  binder["nero1"].color = binder["nero2"].color = {16, 16, 20, 255};
  binder["nero1"].style.color = binder["nero2"].style.color = {245, 245, 245, 255};
  auto caption = std::make_unique<plat::Control>();
  caption->name = "bianco1Caption";
  plat::Control* whiteCaption = caption.get();
  binder["bianco1"].children.push_back(std::move(caption));
  const plat::Color gold{226, 178, 72, 255}, warning{206, 48, 48, 255};
  for (const Case& c : cases) {
    MatchStart m;
    m.withTime = c.withTime;
    m.white = c.white;
    m.black = c.black;
    m.cronologiaMovimenti = c.history;
    // A new match for each case keeps a resignation or a fallen flag from reaching the next one.
    s.Begin(Partita::Build(m));
    if (c.end == 1) {
      ASSERT_TRUE(s.partita.Resign(Army::White));
    }
    if (c.end == 2) s.partita.FlagFall(Army::Black);
    // The looks are checked apart from the drawing first, so a failure tells a wrong decision from
    // a wrong colour.
    EXPECT_EQ(LookOfClock(s.partita, Army::White), c.whiteLook) << c.what;
    EXPECT_EQ(LookOfClock(s.partita, Army::Black), c.blackLook) << c.what;
    EXPECT_EQ(TurnLineText(s.partita), c.turnLine) << c.what;
    Draw();
    EXPECT_EQ(binder["TurnLine"].text, c.turnLine) << c.what;
    // Both labels of an army look alike; the caption keeps to the text.
    for (const char* name : {"bianco1", "bianco2", "nero1", "nero2"}) {
      const plat::Control& label = binder[name];
      const bool white = name[0] == 'b';
      const L look = white ? c.whiteLook : c.blackLook;
      const plat::Color own =
          white ? plat::Color{238, 236, 228, 255} : plat::Color{16, 16, 20, 255};
      // Only a running clock changes its background: gold normally, red when low. A stopped low
      // clock keeps its own background and turns its text red.
      const plat::Color back = look == L::Running ? gold : look == L::LowRunning ? warning : own;
      EXPECT_EQ(label.color, back) << c.what << " " << name;
      if (look == L::Low) {
        EXPECT_EQ(label.style.color, warning) << c.what << " " << name;
      }
    }
    EXPECT_EQ(whiteCaption->style.color, binder["bianco1"].style.color) << c.what;
  }
}

}  // namespace

// The pad is 420 / 20 = 21 and the cell (420 - 2 * 21) / 4 = 94 in whole pixels. Four cells make
// 376, so Black's box starts at 420 - 21 - 376 = 23 and White's at 1500 + 21 = 1521.
TEST(MatchCapturedLayout, LandscapeUsesTheSideMargins) {
  // 1920x1080: board 420..1500 across, margins of 420 px; pad 21, cell 94.
  const CapturedLayout c = ComputeCapturedLayout(1920, 1080, BoardView::ForScreen(1920, 1080));
  ASSERT_EQ(c.black.columns, 4);
  ASSERT_EQ(c.white.columns, 4);
  EXPECT_EQ(c.black.cell, 94);
  EXPECT_EQ(c.black.box, (plat::Rect{23, 554, 376, 376}));
  EXPECT_EQ(c.white.box, (plat::Rect{1521, 150, 376, 376}));
  // Black's losses fill downward from the middle, White's upward.
  EXPECT_EQ(c.BlackSlot(0), (plat::Rect{23, 554, 94, 94}));
  EXPECT_EQ(c.BlackSlot(5), (plat::Rect{23 + 94, 554 + 94, 94, 94}));
  EXPECT_EQ(c.WhiteSlot(0), (plat::Rect{1521, 150 + 3 * 94, 94, 94}));
  // Slot 14 is row 3, column 2. White's rows count from the bottom, so row 3 is the top one, at y
  // 150.
  EXPECT_EQ(c.WhiteSlot(14), (plat::Rect{1521 + 2 * 94, 150, 94, 94}));
  // Every slot an army can need stays on the screen and off the board.
  for (int k = 0; k < 15; ++k) {
    const plat::Rect bl = c.BlackSlot(k), wh = c.WhiteSlot(k);
    EXPECT_TRUE(bl.x >= 0 && bl.x + bl.w <= 420 && bl.y >= 0 && bl.y + bl.h <= 1080) << k;
    EXPECT_TRUE(wh.x >= 1500 && wh.x + wh.w <= 1920 && wh.y >= 0 && wh.y + wh.h <= 1080) << k;
  }
}

TEST(MatchCapturedLayout, PortraitBoxesHugTheBoard) {
  // The sizes cover an even scale, a half-size screen where divisions leave remainders, and a
  // taller one. The gap h * 25 / 1920 comes to 25, 12 and 30 pixels.
  for (auto [w, h] : {std::pair{1080, 1920}, std::pair{540, 960}, std::pair{1080, 2340}}) {
    const BoardView g = BoardView::ForScreen(w, h);
    const CapturedLayout c = ComputeCapturedLayout(w, h, g);
    EXPECT_EQ(c.black.columns, 8);
    // Squares are whole pixels, so up to 7 pixels of the side may lie past the last one. They are
    // taken off to measure from the edge of the squares: a side of 540 would give 8 * 67 = 536.
    EXPECT_EQ(c.black.box.y, g.top + g.side - g.side % 8 + h * 25 / 1920);
    // White's box is pinned by its lower edge, because its rows grow upward from the board.
    EXPECT_EQ(c.white.box.y + c.white.box.h, g.top - h * 25 / 1920);
    EXPECT_GE(c.white.box.y, 0) << w << "x" << h;
    EXPECT_LE(c.black.box.y + c.black.box.h, h) << w << "x" << h;
  }
}
