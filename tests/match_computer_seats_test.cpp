// Computer seats in a real frame loop: they move only on their own turn, wait
// for a person's promotion, stop when play is over, and undo and exit stop
// their thinking. Budgets are small node counts; waits are bounded in time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match/move_list_view.h"
#include "match/shared_play_offline.h"
#include "match_test_support.h"
#include "platform/frame_loop.h"
#include "platform_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kBeforePromotion =
    "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";
// Ends in a draw by material: the verdict is Stallo from the start.
constexpr const char* kMaterialDraw =
    "7173 7674 0102 6755 6162 1615 5061 6665 6263 7463 3133 7773 2053 4644 7073 2625 5344 0604 "
    "4143 6564 3063 2716 4030 3634 4417 1627 4334 2534 6364 0717 6134 5702 1002 0403 3456 4756 "
    "6420 3733 3040 5667 2075 3311 7333 5547 7515 1102 3353 4755 0002 1715 5355 6777 0203 1555 "
    "2123 7776 0300 5551 4051 7666 0005 2705 5140 6657 4031 0523 ";
// White-red mates in one.
constexpr const char* kMateInOne =
    "6162 1615 7172 2624 6263 5655 4142 0605 2123 7675 3021 4645 4030 6746 ";

SeatTable Seats(const char* pattern, int level) {
  SeatTable t{};
  for (int i = 0; i < 4; ++i) t[i] = {pattern[i] == 'C' ? Seat::Computer : Seat::Person, level};
  return t;
}

class ComputerSeats : public ::testing::Test {
 protected:
  void SetUp() override {
    match_test::ResetMatchState();
    root = platform_test::FreshScreenRoot("sarnivel-seats-");
  }
  void TearDown() override {
    loop.reset();
    match_test::ResetMatchState();
    test_folders::RemoveWhenPassed(root);
  }
  void Open(const char* seats, std::string history = "", int level = 1) {
    PlayOfflineStart start;
    start.match = match;
    start.match.cronologiaMovimenti = std::move(history);
    start.seats = Seats(seats, level);
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root, 1080, 1920),
                                             nullptr);
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("PlayOffline",
                     [this](plat::Screen& s) { manager = &AddPlayOfflineComponents(s); });
    e.RegisterScreen("Menu", [](plat::Screen&) {});
    loop->Start("PlayOffline", std::any(start));
    manager->Authority().SetNodeBudget(nodes);
    // The board is drawn once before it can be tapped.
    Frame();
  }
  void Frame() {
    plat::InputFrame f;
    f.frameDuration = 1.0f / 60;
    loop->Step(f);
  }
  // Frames until `done`, for at most 10 s however slow the frames are; a
  // short real wait between them lets the worker think.
  bool FramesUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Tap(int x, int y) { match_test::Tap(*loop, x, y); }
  void TapSquare(int x, int y) { match_test::TapSquare(*loop, x, y); }
  std::size_t Moves() const { return s.CronologiaMovimenti().size() / 5; }

  fs::path root;
  MatchStart match;
  uint64_t nodes = 400;
  std::unique_ptr<plat::FrameLoop> loop;
  ManagerPlayOffline* manager = nullptr;
  SharedPlayOfflineState& s = SharedPlayOffline;
};

TEST_F(ComputerSeats, MovesOnlyOnItsOwnTurnAndIgnoresPresses) {
  Open("PCCC");
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_EQ(Moves(), 0u);
  EXPECT_FALSE(manager->Authority().Thinking());
  TapSquare(4, 1);
  TapSquare(4, 3);
  ASSERT_EQ(s.CronologiaMovimenti(), "4143 ");
  // Black-blue's turn belongs to a computer: a press is not taken.
  EXPECT_FALSE(manager->Authority().SquarePressed(rules::Sq(3, 6)));
  ASSERT_TRUE(FramesUntil([&] { return Moves() == 4; }));
  EXPECT_EQ(s.partita.Turn(), 0);
  // Back at the person's turn nothing more happens.
  for (int i = 0; i < 100; ++i) Frame();
  EXPECT_EQ(Moves(), 4u);
  EXPECT_FALSE(manager->Authority().Thinking());
}

