// The online match screen: one drawing pass call by call (1080x1920, board
// at (0, 420), squares of 135 px), and the screen in a real frame loop with
// a fake link: the turned board's input, the move out, the clocks' captions
// and the turn line, Continue, messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "match/shared_play_offline.h"
#include "match_test_support.h"
#include "online/graphics_play_online.h"
#include "online/manager_play_online.h"
#include "online/online_authority.h"
#include "online/settings_online.h"
#include "online_match_support.h"
#include "platform/frame_loop.h"
#include "platform_support.h"

using match_test::FakeBinder;
using match_test::PlacePieces;
using match_test::RecordingGui;
using online_match_test::FakeLink;
using online_match_test::InfoFor;
using online_match_test::State;
using Kind = plat::GuiCall::Kind;

namespace fs = std::filesystem;

namespace {

// Black-blue's queen mates White on h4.
constexpr const char* kMateOfWhite = "5152 4644 6163 0605 0102 3773 ";

class OnlineDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    online_match_test::Reset();
    Online::SetCurrentLink(&link);
    s.authority = &authority;
    graphics.Bind(binder);
  }
  void TearDown() override { online_match_test::Reset(); }
  void Start(int myTurn) {
    ApplyGameInfo(InfoFor(myTurn), "me");
    authority.Begin();
  }
  void Draw(double now = 0) {
    gui.calls.clear();
    graphics.Draw(gui, 1080, 1920, now);
  }
  // The labels drawn, but the board's coordinates (each on its own chip).
  std::vector<std::string> Labels() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < gui.calls.size(); ++i) {
      const auto& c = gui.calls[i];
      const bool coordinate =
          i > 0 && gui.calls[i - 1].kind == Kind::Shape && gui.calls[i - 1].text == "coordinate";
      if (c.kind == Kind::Label && !coordinate) out.push_back(c.text);
    }
    return out;
  }

  FakeLink link;
  SharedPlayOfflineState& s = SharedPlayOffline;
  SettingsOnlineState& o = SettingsOnline;
  OnlineAuthority authority{SharedPlayOffline, SettingsOnline};
  FakeBinder binder;
  GraphicsPlayOnline graphics;
  RecordingGui gui;
};

TEST_F(OnlineDrawing, APlayerOfBlackSeesTheBoardTurned) {
  struct Case {
    int myTurn;
    plat::Rect cellOf70;  // where square (7, 0) is drawn
  } cases[] = {{0, {945, 1365, 135, 135}},
               {2, {945, 1365, 135, 135}},
               {1, {0, 420, 135, 135}},
               {3, {0, 420, 135, 135}}};
  for (const Case& c : cases) {
    Start(c.myTurn);
    s.Scacchiera[7][0].cerchioPerSpostamenti = true;
    Draw();
    const plat::Rect r = c.cellOf70;
    EXPECT_EQ(gui.TexturesOf("Pezzi/0/TorreBiancaRossa"),
              (std::vector<plat::Rect>{{r.x + 5, r.y + 5, 125, 125}}))
        << c.myTurn;
    // A target on an own piece's square is drawn as a capture ring: the square inset by 6.
    EXPECT_EQ(gui.ShapesOf("capture target", 2),
              (std::vector<plat::Rect>{{r.x + 6, r.y + 6, 123, 123}}))
        << c.myTurn;
    ASSERT_TRUE(graphics.Drawn()) << c.myTurn;
    EXPECT_EQ(
        graphics.Drawn()->SquareAt({static_cast<float>(r.x + 1), static_cast<float>(r.y + 1)}),
        (BoardView::Square{7, 0}))
        << "presses turn with the drawing, " << c.myTurn;
    // The online board is its own: the local match's stays where it was drawn.
    EXPECT_EQ(s.vista, BoardView{}) << c.myTurn;
    // No last move is drawn online.
    EXPECT_TRUE(gui.TexturesOf("GrayPixel").empty());
  }
}

