// The online match screen is heard as the local one is: the other players'
// moves as they arrive, the player's own move once (not again when the
// server's state repeats it), the end, and the running clock's last seconds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "match/shared_play_offline.h"
#include "online/manager_play_online.h"
#include "online_match_support.h"
#include "platform/frame_loop.h"
#include "platform_support.h"

namespace fs = std::filesystem;
using online_match_test::State;

namespace {

class OnlineSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    online_match_test::Reset();
    Online::SetCurrentLink(&link);
    root = platform_test::FreshScreenRoot("sarnivel-online-sounds-", "MenuOnline");
  }
  void TearDown() override {
    loop.reset();
    online_match_test::Reset();
    fs::remove_all(root);
  }
  void Open(int myTurn, int timeControl = 2) {
    ApplyGameInfo(online_match_test::InfoFor(myTurn, timeControl), "me");
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root), nullptr);
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("PlayOnline", [](plat::Screen& screen) { AddPlayOnlineComponents(screen); });
    e.RegisterScreen("MenuOnline", [](plat::Screen&) {});
    loop->Start("PlayOnline");
    Frames(2);
  }
  void Frames(int n) {
    plat::InputFrame f;
    f.frameDuration = 1.0f / 64;
    for (int i = 0; i < n; ++i) loop->Step(f);
  }
  void TapSquare(int x, int y) {
    const plat::Rect r = SharedPlayOffline.vista.SquareRect(x, y);
    const float px = static_cast<float>(r.x + r.w / 2), py = static_cast<float>(r.y + r.h / 2);
    loop->Step(platform_test::Down(px, py));
    loop->Step(platform_test::Up(px, py));
  }
  // What was heard since the last call.
  std::string Heard() {
    std::string out;
    for (const plat::SoundRequest& r : loop->Sounds().Requests())
      out += std::string(out.empty() ? "" : " ") + std::string(plat::SoundName(r.sound));
    loop->Sounds().Clear();
    return out;
  }

  online_match_test::FakeLink link;
  fs::path root;
  std::unique_ptr<plat::FrameLoop> loop;
};

TEST_F(OnlineSounds, MovesFromTheServerAndThePlayersOwnAreHeardOnceEach) {
  Open(1);
  EXPECT_EQ(Heard(), "");
  link.inbox.push_back(State("4143 ", "300000"));
  Frames(1);
  EXPECT_EQ(Heard(), "move");
  // Black-blue's own e7-e5, then the server's state that repeats it.
  TapSquare(4, 6);
  TapSquare(4, 4);
  Frames(1);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(Heard(), "move");
  link.inbox.push_back(State("4143 4644 ", "300000&299000"));
  Frames(2);
  EXPECT_EQ(Heard(), "");
  // The other players' moves up to the mate, one state each.
  const char* states[] = {"4143 4644 5152 ", "4143 4644 5152 0605 "};
  for (const char* s : states) {
    link.inbox.push_back(State(s, "300000"));
    Frames(1);
    EXPECT_EQ(Heard(), "move") << s;
  }
}

TEST_F(OnlineSounds, TheMateThatEndsTheMatchIsHeardAsTheEnd) {
  Open(0);
  link.inbox.push_back(State("5152 4644 6163 0605 0102 ", "1&2&3&4&5"));
  Frames(1);
  EXPECT_EQ(Heard(), "");  // a jump of five moves: nothing to hear
  link.inbox.push_back(State("5152 4644 6163 0605 0102 3773 ", "1&2&3&4&5&6"));
  Frames(1);
  EXPECT_EQ(Heard(), "end");
}

TEST_F(OnlineSounds, TheOtherArmysClockTicksInItsLastTenSecondsThenItsFlagFalls) {
  Open(0);
  link.inbox.push_back(State("4143 ", "300000"));
  Frames(1);
  // Black-red to move with 11.5 s left.
  link.inbox.push_back(State("4143 4644 5152 ", "300000&11500&290000"));
  Frames(1);
  EXPECT_EQ(Heard(), "move");
  Frames(64 * 13);
  EXPECT_EQ(Heard(), "tick tick tick tick tick tick tick tick tick tick end");
}

}  // namespace
