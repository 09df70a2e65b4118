// The replay viewer's decisions that need no screen: the clocks of each
// position, names, the time dialog's fields and its rectangles.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "match/shared_play_offline.h"
#include "replay/manager_replay.h"

using replay_view::Clocks;

TEST(ReplayViewerClocks, EachArmyShowsItsLatestMove) {
  // Entry k was recorded by White for even k and by Black for odd k.
  const char* tempi = "299000&298000&297000&296000&295000";
  struct Case {
    int n;
    Clocks expected;
  };
  const Case cases[] = {
      {0, {300000, 300000}},  // the start: both at the starting time
      {1, {299000, 300000}},  // White has moved once, Black not yet
      {2, {299000, 298000}},
      {3, {297000, 298000}},
      {4, {297000, 296000}},
      {5, {295000, 296000}},  // the final position
  };
  for (const Case& c : cases)
    EXPECT_EQ(replay_view::ClocksAt("300000", tempi, c.n), c.expected) << "n=" << c.n;
}

TEST(ReplayViewerClocks, DamagedClockHistoriesFallBackToWhatCanBeRead) {
  struct Case {
    const char* timeStart;
    const char* tempi;
    int n;
    Clocks expected;
  };
  const Case cases[] = {
      // Shorter than the position needs: the last entry each army has, else the start.
      {"60000", "59000&58000", 4, {59000, 58000}},
      {"60000", "59000", 4, {59000, 60000}},
      {"60000", "", 3, {60000, 60000}},
      // An entry that is no number gives way to that army's previous one.
      {"60000", "59000&58000&abc&57000", 3, {59000, 58000}},
      {"60000", "59000&58000&abc&x", 4, {59000, 58000}},
      {"60000", "&&&", 4, {60000, 60000}},
      {"60000", "99999999999&58000", 2, {60000, 58000}},  // does not fit 32 bits
      {"60000", "-5&58000", 2, {-5, 58000}},              // a number, if an odd one
      // A starting time that is no number counts as 0.
      {"soon", "", 2, {0, 0}},
      {"soon", "1000", 2, {1000, 0}},
      // Far past the end of a short record.
      {"60000", "59000&58000", 1000, {59000, 58000}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(replay_view::ClocksAt(c.timeStart, c.tempi, c.n), c.expected)
        << c.timeStart << " / " << c.tempi << " / n=" << c.n;
}

TEST(ReplayViewerClocks, ClockRecordIsTheStartingTimeNotZero) {
  Replay r;
  EXPECT_FALSE(replay_view::HasClockRecord(r));
  r.timeStart = "300000";
  EXPECT_TRUE(replay_view::HasClockRecord(r));
  r.timeStart = "junk";  // damaged, but the match did keep a record
  EXPECT_TRUE(replay_view::HasClockRecord(r));
}

TEST(ReplayViewerClocks, ContinuedMatchKeepsOneEntryPerInheritedMove) {
  struct Case {
    const char* tempi;
    int n;
    const char* expected;
  };
  const Case cases[] = {
      {"1&2&3&4&5", 0, ""},     {"1&2&3&4&5", 1, "1"}, {"1&2&3&4&5", 4, "1&2&3&4"},
      {"1&2&3&4&5", 5, "1&2&3&4&5"}, {"1&2", 4, "1&2"},  // fewer than n: all of them
      {"", 3, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(replay_view::ClockHistoryPrefix(c.tempi, c.n), c.expected) << c.tempi << " " << c.n;
}

TEST(ReplayViewerNames, SlashesBecomeUnderscoresAndLinesStayOne) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"Final", "Final"},       {"a/b", "a_b"},     {"//", "__"},
      {"12/3/2020 rematch", "12_3_2020 rematch"}, {"two\nlines\r", "two lines "},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(replay_view::CleanName(c.typed), c.stored) << c.typed;
}

TEST(ReplayViewerDialog, FieldsAreWholeSecondsThatFit32BitMilliseconds) {
  struct Case {
    const char* text;
    std::optional<int32_t> ms;
  };
  const Case cases[] = {
      {"0", 0},
      {"300", 300000},
      {" 45 ", 45000},
      {"+7", 7000},
      {"-3", -3000},
      {"2147483", 2147483000},   // the largest that fits
      {"2147484", std::nullopt},  // times 1000 overflows
      {"-2147483", -2147483000},
      {"-2147484", std::nullopt},
      {"99999999999", std::nullopt},  // not even the seconds fit
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"1.5", std::nullopt},
      {"12a", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(replay_view::SecondsFieldToMillis(c.text), c.ms) << "'" << c.text << "'";
}

TEST(ReplayViewerDialog, RectanglesFollowTheScreen) {
  const replay_view::DialogLayout d = replay_view::LayoutTimeDialog(1080, 1920);
  EXPECT_EQ(d.box, (plat::Rect{270, 480, 540, 960}));
  EXPECT_EQ(d.title, (plat::Rect{270, 530, 540, 150}));
  EXPECT_EQ(d.whiteLabel, (plat::Rect{295, 885, 270, 75}));
  EXPECT_EQ(d.whiteField, (plat::Rect{565, 885, 220, 50}));
  EXPECT_EQ(d.blackLabel, (plat::Rect{295, 985, 270, 75}));
  EXPECT_EQ(d.blackField, (plat::Rect{565, 985, 220, 50}));
  EXPECT_EQ(d.addedLabel, (plat::Rect{295, 1060, 270, 75}));
  EXPECT_EQ(d.addedField, (plat::Rect{565, 1060, 220, 50}));
  EXPECT_EQ(d.play, (plat::Rect{490, 1365, 100, 75}));
  // W/2 - W/4 is two truncated quotients: 541/2 - 541/4 = 270 - 135.
  const replay_view::DialogLayout odd = replay_view::LayoutTimeDialog(541, 961);
  EXPECT_EQ(odd.box, (plat::Rect{135, 240, 270, 480}));
  EXPECT_EQ(odd.whiteField, (plat::Rect{295, 405, 85, 50}));
}

TEST(ReplayViewerMoves, OnlyWhatTheGameWouldSaveIsShown) {
  struct Case {
    const char* history;
    int goodMoves;
    bool damaged;
  };
  const Case cases[] = {
      {"", 0, false},
      {"4143 4644 ", 2, false},
      {"4143 4644 3133 ", 3, false},  // White-red may move an unmoved army pawn
      {"4143", 0, true},              // cut short
      {"4143 4644 99", 2, true},
      {"41x3 ", 0, true},
      {"4143 4149 ", 1, true},        // no rank 9
      {"4143 4644 4344 ", 2, true},   // pawns do not capture straight ahead
      {"4143 4443 ", 1, true},        // moves from an empty square
      {"4143 4143 ", 1, true},        // Black-blue moving a White pawn
      {"4143 4644 0102 ", 3, false},  // file-a pawn is fine for White-red ...
      {"4143 4644 1716 ", 2, true},   // ... but this is a Black piece on White's turn
      {"4143R", 0, true},             // a letter on a move that is no promotion
  };
  for (const Case& c : cases) {
    Replay r;
    r.formazioneBianchi = "0123";
    r.formazioneNeri = "0123";
    r.cronologiaMovimenti = c.history;
    const replay_view::MovesCheck check = replay_view::CheckReplayMoves(r);
    EXPECT_EQ(check.goodMoves, c.goodMoves) << "'" << c.history << "'";
    EXPECT_EQ(check.problem.has_value(), c.damaged) << "'" << c.history << "'";
  }
  EXPECT_EQ(replay_view::MoveCount("4143 4644 "), 2);
  EXPECT_EQ(replay_view::MoveCount("4143 46"), 1);
}

TEST(ReplayViewerMoves, PromotionsMayBeLeftOpenButLettersNeedAPawn) {
  // White-blue's h-pawn runs up the board and takes g7 while the others move
  // knights to and fro; then it takes h8 and promotes.
  const std::string run =
      "7173 1725 6052 6755 7374 2517 5260 5567 7475 1725 6052 6755 7566 2517 5260 5567 ";
  Replay r;
  r.formazioneBianchi = "0123";
  r.formazioneNeri = "0123";
  r.cronologiaMovimenti = run + "6677R";
  replay_view::MovesCheck check = replay_view::CheckReplayMoves(r);
  EXPECT_EQ(check.problem, std::nullopt) << check.problem.value_or("");
  EXPECT_EQ(check.goodMoves, 17);
  // Left while the choice was open ...
  r.cronologiaMovimenti = run + "6677 ";
  EXPECT_EQ(replay_view::CheckReplayMoves(r).problem, std::nullopt);
  // ... and continued from the replay: the pawn stays and play goes on.
  r.cronologiaMovimenti = run + "6677 1725 ";
  check = replay_view::CheckReplayMoves(r);
  EXPECT_EQ(check.problem, std::nullopt) << check.problem.value_or("");
  EXPECT_EQ(check.goodMoves, 18);
  // A letter still needs a pawn on its last rank.
  r.cronologiaMovimenti = run + "6677 1725R";
  check = replay_view::CheckReplayMoves(r);
  EXPECT_TRUE(check.problem.has_value());
  EXPECT_EQ(check.goodMoves, 17);
}

// Matches played through the match cycle itself, with promotions chosen or
// left open (the match left and continued from its replay), undos and
// continuations, must never be taken for damaged replays.
TEST(ReplayViewerMoves, PlayedMatchesAreNeverRefused) {
  std::mt19937 rng(20240611);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const char* formations[] = {"0123", "", "0", "13", "012", "23"};
  const Pezzi promotions[] = {Pezzi::Regina, Pezzi::Torre, Pezzi::Alfiere, Pezzi::Cavallo};
  const SharedPlayOfflineState before = SharedPlayOffline;
  SharedPlayOfflineState& s = SharedPlayOffline;
  int chosen = 0, leftOpen = 0, castled = 0, enPassant = 0, undone = 0;
  for (int game = 0; game < 40; ++game) {
    MatchStart start;
    start.formazioneBianchi = formations[pick(6)];
    start.formazioneNeri = formations[pick(6)];
    // The match screen's set-up from a history, also used when a replay is continued.
    auto setUp = [&](std::string history) {
      start.cronologiaMovimenti = history;
      BuildReport report;
      s.Begin(Partita::Build(start, &report));
      ASSERT_FALSE(report.damaged) << report.reason;
      ASSERT_EQ(s.CronologiaMovimenti(), history);
      ASSERT_FALSE(s.selezionePromozionePedoni());
    };
    ASSERT_NO_FATAL_FAILURE(setUp(""));
    for (int step = 0; step < 260 && s.checkState() != CheckState::Stallo; ++step) {
      if (!s.CronologiaMovimenti().empty() && pick(40) == 0) {
        const std::string kept =
            s.CronologiaMovimenti().substr(0, s.CronologiaMovimenti().size() - 5);
        const Status back = s.TakeBack();
        ASSERT_TRUE(back.Ok()) << back.Reason();
        ASSERT_EQ(s.CronologiaMovimenti(), kept);
        ++undone;
        continue;
      }
      std::vector<std::pair<int, int>> moves;  // (from, to) as square numbers
      for (int from = 0; from < 64; ++from) {
        s.MostraPossibiliMovimenti(from / 8, from % 8);
        for (int to = 0; to < 64; ++to)
          if (s.Scacchiera[to / 8][to % 8].cerchioPerSpostamenti) moves.push_back({from, to});
      }
      if (moves.empty()) break;  // mated
      auto isEnPassant = [&](std::pair<int, int> m) {
        return IsPawn(s.Scacchiera[m.first / 8][m.first % 8].pezzo) && m.first / 8 != m.second / 8 &&
               s.Scacchiera[m.second / 8][m.second % 8].pezzo == Pezzi::None;
      };
      // En passant is rare in random play: take it whenever it is offered.
      auto [from, to] = moves[pick(static_cast<int>(moves.size()))];
      for (const auto& m : moves)
        if (isEnPassant(m)) std::tie(from, to) = m;
      const Pezzi piece = s.Scacchiera[from / 8][from % 8].pezzo;
      const bool kingMove = piece == Pezzi::ReBianco || piece == Pezzi::ReNero;
      if (kingMove && from / 8 == 4 && (to / 8 == 2 || to / 8 == 6) && from % 8 == to % 8) ++castled;
      if (isEnPassant({from, to})) ++enPassant;
      s.MostraPossibiliMovimenti(from / 8, from % 8);
      s.casellaSelezionata = Vector2{static_cast<float>(from / 8), static_cast<float>(from % 8)};
      const Status moved = s.Movimento(to / 8, to % 8);
      ASSERT_TRUE(moved.Ok()) << moved.Reason();
      if (s.selezionePromozionePedoni()) {
        if (pick(3) == 0) {
          // Left during the choice, then "PLAY!" from the end.
          ASSERT_NO_FATAL_FAILURE(setUp(s.CronologiaMovimenti()));
          ++leftOpen;
        } else {
          const Status promoted = s.CompletePromotion(promotions[pick(4)]);
          ASSERT_TRUE(promoted.Ok()) << promoted.Reason();
          ++chosen;
        }
      } else if (pick(30) == 0) {
        // Saved, then continued from the replay.
        ASSERT_NO_FATAL_FAILURE(setUp(s.CronologiaMovimenti()));
      }
    }
    Replay r;
    r.formazioneBianchi = s.formazioneBianchi();
    r.formazioneNeri = s.formazioneNeri();
    r.cronologiaMovimenti = s.CronologiaMovimenti();
    const replay_view::MovesCheck check = replay_view::CheckReplayMoves(r);
    ASSERT_EQ(check.problem, std::nullopt) << "game " << game << ": " << r.cronologiaMovimenti;
    EXPECT_EQ(check.goodMoves, replay_view::MoveCount(r.cronologiaMovimenti));
  }
  SharedPlayOffline = before;
  // The games above did reach what they are meant to cover.
  EXPECT_GT(chosen, 0);
  EXPECT_GT(leftOpen, 0);
  EXPECT_GT(castled, 0);
  EXPECT_GT(enPassant, 0);
  EXPECT_GT(undone, 0);
}