TEST_F(OnlineDrawing, EveryPieceIsDrawnInItsPlayersSkin) {
  Settings.pezziMax = 4;
  Settings.scacchieraMax = 2;
  Protocol::GameInfo g = InfoFor(0);
  g.pieceSkins = {1, 2, 3, 4};
  g.boardSkin = 2;
  ApplyGameInfo(g, "me");
  authority.Begin();
  Draw();
  EXPECT_EQ(gui.calls[0].text, "Scacchiere/2");
  struct Case {
    const char* image;
    size_t count;
  } cases[] = {
      // Army-wide pieces (the king, unmoved pawns) in the blue player's skin.
      {"Pezzi/1/ReBianco", 1},         {"Pezzi/1/PedoneBianco", 8},
      {"Pezzi/1/TorreBiancaBlu", 1},   {"Pezzi/2/TorreBiancaRossa", 1},
      {"Pezzi/3/ReNero", 1},           {"Pezzi/3/PedoneNero", 8},
      {"Pezzi/3/ReginaNeraBlu", 1},    {"Pezzi/4/TorreNeraRossa", 1},
      {"Pezzi/4/AlfiereNeroRosso", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(gui.TexturesOf(c.image).size(), c.count) << c.image;

  // A skin this build has no images for is drawn in skin 0.
  o.skinNeriRossi = 7;
  o.skinScacchiera = 9;
  Draw();
  EXPECT_EQ(gui.calls[0].text, "Scacchiere/0");
  EXPECT_EQ(gui.TexturesOf("Pezzi/0/TorreNeraRossa").size(), 1u);

  // A captured piece keeps its player's skin: White-blue takes Black-blue's pawn.
  link.inbox.push_back(State("3133 4644 0102 0605 3344 ", "1&2&3&4&5"));
  authority.Update(0);
  ASSERT_EQ(s.PezziMangiati().size(), 1u);
  Draw();
  EXPECT_EQ(gui.TexturesOf("Pezzi/3/PedoneNero").size(), 6u);
  EXPECT_EQ(gui.TexturesOf("Pezzi/3/PedoneNeroBlu").size(), 1u);
  EXPECT_EQ(gui.TexturesOf("Pezzi/0/PedoneNeroRosso").size(), 1u) << "Black-red's pawn, skin 7";
}

TEST_F(OnlineDrawing, TheChooserShowsTheLocalPlayersSkin) {
  Settings.pezziMax = 4;
  Protocol::GameInfo g = InfoFor(3);
  g.pieceSkins = {1, 2, 3, 4};
  ApplyGameInfo(g, "me");
  PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco},
               {4, 7, Pezzi::ReNero, Squadra::Nero},
               {0, 1, Pezzi::PedoneNeroRosso, Squadra::NeroRosso}},
              3);
  ASSERT_TRUE(authority.SquarePressed(rules::Sq(0, 1)));
  ASSERT_TRUE(authority.SquarePressed(rules::Sq(0, 0)));
  ASSERT_TRUE(s.selezionePromozionePedoni());
  Draw();
  std::vector<std::string> images;
  for (const auto& c : gui.calls)
    if (c.kind == Kind::Texture && c.text.rfind("Pezzi/4/", 0) == 0 &&
        c.text.find("Bianc") != std::string::npos)
      images.push_back(c.text);
  EXPECT_EQ(images,
            (std::vector<std::string>{"Pezzi/4/ReginaBiancaBlu", "Pezzi/4/TorreBiancaBlu",
                                      "Pezzi/4/AlfiereBiancoBlu", "Pezzi/4/CavalloBiancoBlu"}));
  const std::vector<plat::Rect> buttons = gui.Of(Kind::Button);
  ASSERT_EQ(buttons.size(), 4u);
  gui.press = {buttons[0]};
  Draw();
  EXPECT_FALSE(s.selezionePromozionePedoni());
  EXPECT_EQ(s.Scacchiera[0][0].pezzo, Pezzi::ReginaNeraRossa);
  EXPECT_EQ(s.turn(), 0);
}

