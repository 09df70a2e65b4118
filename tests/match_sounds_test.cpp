// Which sound each change of a match asks for, the clock's last ten seconds,
// and the real match screen asking the platform's audio for them.
#include "match/match_sounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixture_histories.h"
#include "match/graphics_play_offline.h"
#include "match/manager_play_offline.h"
#include "match_test_support.h"
#include "platform/frame_loop.h"
#include "platform_support.h"

namespace fs = std::filesystem;
using plat::Sound;

namespace {

Partita Built(const std::string& history, int32_t clockMs = 0) {
  MatchStart start;
  start.cronologiaMovimenti = history;
  if (clockMs > 0) {
    start.withTime = true;
    start.white = start.black = clockMs;
  }
  BuildReport report;
  Partita p = Partita::Build(start, &report);
  EXPECT_FALSE(report.damaged) << history << ": " << report.reason;
  return p;
}

std::string Names(const std::vector<Sound>& sounds) {
  std::string out;
  for (Sound s : sounds)
    out += std::string(out.empty() ? "" : " ") + std::string(plat::SoundName(s));
  return out.empty() ? "none" : out;
}

constexpr const char* kStalemate = fixture::kLongStalemate;

TEST(MatchSoundsChoice, EachKindOfMoveHasItsSound) {
  const std::string stalemate = kStalemate;
  struct Case {
    const char* what;
    std::string before;
    const char* entry;
    std::vector<Sound> heard;
  };
  const Case cases[] = {
      {"a plain move", "", "4143 ", {Sound::Move}},
      {"a capture", "4143 3634 5014 2625 ", "4334 ", {Sound::Capture}},
      {"a check", "4143 3634 ", "5014 ", {Sound::Check}},
      {"a capture with check: check wins",
       "4143 3634 6052 6755 4334 1725 5023 4644 3445 5645 4060 7675 3041 0605 7172 6665 ",
       "4145 ",
       {Sound::Check}},
      {"a mate ends the match", "5152 4644 6163 0605 0102 ", "3773 ", {Sound::End}},
      {"a stalemate ends it too", stalemate.substr(0, stalemate.size() - 5), "7574 ", {Sound::End}},
      {"a pawn taking onto the last rank, its piece not chosen yet",
       "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ",
       "1627 ",
       {Sound::Capture}},
  };
  for (const Case& c : cases) {
    Partita p = Built(c.before);
    MatchSounds sounds;
    EXPECT_EQ(Names(sounds.Next(p)), "none") << c.what << ": the first look only notes the match";
    ASSERT_TRUE(p.PlayEntry(c.entry).Ok()) << c.what;
    EXPECT_EQ(Names(sounds.Next(p)), Names(c.heard)) << c.what;
    EXPECT_EQ(Names(sounds.Next(p)), "none") << c.what << ": heard once";
  }
}

TEST(MatchSoundsChoice, WhatIsNotAMoveIsSilent) {
  MatchSounds sounds;
  Partita p = Built("4143 3634 ");
  (void)sounds.Next(p);
  ASSERT_TRUE(p.TakeBack().Ok());
  EXPECT_EQ(Names(sounds.Next(p)), "none") << "a take-back";
  // A jump of several moves (the viewer's last move, a state caught up with).
  EXPECT_EQ(Names(sounds.Next(Built("4143 3634 5014 2625 4334 "))), "none");
  // Going back to the start, then one step forward again is a move.
  EXPECT_EQ(Names(sounds.Next(Built(""))), "none");
  EXPECT_EQ(Names(sounds.Next(Built("4143 "))), "move");
  // Players leaving a match are not an ending to announce.
  Partita left = Built("4143 ");
  left.Leave();
  EXPECT_EQ(Names(sounds.Next(left)), "none");
  sounds.Reset();
  EXPECT_EQ(Names(sounds.Next(Built("4143 3634 "))), "none")
      << "after Reset the first look only notes";
}

TEST(MatchSoundsChoice, APromotionThatGivesCheckIsHeardWhenThePieceIsChosen) {
  // White-blue's pawn takes on c8; a queen there attacks along the eighth
  // rank only through the queen on d8, so only a knight or a bishop could
  // check. The knight on c8 does not reach e8: no check, no second sound.
  MatchSounds sounds;
  Partita p =
      Built("0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ");
  (void)sounds.Next(p);
  ASSERT_TRUE(p.PlayEntry("1627 ").Ok());
  EXPECT_EQ(Names(sounds.Next(p)), "capture");
  ASSERT_TRUE(p.CompletePromotion(Pezzi::Cavallo).Ok());
  EXPECT_EQ(Names(sounds.Next(p)), "none");
  // The choice itself, made with check standing after it, is heard as check.
  MatchMoment before;
  before.moves = 17;
  before.promotionPending = true;
  MatchMoment after = before;
  after.promotionPending = false;
  after.verdict = CheckState::ScaccoNero;
  EXPECT_EQ(SoundOfChange(before, after), Sound::Check);
}

TEST(MatchSoundsClock, TheLastTenSecondsTickOnceEachThenTheFlagEnds) {
  MatchSounds sounds;
  Partita p = Built("", 12500);
  (void)sounds.Next(p);
  std::vector<int32_t> tickedAt;
  int ends = 0;
  // 1/60 s frames until the flag falls, as the local authority runs them.
  for (int frame = 0; frame < 60 * 20 && !p.Over(); ++frame) {
    if (p.Clock(Army::White) >= 1)
      p.Spend(16);
    else
      p.FlagFall(Army::White);
    for (Sound s : sounds.Next(p)) {
      if (s == Sound::Tick) tickedAt.push_back(p.Clock(Army::White));
      ends += s == Sound::End;
      EXPECT_TRUE(s == Sound::Tick || s == Sound::End) << plat::SoundName(s);
    }
  }
  ASSERT_EQ(tickedAt.size(), 10u);
  for (size_t i = 0; i < tickedAt.size(); ++i) {
    // Each tick in the frame that passed 10 s, 9 s, ... 1 s.
    const int32_t mark = static_cast<int32_t>(10 - i) * 1000;
    EXPECT_LE(tickedAt[i], mark) << i;
    EXPECT_GT(tickedAt[i], mark - 16) << i;
  }
  EXPECT_EQ(ends, 1);
}

TEST(MatchSoundsClock, OnlyTheRunningClockTicksAndANewTurnStartsItsCountAfresh) {
  MatchSounds sounds;
  Partita p = Built("", 30000);
  p.SetClock(Army::White, 10400);
  p.SetClock(Army::Black, 4200);
  (void)sounds.Next(p);
  // A long frame passes two marks: one tick.
  p.Spend(1500);  // 8.9 s
  EXPECT_EQ(Names(sounds.Next(p)), "tick");
  p.Spend(50);
  EXPECT_EQ(Names(sounds.Next(p)), "none");
  // The move passes the turn to Black, whose clock stands below ten seconds.
  ASSERT_TRUE(p.PlayEntry("4143 ").Ok());
  EXPECT_EQ(Names(sounds.Next(p)), "move");
  p.Spend(100);  // 4.1 s: no mark passed
  EXPECT_EQ(Names(sounds.Next(p)), "none");
  p.Spend(200);  // 3.9 s
  EXPECT_EQ(Names(sounds.Next(p)), "tick");
  // Stopped clocks never tick.
  Partita still = Built("");
  still.SetClock(Army::White, 5000);
  MatchSounds quiet;
  (void)quiet.Next(still);
  still.SetClock(Army::White, 3000);
  EXPECT_EQ(Names(quiet.Next(still)), "none");
}

// The real match screen in a frame loop, heard through the silent recorder.
class MatchSoundsScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    match_test::ResetMatchState();
    root = platform_test::FreshScreenRoot("sarnivel-sounds-");
  }
  void TearDown() override {
    loop.reset();
    match_test::ResetMatchState();
    test_folders::RemoveWhenPassed(root);
  }
  void Open(const PlayOfflineStart& start) {
    loop = std::make_unique<plat::FrameLoop>(platform_test::GameLoopOptions(root, 1080, 1920),
                                             nullptr);
    plat::Engine& e = loop->GetEngine();
    e.RegisterScreen("PlayOffline", [](plat::Screen& s) { AddPlayOfflineComponents(s); });
    e.RegisterScreen("Menu", [](plat::Screen&) {});
    loop->Start("PlayOffline", std::any(start));
  }
  void Frames(int n) {
    plat::InputFrame f;
    f.frameDuration = 1.0f / 60;
    for (int i = 0; i < n; ++i) loop->Step(f);
  }
  void TapSquare(int x, int y) { match_test::TapSquare(*loop, x, y); }
  std::string Heard() {
    std::string out;
    for (const plat::SoundRequest& r : loop->Sounds().Requests())
      out += std::string(out.empty() ? "" : " ") + std::string(plat::SoundName(r.sound));
    return out;
  }

  fs::path root;
  std::unique_ptr<plat::FrameLoop> loop;
};