TEST_F(ComputerSeats, UndoTakesBackToThePersonsLastMoveAndCancels) {
  Open("PCCC");
  TapSquare(4, 1);
  TapSquare(4, 3);
  ASSERT_TRUE(FramesUntil([&] { return Moves() == 4; }));
  manager->ButtonBackOnClick();
  EXPECT_EQ(Moves(), 0u);
  EXPECT_EQ(s.partita.Turn(), 0);
  // Undo while a computer thinks: the thought never lands.
  TapSquare(3, 1);
  TapSquare(3, 3);
  ASSERT_EQ(Moves(), 1u);
  Frame();
  const uint64_t generation = manager->Authority().Generation();
  manager->ButtonBackOnClick();
  EXPECT_FALSE(manager->Authority().Thinking());
  EXPECT_GT(manager->Authority().Generation(), generation);
  EXPECT_EQ(Moves(), 0u);
  for (int i = 0; i < 200; ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Moves(), 0u);
}

TEST_F(ComputerSeats, WaitsForAPersonsPromotion) {
  Open("PCCC", kBeforePromotion);
  TapSquare(1, 6);
  TapSquare(2, 7);
  ASSERT_TRUE(s.selezionePromozionePedoni());
  for (int i = 0; i < 200; ++i) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(manager->Authority().Thinking());
  EXPECT_EQ(Moves(), 17u);
  ASSERT_TRUE(manager->Authority().PromotionChosen(Pezzi::Regina));
  ASSERT_TRUE(FramesUntil([&] { return Moves() == 20; }));
}