TEST_F(OnlineDrawing, TheResultSpeaksToTheLocalPlayersArmy) {
  struct Case {
    CheckState verdict;
    const char* white;  // what a player of White reads; a player of Black the other
    const char* black;
  } cases[] = {{CheckState::ScaccoMattoBianco, "DEFEAT", "VICTORY"},
               {CheckState::ScaccoMattoNero, "VICTORY", "DEFEAT"},
               {CheckState::Stallo, "DRAW", "DRAW"},
               {CheckState::ScaccoBianco, "", ""},
               {CheckState::None, "", ""}};
  for (const Case& c : cases) {
    for (int myTurn = 0; myTurn < 4; ++myTurn) {
      o.myTurn = myTurn;
      PlacePieces({{4, 0, Pezzi::ReBianco, Squadra::Bianco}, {4, 7, Pezzi::ReNero, Squadra::Nero}},
                  0, c.verdict);
      bool continued = false;
      graphics.onContinue = [&] { continued = true; };
      Draw();
      const std::string word = myTurn % 2 == 0 ? c.white : c.black;
      const std::vector<plat::Rect> buttons = gui.Of(Kind::Button);
      if (word.empty()) {
        EXPECT_TRUE(buttons.empty()) << myTurn;
        EXPECT_TRUE(Labels().empty()) << myTurn;
        continue;
      }
      EXPECT_EQ(Labels(), std::vector<std::string>{word}) << myTurn;
      EXPECT_EQ(gui.Of(Kind::Box).back(), (plat::Rect{240, 810, 600, 300}));
      ASSERT_EQ(buttons, (std::vector<plat::Rect>{{390, 990, 300, 100}})) << myTurn;
      gui.press = buttons;
      Draw();
      gui.press.clear();
      EXPECT_TRUE(continued) << myTurn;
    }
  }
}

TEST_F(OnlineDrawing, MessagesStayFiveSecondsNewestLowest) {
  Start(0);
  graphics.AddMessaggio("first", 10.0);
  graphics.AddMessaggio("second", 11.0);
  graphics.AddMessaggio("third", 12.0);
  Draw(14.0);
  std::vector<std::pair<std::string, int>> shown;
  for (size_t i = 0; i < gui.calls.size(); ++i) {
    const auto& c = gui.calls[i];
    const bool coordinate = i > 0 && gui.calls[i - 1].text == "coordinate";
    if (c.kind == Kind::Label && !coordinate) shown.push_back({c.text, c.rect.y});
  }
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, int>>{
                       {"third", 750}, {"second", 720}, {"first", 690}}));
  Draw(15.0);
  EXPECT_EQ(Labels(), (std::vector<std::string>{"third", "second"}));
  Draw(17.0);
  EXPECT_TRUE(Labels().empty());
  EXPECT_TRUE(graphics.messaggi.empty());
}

