// The online match screen with the protocol extension on: the server alone
// ends the match, and the result box says how and why as the server told it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "gamestate/replay_file.h"
#include "gamestate/replay_result.h"
#include "gamestate/settings.h"
#include "match/shared_play_offline.h"
#include "online/graphics_play_online.h"
#include "online/user.h"
#include "online_match_support.h"
#include "platform_support.h"
#include "protocol/protocol.h"

namespace {

using Kind = plat::GuiCall::Kind;
using namespace online_match_test;

// Each entry is from-file, from-rank, to-file, to-rank, counted from 0, and the players move in
// turn order 0 to 3. So 5152 is White-blue's f2-f3, 4644 Black-blue's e7-e5, 6163 White-red's
// g2-g4, 0605 and 0102 are quiet pawn moves, and 3773 takes Black-blue's queen from d8 to h4,
// mate.
constexpr const char* kMateOfWhite = "5152 4644 6163 0605 0102 3773 ";

// Runs the online screen in a real frame loop over a fake link. A test queues server text in
// link.messages or link.inbox, runs frames so the screen takes it in, then reads the labels and
// buttons drawn, the named controls and what the screen sent. link.extension must be set before
// Open in the tests that need the extension.
class OnlineEndings : public ScreenTest {
 protected:
  OnlineEndings() : ScreenTest("sarnivel-online-endings-") {}
  // Matches the whole text, so a label that merely contains it does not count.
  bool LabelShown(const std::string& text) {
    for (const auto& c : loop->GetGui().Calls())
      if (c.kind == Kind::Label && c.text == text) return true;
    return false;
  }
  // The click is only queued; the frame run here is what delivers it. The name must exist, as the
  // result of Find is dereferenced unchecked.
  void Press(const char* name) {
    loop->QueueClick(*loop->GetUi().Find(name));
    Frames(1);
  }
  bool Shown(const char* name) { return loop->GetUi().Find(name)->ActiveInHierarchy(); }
  // Stricter than Shown: a control that is visible but greyed out is not usable.
  bool Usable(const char* name) {
    const plat::Control* c = loop->GetUi().Find(name);
    return c->ActiveInHierarchy() && c->interactable;
  }
  // The Continue button stands for the whole result box, whatever word the box shows.
  bool ResultShown() {
    for (const auto& c : loop->GetGui().Calls())
      if (c.kind == Kind::Button && c.text == "Continue") return true;
    return false;
  }
};

TEST(OnlineEndingTexts, EachReasonSaysWhoAndWhy) {
  using Protocol::EndReason;
  using Protocol::EndResult;
  struct Case {
    // Match number, result, reason, then the army the reason is about: 0 White, 1 Black. With Flag
    // and 0 it is White's time that ran out. Draws such as Material name no army, whatever that
    // last field holds.
    Protocol::MatchEnded ended;
    const char* text;
    const char* whiteWord;
  };
  const Case cases[] = {
      {{77, EndResult::BlackWins, EndReason::Flag, 0},
       "Black wins: White's time ran out",
       "DEFEAT"},
      {{77, EndResult::WhiteWins, EndReason::Mate, 1},
       "White wins: Black is checkmated",
       "VICTORY"},
      {{77, EndResult::Draw, EndReason::Stalemate, 0}, "Draw: stalemate", "DRAW"},
      {{77, EndResult::Draw, EndReason::Material, 1}, "Draw: insufficient material", "DRAW"},
      {{77, EndResult::Draw, EndReason::Moves, 0}, "Draw: the move limit", "DRAW"},
      {{77, EndResult::WhiteWins, EndReason::Resigned, 1}, "White wins: Black resigned", "VICTORY"},
      {{77, EndResult::Draw, EndReason::Agreed, 0}, "Draw: agreed by both armies", "DRAW"},
      {{77, EndResult::Draw, EndReason::Aborted, 1}, "Aborted: Black aborted the match", "DRAW"},
      {{77, EndResult::Draw, EndReason::Left, 0}, "Draw: the players left", "DRAW"},
      {{77, EndResult::BlackWins, EndReason::Abandoned, 0},
       "Black wins: White abandoned the match",
       "DEFEAT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EndingText(c.ended), c.text);
    EXPECT_EQ(ResultWord(c.ended, 0), c.whiteWord) << c.text;
    // Turns 0 and 2 both play White, so the partners must read the same word.
    EXPECT_EQ(ResultWord(c.ended, 2), c.whiteWord) << "White's partner: " << c.text;
  }
}

TEST_F(OnlineEndings, TheServersFlagAndItsReasonAreTheResult) {
  link.extension = true;
  Open(0, 0);  // one minute each
  // White's minute runs out here: the clock stops at nothing, the match waits.
  Frames(70, 1.0f);
  EXPECT_FALSE(ResultShown());
  EXPECT_EQ(SharedPlayOffline.TimeInMillisecondsForWhite(), 0);
  // Fields in order: match number, winner, reason, and the army the reason is about.
  link.messages.push_back("ended/77/black/flag/white");
  Frames(2);
  EXPECT_TRUE(ResultShown());
  EXPECT_TRUE(LabelShown("DEFEAT"));
  EXPECT_TRUE(LabelShown("Black wins: White's time ran out"));
}

TEST_F(OnlineEndings, AMateOnTheBoardWaitsForTheServersWord) {
  link.extension = true;
  // The local player is Black-blue, the one who mates, hence VICTORY below.
  Open(1);
  link.inbox.push_back(State(kMateOfWhite, "1&2&3&4&5&6"));
  Frames(3);
  EXPECT_FALSE(ResultShown()) << "the board shows the mate, the server has not said so";
  EXPECT_EQ(SharedPlayOffline.CronologiaMovimenti(), kMateOfWhite);
  // Another match's ending is not this one's.
  link.messages.push_back("ended/78/white/mate/black");
  Frames(2);
  EXPECT_FALSE(ResultShown());
  link.messages.push_back("ended/77/black/mate/white");
  Frames(2);
  EXPECT_TRUE(LabelShown("VICTORY"));
  EXPECT_TRUE(LabelShown("Black wins: White is checkmated"));
}

TEST_F(OnlineEndings, WithoutTheExtensionTheGameEndsByItsOwnBoard) {
  Open(1);
  // This message contradicts the board on purpose: White wins here, while the history has Black
  // mating. Were it read, Black-blue would see DEFEAT instead.
  link.messages.push_back("ended/77/white/resigned/black");
  link.inbox.push_back(State(kMateOfWhite, "1&2&3&4&5&6"));
  Frames(2);
  EXPECT_TRUE(LabelShown("VICTORY"));
  EXPECT_FALSE(LabelShown("White wins: Black resigned"));
  EXPECT_EQ(link.messages.size(), 1u) << "nothing of the extension is read";
}

TEST_F(OnlineEndings, ThePlayerResignsThroughItsControlAndTheServerEndsTheMatch) {
  link.extension = true;
  Open(2);  // White-red
  ASSERT_TRUE(Shown("ButtonResign"));
  Press("ButtonResign");
  ASSERT_TRUE(Shown("ResignDialog"));
  // Cancel sends nothing; the match goes on.
  Press("ButtonResignCancel");
  EXPECT_FALSE(Shown("ResignDialog"));
  EXPECT_TRUE(link.messagesSent.empty());
  Press("ButtonResign");
  Press("ButtonResignConfirm");
  EXPECT_EQ(link.messagesSent, std::vector<std::string>{"resign/77/"});
  EXPECT_FALSE(ResultShown()) << "the server ends it";
  link.messages.push_back("ended/77/black/resigned/white");
  Frames(2);
  EXPECT_TRUE(LabelShown("DEFEAT"));
  EXPECT_TRUE(LabelShown("Black wins: White resigned"));
  EXPECT_FALSE(Shown("ButtonResign"));
}

TEST_F(OnlineEndings, DrawOffersAndAbortGoToTheServer) {
  link.extension = true;
  Open(1);  // Black-blue
  // Black may abort until its first move; the server decides.
  ASSERT_TRUE(Usable("ButtonAbort"));
  Press("ButtonAbort");
  EXPECT_EQ(link.messagesSent, std::vector<std::string>{"abort/77/"});
  // Sent messages pile up in the link, so the list is emptied before each exact comparison.
  link.messagesSent.clear();
  // White offers a draw: Black's players are asked.
  link.messages.push_back("draw/77/offer/0");
  Frames(1);
  ASSERT_TRUE(Shown("DrawDialog"));
  Press("ButtonDrawDecline");
  EXPECT_EQ(link.messagesSent, std::vector<std::string>{"draw/77/decline/"});
  EXPECT_FALSE(Shown("DrawDialog"));
  link.messagesSent.clear();
  // The server's word that Black-red declined settles White's offer, which leaves Black free to
  // make its own.
  link.messages.push_back("draw/77/decline/3");
  Frames(1);
  // Black offers one in turn; none more while it stands.
  ASSERT_TRUE(Usable("ButtonDraw"));
  Press("ButtonDraw");
  EXPECT_EQ(link.messagesSent, std::vector<std::string>{"draw/77/offer/"});
  link.messages.push_back("draw/77/offer/2");
  Frames(1);
  EXPECT_FALSE(Usable("ButtonDraw"));
  EXPECT_FALSE(Shown("DrawDialog")) << "its own army's offer is not Black's to answer";
  link.messages.push_back("draw/77/lapse/2");
  Frames(1);
  EXPECT_TRUE(Usable("ButtonDraw"));
  // White's two moves and Black's: too late to abort.
  link.inbox.push_back(State("5152 4644 ", "1&2"));
  Frames(2);
  EXPECT_FALSE(Usable("ButtonAbort"));
}

TEST_F(OnlineEndings, WithoutTheExtensionTheControlsAreHidden) {
  Open(0);
  for (const char* name : {"ButtonResign", "ButtonDraw", "ButtonAbort", "ResignDialog"})
    EXPECT_FALSE(Shown(name)) << name;
}

}  // namespace

TEST_F(OnlineEndings, WhoLeftAndWhoIsBackIsSaidInWords) {
  link.extension = true;
  Open(0);
  // Seat 3, then the seconds until a computer takes over; a 0 there, as below, means it plays
  // already.
  link.messages.push_back("left/77/3/30");
  link.messages.push_back("left/78/1/30");  // another match's
  Frames(2);
  EXPECT_TRUE(LabelShown("Black-red left: computer plays in 30 s"));
  EXPECT_FALSE(LabelShown("White-red left: computer plays in 30 s"));
  link.messages.push_back("left/77/3/0");
  link.messages.push_back("back/77/1");
  Frames(2);
  EXPECT_TRUE(LabelShown("A computer plays for Black-red now"));
  EXPECT_TRUE(LabelShown("White-red is back"));
}

TEST_F(OnlineEndings, TheTrophiesARatedMatchMovedAreTheLobbysNext) {
  link.extension = true;
  // Set to a known total first. The message carries the new total, not the gain: 1523 replaces
  // 1500.
  User::Trofei = 1500;
  Open(0);
  link.messages.push_back("ended/77/white/resigned/black");
  link.messages.push_back("trophies/1523");
  Frames(2);
  EXPECT_EQ(User::Trofei, 1523);
}

TEST_F(OnlineEndings, AFinishedMatchIsKeptInTheReplayListOnceItsResultIsFinal) {
  link.extension = true;
  Open(1);
  link.inbox.push_back(State(kMateOfWhite, "1&2&3&4&5&6"));
  Frames(3);
  EXPECT_TRUE(Settings.replays.empty()) << "the server has not said it ended";
  link.messages.push_back("ended/77/black/mate/white");
  Frames(2);
  ASSERT_EQ(Settings.replays.size(), 1u);
  const Replay& kept = Settings.replays[0];
  EXPECT_EQ(kept.nome, "wb+wr vs me+br");
  EXPECT_EQ(kept.cronologiaMovimenti, kMateOfWhite);
  EXPECT_EQ(kept.cronologiaTempi, "1&2&3&4&5&6");
  EXPECT_EQ(kept.timeStart, "300000");  // time control 2: 5+0
  EXPECT_EQ(kept.ending, StoredEndingOf(SharedPlayOffline.partita));
  // On disk too, as one line of the replay file.
  std::string text;
  // The file may appear some frames after the list changes, so the test polls it, running frames
  // meanwhile, for at most ten seconds of real time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.find(kMateOfWhite) == std::string::npos && std::chrono::steady_clock::now() < until) {
    Frames(1);
    for (const auto& f : std::filesystem::recursive_directory_iterator(root))
      if (f.path().filename() == kReplayFileName) {
        std::ifstream in(f.path());
        text.assign(std::istreambuf_iterator<char>(in), {});
      }
  }
  // A match at position 0 means the line starts with the players' names.
  EXPECT_EQ(text.rfind("wb+wr vs me+br/", 0), 0u) << text;
  // The ended match stays on screen for these frames, and must not be added again on each.
  Frames(10);
  EXPECT_EQ(Settings.replays.size(), 1u) << "once";
}
