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

class OnlineSounds : public online_match_test::ScreenTest {
 protected:
  OnlineSounds() : ScreenTest("sarnivel-online-sounds-") {}
  // What was heard since the last call.
  std::string Heard() {
    std::string out;
    for (const plat::SoundRequest& r : loop->Sounds().Requests())
      out += std::string(out.empty() ? "" : " ") + std::string(plat::SoundName(r.sound));
    loop->Sounds().Clear();
    return out;
  }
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