// The newest three of the last five seconds are drawn, newest lowest, so
// the boxes stay clear of the clocks; a received datagram's raw text is kept
// in the list but drawn only with --debug-net, where it counts among the three.
TEST_F(OnlineDrawing, AtMostThreeMessagesAndRawTextsOnlyForDebugging) {
  const struct Case {
    bool debugNet;
    std::vector<std::string> shown, later;
  } cases[] = {{false, {"n4", "n3", "n2"}, {"n4"}},
               {true, {"n4", "game/2", "n3"}, {"n4", "game/2"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debugNet);
    Start(0);
    SettingsOnlineState::debugNet = c.debugNet;
    graphics.messaggi.clear();
    graphics.AddMessaggio("n1", 10.0);
    graphics.AddReceived("game/1", 10.2);
    graphics.AddMessaggio("n2", 10.4);
    graphics.AddMessaggio("n3", 10.6);
    graphics.AddReceived("game/2", 10.8);
    graphics.AddMessaggio("n4", 11.0);
    for (double now : {12.0, 15.3}) {
      Draw(now);
      EXPECT_EQ(Labels(), c.shown) << now;
      size_t boxes = 0;
      for (const plat::Rect& r : gui.Of(Kind::Box)) boxes += r.x == 240 && r.w == 600 && r.h == 30;
      EXPECT_EQ(boxes, 3u) << now;
    }
    // Each goes at its own time; one left out while newer ones were shown never comes back.
    Draw(15.7);
    EXPECT_EQ(Labels(), c.later);
    EXPECT_EQ(graphics.messaggi.size(), 2u);
  }
  SettingsOnlineState::debugNet = false;
}

TEST_F(OnlineDrawing, NamesAndClocksFromTheLocalPlayersSide) {
  for (int myTurn : {0, 1, 2, 3}) {
    Start(myTurn);
    s.partita.SetClock(Army::White, 61000);
    s.partita.SetClock(Army::Black, 12345);
    Draw();
    const bool white = myTurn % 2 == 0;
    EXPECT_EQ(binder["UsernameMyTeam1Text"].text, white ? o.Username1 : o.Username3);
    EXPECT_EQ(binder["UsernameMyTeam2Text"].text, white ? o.Username2 : o.Username4);
    EXPECT_EQ(binder["UsernameEnemy1Text"].text, white ? o.Username3 : o.Username1);
    EXPECT_EQ(binder["UsernameEnemy2Text"].text, white ? o.Username4 : o.Username2);
    EXPECT_EQ(binder["tempoMyTeam"].text, white ? "01:01" : "12.34");
    EXPECT_EQ(binder["tempoEnemy"].text, white ? "12.34" : "01:01");
  }
}

// ---- the screen in a frame loop ----

class OnlineScreen : public online_match_test::ScreenTest {
 protected:
  OnlineScreen() : ScreenTest("sarnivel-online-") {}
  std::optional<plat::Rect> ButtonNamed(const std::string& text) {
    for (const auto& c : loop->GetGui().Calls())
      if (c.kind == Kind::Button && c.text == text) return c.rect;
    return std::nullopt;
  }
  bool LabelStartingWith(const std::string& prefix) {
    for (const auto& c : loop->GetGui().Calls())
      if (c.kind == Kind::Label && c.text.rfind(prefix, 0) == 0) return true;
    return false;
  }
  bool LabelShown(const std::string& text) {
    for (const auto& c : loop->GetGui().Calls())
      if (c.kind == Kind::Label && c.text == text) return true;
    return false;
  }
};

TEST_F(OnlineScreen, BlackPressesTheTurnedBoard) {
  Open(1);
  link.inbox.push_back(State("4143 ", "300000"));
  Frames(1);
  const BoardView view = Board();
  ASSERT_GT(view.squareSize, 0);
  EXPECT_EQ(view.orientation, BoardOrientation::BlackAtBottom);
  // The square drawn at the top left of the board is (7, 0).
  Tap(static_cast<float>(view.left + 2), static_cast<float>(view.top + 2));
  EXPECT_EQ(SharedPlayOffline.casellaSelezionata, (Vector2{7, 0}));
  // Black-blue plays e7-e5 where Black's side is drawn: at the bottom.
  TapSquare(4, 6);
  TapSquare(4, 4);
  Frames(1);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].rfind("game/77/4143 4644 /300000&", 0), 0u) << link.sent[0];
}