TEST_F(MatchSoundsScreen, TapsOnTheBoardAskForTheMoveTheCheckAndTheCapture) {
  PlayOfflineStart start;
  Open(start);
  Frames(2);
  EXPECT_EQ(Heard(), "");
  TapSquare(4, 1);  // e2-e4
  TapSquare(4, 3);
  TapSquare(3, 6);  // d7-d5
  TapSquare(3, 4);
  TapSquare(5, 0);  // Bf1-b5, check
  TapSquare(1, 4);
  TapSquare(2, 6);  // c7-c6
  TapSquare(2, 5);
  TapSquare(4, 3);  // e4xd5
  TapSquare(3, 4);
  Frames(1);
  EXPECT_EQ(Heard(), "move move check move capture");
  // Undo is silent.
  loop->Sounds().Clear();
  ASSERT_TRUE(SharedPlayOffline.authority->TakeBackRequested());
  Frames(2);
  EXPECT_EQ(Heard(), "");
}

TEST_F(MatchSoundsScreen, ARunningClockTicksTenTimesOnceASecondThenTheFlagFalls) {
  PlayOfflineStart start;
  start.match.withTime = true;
  start.match.white = start.match.black = 12000;
  start.match.clockRecord = true;
  start.timeStart = "12000";
  Open(start);
  Frames(60 * 14);
  const std::vector<plat::SoundRequest>& heard = loop->Sounds().Requests();
  ASSERT_EQ(Heard(), "tick tick tick tick tick tick tick tick tick tick end");
  for (size_t i = 1; i + 1 < heard.size(); ++i) {
    const long long apart = heard[i].frame - heard[i - 1].frame;
    EXPECT_GE(apart, 59) << i;
    EXPECT_LE(apart, 61) << i;
  }
  EXPECT_EQ(heard.front().volume, plat::Audio::kDefaultVolume);
  // Muted, nothing reaches the device.
  loop->GetAudio().SetMuted(true);
  loop->Sounds().Clear();
  PlayOfflineStart again;
  loop->GetEngine().LoadScreen("PlayOffline", std::any(again));
  Frames(2);
  TapSquare(4, 1);
  TapSquare(4, 3);
  Frames(1);
  EXPECT_EQ(SharedPlayOffline.partita.MoveCount(), 1);
  EXPECT_EQ(Heard(), "");
}

}  // namespace
