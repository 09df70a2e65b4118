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
      {2, {299000, 298000}}, {3, {297000, 298000}},
      {4, {297000, 296000}}, {5, {295000, 296000}},  // the final position
  };
  const Result<ClockRecord> record = ClockRecord::Parse(tempi);
  ASSERT_TRUE(record.Ok()) << record.Reason();
  for (const Case& c : cases) {
    EXPECT_EQ(replay_view::ClocksAt("300000", tempi, c.n), c.expected) << "n=" << c.n;
    // As the viewer reads it: the record read once.
    EXPECT_EQ(replay_view::ClocksAt(*record, 300000, c.n), c.expected) << "n=" << c.n;
  }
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
      // Stored numbers are read as the game writes them: no plus sign, no spaces.
      {"60000", "+59000&58000", 2, {60000, 58000}},
      {"60000", "59000 &58000", 2, {60000, 58000}},
      {" 60000", "", 2, {0, 0}},
      // A starting time that is no number counts as 0.
      {"soon", "", 2, {0, 0}},
      {"soon", "1000", 2, {1000, 0}},
      // Numbers are read only as the game writes them: no leading zero, no "-0".
      {"60000", "059000&58000", 2, {60000, 58000}},
      {"60000", "59000&-0", 2, {59000, 60000}},
      // Far past the end of a short record, or of a mended one.
      {"60000", "59000&58000", 1000, {59000, 58000}},
      {"60000", "59000&58000", 1001, {59000, 58000}},
      {"60000", "59000&58000&abc&57000", 1000, {59000, 57000}},
      {"60000", "59000&58000&abc&57000", 1001, {59000, 57000}},
      // Before the first move, whatever the record.
      {"60000", "&&&", 0, {60000, 60000}},
      {"60000", "59000&58000", -1, {60000, 60000}},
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

TEST(ReplayViewerNames, BlankNamesAndTheFilesSeparatorsAreRefused) {
  struct Case {
    const char* typed;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"Final", std::nullopt},
      {"12-3-2020 rematch", std::nullopt},
      {" spaced ", std::nullopt},
      {"", "A replay needs a name"},
      {"   ", "A replay needs a name"},
      {"a/b", "A name cannot contain \"/\""},
      {"/", "A name cannot contain \"/\""},
      {"two\nlines", "A name must fit on one line"},
      {"end\r", "A name must fit on one line"},
  };
  for (const Case& c : cases) EXPECT_EQ(replay_view::NameRefusal(c.typed), c.refusal) << c.typed;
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
      {"2147483", 2147483000},    // the largest that fits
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

TEST(ReplayViewerDialog, NotesSayWhyAFieldCannotBeUsedAndTheSummaryWhatPlayGives) {
  struct Case {
    const char *white, *black, *added;
    const char *whiteNote, *blackNote, *addedNote, *summary;
    bool playable;
  };
  const Case cases[] = {
      {"300", "300", "2", "", "", "", "5 min + 2 s", true},
      {"295", "296", "2", "", "", "", "White 4 min 55 s, Black 4 min 56 s + 2 s", true},
      {"45", "0", "0", "", "", "", "White 45 s, Black 0 s + 0 s", true},
      {"0", "0", "5", "", "", "", "No clocks", true},  // as "PLAY!" reads them: no army has time
      {"-5", "0", "0", "", "", "", "No clocks", true},
      {"abc", "60", "0", "Not a whole number", "", "", "Correct the marked field to play", false},
      {"60", "", "0", "", "Write a number of seconds", "", "Correct the marked field to play",
       false},
      {"60", "60", "1.5", "", "", "Not a whole number", "Correct the marked field to play", false},
      {"2147484", "-2147484", "0", "Too large: at most 2147483", "Too small: at least -2147483", "",
       "Correct the marked fields to play", false},
      {"60", "60", "99999999999", "", "", "Too large: at most 2147483",
       "Correct the marked field to play", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.white) + " / " + c.black + " / " + c.added);
    const replay_view::DialogView v = replay_view::DescribeDialog(c.white, c.black, c.added);
    EXPECT_EQ(v.whiteNote, c.whiteNote);
    EXPECT_EQ(v.blackNote, c.blackNote);
    EXPECT_EQ(v.addedNote, c.addedNote);
    EXPECT_EQ(v.summary, c.summary);
    EXPECT_EQ(v.playable, c.playable);
    // Playable exactly when "PLAY!" takes all three fields.
    const bool taken = replay_view::SecondsFieldToMillis(c.white) &&
                       replay_view::SecondsFieldToMillis(c.black) &&
                       replay_view::SecondsFieldToMillis(c.added);
    EXPECT_EQ(v.playable, taken);
  }
}