// Drag and drop online: Black-blue carries its pawn from e7 to e5, and the
// move goes to the server as a tap and tap would send it.
TEST_F(OnlineScreen, APieceDraggedOntoItsTargetIsSent) {
  Open(1);
  link.inbox.push_back(State("4143 ", "300000"));
  Frames(1);
  const plat::Rect from = Board().SquareRect(4, 6), to = Board().SquareRect(4, 4);
  const float x = static_cast<float>(from.x + from.w / 2);
  loop->Step(platform_test::Down(x, static_cast<float>(from.y + from.h / 2)));
  for (int k = 1; k <= 4; ++k) {
    plat::InputFrame held =
        platform_test::Idle(x, static_cast<float>(from.y + from.h / 2 + (to.y - from.y) * k / 4));
    held.pointerDown = true;
    loop->Step(held);
  }
  loop->Step(platform_test::Up(x, static_cast<float>(to.y + to.h / 2)));
  Frames(1);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].rfind("game/77/4143 4644 /300000&", 0), 0u) << link.sent[0];
}

// A press on a piece while another player is to move names whose turn it
// is; the F key turns this player's board over for the match.
TEST_F(OnlineScreen, APressOutOfTurnSaysWhoseTurnItIsAndFTurnsTheBoard) {
  Open(1);
  TapSquare(4, 6);  // Black-blue's own pawn, White-blue to move
  Frames(1);
  EXPECT_TRUE(LabelShown("It is White-blue's turn"));
  EXPECT_TRUE(link.sent.empty());
  EXPECT_EQ(Board().orientation, BoardOrientation::BlackAtBottom);
  plat::InputFrame f = platform_test::Idle();
  f.keys.push_back({plat::Key::F});
  loop->Step(f);
  Frames(1);
  EXPECT_EQ(Board().orientation, BoardOrientation::WhiteAtBottom);
}

// Each clock is captioned with its army, seen from the local player's
// side; the line above the board names the player to move and is empty
// once the match is over. The running clock is gold, a low one warns, and
// a caption keeps to its clock's text colour.
TEST_F(OnlineScreen, ClocksNameTheirArmiesAndTheTurnLineTheMover) {
  const plat::Color own{16, 16, 20, 255}, ownText{245, 245, 245, 255}, gold{226, 178, 72, 255},
      ink{24, 24, 28, 255}, warning{206, 48, 48, 255}, paper{255, 255, 255, 255};
  struct Look {
    plat::Color back, text;
  };
  const Look idle{own, ownText}, running{gold, ink}, low{own, warning}, lowRunning{warning, paper};
  struct Case {
    const char* what;
    int myTurn;
    const char* history;  // none: the match as it opens, nothing received
    const char* clocks;
    const char* myArmy;
    const char* enemyArmy;
    const char* turnLine;
    Look mine, theirs;
  } const cases[] = {
      {"White-blue at the start", 0, nullptr, nullptr, "White", "Black", "White-blue to move",
       running, idle},
      {"Black-blue at the start", 1, nullptr, nullptr, "Black", "White", "White-blue to move", idle,
       running},
      {"Black-blue to move", 1, "4143 ", "300000", "Black", "White", "Black-blue to move", running,
       idle},
      {"White-red to move, Black low", 0, "4143 4644 ", "300000&8000", "White", "Black",
       "White-red to move", running, low},
      {"White-red to move, seen by Black", 3, "4143 4644 ", "300000&8000", "Black", "White",
       "White-red to move", low, running},
      {"Black-red to move, low", 3, "4143 4644 3133 ", "300000&8000&290000", "Black", "White",
       "Black-red to move", lowRunning, idle},
      {"White mated, seen by White-red", 2, kMateOfWhite, "1&2&3&4&5&6", "White", "Black", "", low,
       low},
      {"White mated, seen by Black-red", 3, kMateOfWhite, "1&2&3&4&5&6", "Black", "White", "", low,
       low},
  };
  for (const Case& c : cases) {
    loop.reset();
    online_match_test::Reset();
    Online::SetCurrentLink(&link);
    Open(c.myTurn);
    if (c.history) {
      link.inbox.push_back(State(c.history, c.clocks));
      Frames(2);
    }
    plat::Ui& ui = loop->GetUi();
    const plat::Control* turnLine = ui.Find("TurnLine");
    ASSERT_TRUE(turnLine) << c.what;
    EXPECT_EQ(turnLine->text, c.turnLine) << c.what;
    for (const auto& [clockName, army, look] : {std::tuple{"tempoMyTeam", c.myArmy, c.mine},
                                                std::tuple{"tempoEnemy", c.enemyArmy, c.theirs}}) {
      const plat::Control* clock = ui.Find(clockName);
      const plat::Control* caption = ui.Find(std::string(clockName) + "Caption");
      ASSERT_TRUE(clock && caption) << c.what << " " << clockName;
      EXPECT_EQ(caption->text, army) << c.what << " " << clockName;
      EXPECT_EQ(clock->color, look.back) << c.what << " " << clockName;
      EXPECT_EQ(clock->style.color, look.text) << c.what << " " << clockName;
      EXPECT_EQ(caption->style.color, look.text) << c.what << " " << clockName;
    }
  }
}