TEST_F(ComputerSeats, AllComputersPlayThemselvesAndExitStopsThem) {
  Open("CCCC");
  ASSERT_TRUE(FramesUntil([&] { return Moves() >= 9; }));
  Frame();
  manager->ButtonExitOnClick();
  EXPECT_FALSE(manager->Authority().Thinking());
  const std::string played = s.CronologiaMovimenti();
  for (int i = 0; i < 100 && loop->GetEngine().CurrentScreen() == "PlayOffline"; ++i) {
    EXPECT_EQ(s.CronologiaMovimenti(), played);
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(ComputerSeats, StopsAtMate) {
  match.formazioneBianchi = "012";
  match.formazioneNeri = "045";
  nodes = 20000;
  Open("CCCC", kMateInOne, 8);
  ASSERT_TRUE(FramesUntil([&] { return s.partita.Over(); }));
  EXPECT_EQ(Moves(), 15u);
  for (int i = 0; i < 100; ++i) Frame();
  EXPECT_EQ(Moves(), 15u);
  EXPECT_FALSE(manager->Authority().Thinking());
}

TEST_F(ComputerSeats, NeverMovesInADrawnPosition) {
  Open("CCCC", kMaterialDraw);
  ASSERT_EQ(s.checkState(), CheckState::Stallo);
  const std::size_t moves = Moves();
  for (int i = 0; i < 200; ++i) Frame();
  EXPECT_EQ(Moves(), moves);
  EXPECT_FALSE(manager->Authority().Thinking());
}

TEST_F(ComputerSeats, StopsAtFlagFall) {
  match.withTime = true;
  match.white = 600000;
  match.black = 100;  // falls during Black-blue's first thought or pause
  Open("CCCC");
  ASSERT_TRUE(FramesUntil([&] { return s.partita.Over(); }));
  EXPECT_TRUE(s.FinePartita());
  const std::size_t moves = Moves();
  EXPECT_LE(moves, 1u);
  for (int i = 0; i < 100; ++i) Frame();
  EXPECT_EQ(Moves(), moves);
  EXPECT_FALSE(manager->Authority().Thinking());
}

}  // namespace

// White's people against Black's computers: a draw offer gets the computers'
// answer at once (no only while Black stands no worse), and a person may
// resign, after which no computer move lands.
constexpr const char* kBlackLostItsQueen =
    "4143 3634 6052 6755 4334 3734 5041 7675 1022 0605 6162 6665 2234 ";

TEST_F(ComputerSeats, ComputersDeclineADrawInAnEvenPosition) {
  Open("PCPC");
  ASSERT_EQ(manager->Authority().ActingArmy(), Army::White);
  EXPECT_FALSE(manager->Authority().ComputerAcceptsDraw(Army::Black));
  manager->ButtonDrawOnClick();
  EXPECT_FALSE(manager->DrawDialogOpen());
  EXPECT_FALSE(s.partita.Over());
  EXPECT_NE(manager->Message().find("Black declines the draw"), std::string::npos)
      << manager->Message();
  // Play goes on: the person moves, the computer answers.
  TapSquare(4, 1);
  TapSquare(4, 3);
  ASSERT_TRUE(FramesUntil([&] { return Moves() == 2; }));
}

TEST_F(ComputerSeats, ComputersTakeADrawWhenTheyStandWorse) {
  // Black-blue, a computer, is to move a queen down: the people still act
  // for White and may offer.
  Open("PCPC", kBlackLostItsQueen);
  ASSERT_EQ(manager->Authority().ActingArmy(), Army::White);
  EXPECT_TRUE(manager->Authority().ComputerAcceptsDraw(Army::Black));
  manager->ButtonDrawOnClick();
  EXPECT_EQ(s.partita.WhyOver(), Outcome::DrawAgreed);
  for (int i = 0; i < 120; ++i) Frame();
  EXPECT_EQ(Moves(), 13u);
  EXPECT_FALSE(manager->Authority().Thinking());
}

TEST_F(ComputerSeats, APersonMayResignAgainstComputersWhileTheyThink) {
  Open("PCPC");
  TapSquare(4, 1);
  TapSquare(4, 3);
  ASSERT_EQ(Moves(), 1u);
  // Black-blue thinks; White's people resign, confirming first.
  manager->ButtonResignOnClick();
  ASSERT_TRUE(manager->ResignDialogOpen());
  manager->ButtonResignConfirmOnClick();
  EXPECT_FALSE(manager->ResignDialogOpen());
  EXPECT_EQ(s.partita.WhyOver(), Outcome::Resigned);
  EXPECT_EQ(s.partita.Resigned(), Army::White);
  for (int i = 0; i < 120; ++i) Frame();
  EXPECT_EQ(Moves(), 1u);
  EXPECT_FALSE(manager->Authority().Thinking());
  // The result stands.
  manager->ButtonBackOnClick();
  EXPECT_EQ(Moves(), 1u);
  EXPECT_NE(manager->Message().find("the result stands"), std::string::npos) << manager->Message();
}

TEST_F(ComputerSeats, WithPeopleOnBothArmiesOnlyAPersonsTurnMayEndTheMatch) {
  Open("PCCP");
  EXPECT_EQ(manager->Authority().ActingArmy(), Army::White);
  TapSquare(4, 1);
  TapSquare(4, 3);
  // A computer of Black is to move, and people play for both armies.
  EXPECT_EQ(manager->Authority().ActingArmy(), std::nullopt);
  manager->ButtonResignOnClick();
  manager->ButtonDrawOnClick();
  EXPECT_FALSE(manager->ResignDialogOpen());
  EXPECT_FALSE(manager->DrawDialogOpen());
  EXPECT_FALSE(s.partita.Over());
  // Black-red, a person, is to move after the computers of turns 1 and 2.
  ASSERT_TRUE(FramesUntil([&] { return Moves() == 3; }));
  EXPECT_EQ(manager->Authority().ActingArmy(), Army::Black);
}