TEST(ReplayViewerDialog, FitsAndStaysReadableAtEverySize) {
  const std::pair<int, int> sizes[] = {{360, 640},   {540, 960},   {1080, 1920}, {1280, 720},
                                       {1920, 1080}, {1024, 768},  {1280, 1024}, {1000, 1000},
                                       {2560, 1080}, {3840, 2160}, {2160, 3840}, {720, 1280}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const replay_view::DialogLayout d = replay_view::LayoutTimeDialog(w, h);
    const auto inside = [](const plat::Rect& in, const plat::Rect& out) {
      return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w &&
             in.y + in.h <= out.y + out.h;
    };
    EXPECT_TRUE(inside(d.box, {0, 0, w, h}));
    const std::pair<const char*, plat::Rect> parts[] = {{"title", d.title},
                                                        {"white label", d.whiteLabel},
                                                        {"white field", d.whiteField},
                                                        {"white note", d.whiteNote},
                                                        {"black label", d.blackLabel},
                                                        {"black field", d.blackField},
                                                        {"black note", d.blackNote},
                                                        {"added label", d.addedLabel},
                                                        {"added field", d.addedField},
                                                        {"added note", d.addedNote},
                                                        {"summary", d.summary},
                                                        {"cancel", d.cancel},
                                                        {"play", d.play}};
    for (size_t i = 0; i < std::size(parts); ++i) {
      EXPECT_TRUE(inside(parts[i].second, d.box)) << parts[i].first;
      for (size_t j = i + 1; j < std::size(parts); ++j) {
        const plat::Rect& a = parts[i].second;
        const plat::Rect& b = parts[j].second;
        const bool apart =
            a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << parts[i].first << " overlaps " << parts[j].first;
      }
    }
    // Text and what is pressed or typed into stay large enough to read and hit.
    EXPECT_GE(d.textPx, 14);
    EXPECT_GE(d.buttonPx, 14);
    EXPECT_GT(d.titlePx, d.textPx);
    for (const plat::Rect& pressed : {d.cancel, d.play, d.whiteField, d.blackField, d.addedField}) {
      EXPECT_GE(pressed.h, 32);
      EXPECT_GE(pressed.w, 32);
      // Room for one line of its text.
      EXPECT_GE(pressed.h, d.textPx + 8);
    }
    for (const plat::Rect& line : {d.whiteNote, d.blackNote, d.addedNote, d.summary})
      EXPECT_GE(line.h, d.textPx);
    // It grows with the screen: never more than the layouts' scale allows.
    const double k = std::min(w / 1080.0, h / 1920.0);
    EXPECT_NEAR(d.box.w, 920 * k, 1.0);
    EXPECT_NEAR(d.box.h, 1060 * k, 1.0);
  }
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
        return IsPawn(s.Scacchiera[m.first / 8][m.first % 8].pezzo) &&
               m.first / 8 != m.second / 8 &&
               s.Scacchiera[m.second / 8][m.second % 8].pezzo == Pezzi::None;
      };
      // En passant is rare in random play: take it whenever it is offered.
      auto [from, to] = moves[pick(static_cast<int>(moves.size()))];
      for (const auto& m : moves)
        if (isEnPassant(m)) std::tie(from, to) = m;
      const Pezzi piece = s.Scacchiera[from / 8][from % 8].pezzo;
      const bool kingMove = piece == Pezzi::ReBianco || piece == Pezzi::ReNero;
      if (kingMove && from / 8 == 4 && (to / 8 == 2 || to / 8 == 6) && from % 8 == to % 8)
        ++castled;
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