TEST_F(OnlineScreen, ContinueAfterTheResultLoadsTheLobby) {
  Open(0);
  link.inbox.push_back(State(kMateOfWhite, "1&2&3&4&5&6"));
  Frames(2);
  const std::optional<plat::Rect> button = ButtonNamed("Continue");
  ASSERT_TRUE(button);
  EXPECT_TRUE(LabelShown("DEFEAT"));
  Tap(static_cast<float>(button->x + button->w / 2), static_cast<float>(button->y + button->h / 2));
  Frames(1);
  EXPECT_EQ(loop->GetEngine().CurrentScreen(), "MenuOnline");
}

TEST_F(OnlineScreen, AMateTheServerRefusesLeavesNoResultOnScreen) {
  Open(1);
  const std::string before = "5152 4644 6163 0605 0102 ";
  const std::string clocks = "300000&300000&300000&300000&300000";
  link.inbox.push_back(State(before, clocks));
  Frames(1);
  // Black-blue's queen to h4 mates on this board...
  TapSquare(3, 7);
  TapSquare(7, 3);
  Frames(2);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_TRUE(LabelShown("VICTORY"));
  // ...but the server has no such move: its state stands, and play goes on
  // (heard again after the move went once more).
  link.inbox.push_back(State(before, clocks));
  Frames(1);
  link.inbox.push_back(State(before, clocks));
  Frames(2);
  EXPECT_FALSE(LabelShown("VICTORY"));
  EXPECT_FALSE(ButtonNamed("Continue"));
  EXPECT_EQ(SharedPlayOffline.CronologiaMovimenti(), before);
  EXPECT_EQ(SharedPlayOffline.turn(), 1);
  Frames(64);
  EXPECT_EQ(link.sent.size(), 2u) << "the refused move is not sent again";
}

// Players see the notices in words; a received datagram's raw text is
// listed but drawn only with --debug-net, then for five seconds.
class OnlineScreenMessages : public OnlineScreen, public ::testing::WithParamInterface<bool> {};

TEST_P(OnlineScreenMessages, RawDatagramsAreDrawnOnlyForDebugging) {
  const bool debugNet = GetParam();
  SettingsOnlineState::debugNet = debugNet;
  Open(1);
  TapSquare(4, 6);  // out of turn: a notice
  const std::string state = State("4143 ", "300000");
  link.inbox.push_back(state);
  Frames(1);
  EXPECT_TRUE(LabelShown("It is White-blue's turn"));
  EXPECT_EQ(LabelStartingWith("game/"), debugNet);
  ASSERT_FALSE(graphics->messaggi.empty());
  EXPECT_EQ(graphics->messaggi.back().messaggio, state);
  EXPECT_TRUE(graphics->messaggi.back().received);
  Frames(4 * 64);
  EXPECT_EQ(LabelStartingWith("game/"), debugNet);
  Frames(64);
  EXPECT_FALSE(LabelStartingWith("game/"));
  EXPECT_FALSE(LabelShown("It is White-blue's turn"));
}

INSTANTIATE_TEST_SUITE_P(DebugNet, OnlineScreenMessages, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
