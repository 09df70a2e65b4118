// The match as a value: the turn cycle against the board operations it
// replaces, refusals, the clock record, taking back, building from a history
// and checking one.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rules/history.h"
#include "rules/partita.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

using rules::Sq;
using P = Pezzi;

// The turn cycle written with the board operations, as a screen once played
// it: select and filter, execute, record, verdict unless a promotion waits,
// bonus, next turn; the promotion's choice completes it.
struct BoardCycle {
  Board board{};
  std::string history;
  ClockRecord clocks;
  int turn = 0;
  CheckState verdict = CheckState::None;
  ListaCaselle captured;
  int32_t time[2] = {0, 0};
  int32_t increment = 0;
  bool pending = false;
  int px = 0, py = 0;

  BoardCycle(std::string_view fw, std::string_view fb) {
    Utili::PosizioneIniziale(board, fw, fb);
    verdict = Utili::CheckScaccoScaccoMattoStallo(board, 3, "", CheckState::None);
  }
  ListaMovimenti Legal(int x, int y) const {
    if (board[x][y].pezzo == P::None || !TurnMayMove(turn, board[x][y].squadra)) return {};
    return RulesTest::Legal(board, turn, x, y, history, verdict);
  }
  void Move(int x1, int y1, int x2, int y2) {
    const bool white = turn % 2 == 0;
    if (IsPawn(board[x1][y1].pezzo) && y2 == (white ? 7 : 0)) pending = true, px = x2, py = y2;
    auto r = Utili::SpostamentoPezziMovimento(board, turn, x1, y1, x2, y2, history);
    history = r->cronologia;
    const int32_t left = time[turn & 1];
    clocks.Append(left < 0 ? 0 : left);
    if (r->casellaPezzoMangiato.pezzo != P::None) captured.push_back(r->casellaPezzoMangiato);
    if (pending) return;
    verdict = Utili::CheckScaccoScaccoMattoStallo(board, turn, history, verdict);
    time[turn & 1] = SaturatingAdd(time[turn & 1], increment);
    turn = (turn + 1) & 3;
  }
  void Promote(P g) {
    history = Utili::PromozionePedone(board, px, py, g, history);
    pending = false;
    verdict = Utili::CheckScaccoScaccoMattoStallo(board, turn, history, verdict);
    time[turn & 1] = SaturatingAdd(time[turn & 1], increment);
    turn = (turn + 1) & 3;
  }
};

std::vector<int> ToSquares(const ListaMovimenti& l) {
  std::vector<int> out;
  for (const Vector2& v : l) out.push_back(Sq(static_cast<int>(v.x), static_cast<int>(v.y)));
  return out;
}
std::vector<int> ToSquares(const SquareList& l) { return std::vector<int>(l.begin(), l.end()); }

void ExpectSameMatch(const Partita& p, const BoardCycle& b) {
  EXPECT_EQ(p.ToBoard(), b.board) << RulesTest::Show(p.ToBoard()) << "\n"
                                  << RulesTest::Show(b.board);
  EXPECT_EQ(p.Cronologia(), b.history);
  EXPECT_EQ(p.CronologiaTempi(), b.clocks.Text());
  EXPECT_EQ(p.Turn(), b.turn);
  EXPECT_EQ(p.Verdict(), b.verdict);
  EXPECT_EQ(p.Captured(), b.captured);
  EXPECT_EQ(p.Clock(Army::White), b.time[0]);
  EXPECT_EQ(p.Clock(Army::Black), b.time[1]);
  EXPECT_EQ(p.PromotionPending(), b.pending);
}

MatchStart Start(std::string fw, std::string fb, std::string history = "") {
  MatchStart s;
  s.formazioneBianchi = std::move(fw);
  s.formazioneNeri = std::move(fb);
  s.cronologiaMovimenti = std::move(history);
  return s;
}

// Random matches from many formations: every destination list, every move,
// promotion, capture, clock entry and verdict equal the board cycle's; taking
// back returns exactly to the match built from the shorter history; a copy
// plays on without touching the original.
TEST(RulesPartita, PlaysExactlyAsTheBoardCycle) {
  std::mt19937 rng(7031);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const char* formations[] = {"0123", "", "0", "13", "012", "23", "123", "02"};
  int promotions = 0, takeBacks = 0, captures = 0, ends = 0;
  for (int game = 0; game < 200; ++game) {
    const std::string fw = formations[pick(8)], fb = formations[pick(8)];
    MatchStart s = Start(fw, fb);
    s.clockRecord = true;
    s.withTime = true;
    s.white = s.black = 90000;
    s.increment = 1500;
    Partita p = Partita::Build(s);
    BoardCycle b(fw, fb);
    b.time[0] = b.time[1] = 90000;
    b.increment = 1500;
    for (int ply = 0; ply < 300 && !p.Over(); ++ply) {
      SCOPED_TRACE("\"" + fw + "\" \"" + fb + "\" \"" + p.Cronologia() + "\"");
      std::vector<std::pair<int, int>> moves;
      for (int sq = 0; sq < 64; ++sq) {
        const std::vector<int> mine = ToSquares(p.Destinations(sq));
        ASSERT_EQ(mine, ToSquares(b.Legal(rules::FileOf(sq), rules::RankOf(sq))))
            << "square " << sq;
        for (int to : mine) moves.emplace_back(sq, to);
      }
      if (moves.empty()) break;
      // The clock moves on between moves, sometimes below zero.
      const int32_t spent = pick(3000) - 5;
      p.Spend(spent);
      b.time[b.turn & 1] = SaturatingAdd(b.time[b.turn & 1], -spent);

      const auto [from, to] = moves[pick(static_cast<int>(moves.size()))];
      const Result<Played> played = p.Play(from, to);
      ASSERT_TRUE(played) << played.Reason();
      b.Move(rules::FileOf(from), rules::RankOf(from), rules::FileOf(to), rules::RankOf(to));
      captures += played->captured.pezzo != P::None;
      if (played->promotionPending) {
        ++promotions;
        const P g = std::array{P::Regina, P::Torre, P::Alfiere, P::Cavallo}[pick(4)];
        ASSERT_TRUE(p.CompletePromotion(g));
        b.Promote(g);
      }
      ExpectSameMatch(p, b);
      if (::testing::Test::HasFailure()) return;

      if (pick(25) == 0) {
        // Take back a few moves: the position, captures, clock record and turn
        // are those of the match built from the shorter history.
        Partita copy = p;
        const int n = 1 + pick(3);
        int32_t bonusLeft[2] = {p.Clock(Army::White), p.Clock(Army::Black)};
        for (int k = 0; k < n && copy.MoveCount() > 0; ++k) {
          ASSERT_TRUE(copy.TakeBack());
          bonusLeft[copy.Turn() & 1] -= 1500;  // each move's bonus goes with it
        }
        EXPECT_EQ(copy.Clock(Army::White), bonusLeft[0]);
        EXPECT_EQ(copy.Clock(Army::Black), bonusLeft[1]);
        ++takeBacks;
        MatchStart shorter = s;
        shorter.cronologiaMovimenti = copy.Cronologia();
        shorter.cronologiaTempi = copy.Record();
        const Partita built = Partita::Build(shorter);
        EXPECT_EQ(copy.ToBoard(), built.ToBoard());
        EXPECT_EQ(copy.Turn(), built.Turn());
        EXPECT_EQ(copy.Captured(), built.Captured());
        EXPECT_EQ(copy.Verdict(), built.Verdict());
        EXPECT_EQ(copy.Record().Size(), copy.MoveCount());
        EXPECT_EQ(copy.Context().rights, built.Context().rights);
        EXPECT_EQ(copy.Context().epFileWhite, built.Context().epFileWhite);
        EXPECT_EQ(copy.Context().epFileBlack, built.Context().epFileBlack);
        ExpectSameMatch(p, b);  // the original is untouched
      }
    }
    ends += p.Over();
    // The whole match rebuilds to the same position.
    MatchStart whole = s;
    whole.cronologiaMovimenti = p.Cronologia();
    EXPECT_EQ(Partita::Build(whole).ToBoard(), p.ToBoard());
    EXPECT_TRUE(Partita::Check(whole).problem.empty()) << p.Cronologia();
  }
  EXPECT_GT(promotions, 0);
  EXPECT_GT(takeBacks, 10);
  EXPECT_GT(captures, 100);
  EXPECT_GT(ends, 0);
}

TEST(RulesPartita, RefusesWhatCannotBePlayed) {
  // Turn 0 (White-blue) from the start position.
  const Partita start;
  struct Case {
    int from, to;
    P promotion;
    std::string mentions;
  };
  const Case cases[] = {
      {Sq(4, 1), Sq(4, 4), P::None, "not a legal move"},
      {Sq(2, 0), Sq(4, 2), P::None, "not a legal move"},        // a blocked bishop
      {Sq(6, 0), Sq(5, 2), P::None, "no piece of the player"},  // White-red's knight
      {Sq(1, 7), Sq(2, 5), P::None, "no piece of the player"},  // Black's knight
      {Sq(4, 4), Sq(4, 5), P::None, "no piece of the player"},  // an empty square
      {Sq(4, 1), Sq(4, 3), P::Regina, "promotes no pawn"},
      {64, Sq(4, 3), P::None, "no such square"},
      {Sq(4, 1), -1, P::None, "no such square"},
  };
  for (const Case& c : cases) {
    Partita p = start;
    const Result<Played> r = p.Play(c.from, c.to, c.promotion);
    ASSERT_FALSE(r) << c.from << "-" << c.to;
    EXPECT_NE(r.Reason().find(c.mentions), std::string::npos) << r.Reason();
    EXPECT_EQ(p.Cronologia(), "");
    EXPECT_EQ(p.ToBoard(), start.ToBoard());
  }
  for (const char* entry : {"4143", "4143X", "41a3 ", "4183 ", "4144 "}) {
    Partita p = start;
    EXPECT_FALSE(p.PlayEntry(entry)) << entry;
  }
  Partita p = start;
  EXPECT_FALSE(p.TakeBack());
  EXPECT_FALSE(p.CompletePromotion(P::Regina));
  EXPECT_FALSE(p.LeavePromotionOpen());
  ASSERT_TRUE(p.PlayEntry("4143 "));
  // A fallen flag ends the match for moves and clocks alike.
  p.FlagFall(Army::Black);
  EXPECT_EQ(p.Verdict(), CheckState::ScaccoMattoNero);
  EXPECT_EQ(p.HowEnded(), Ending::FlagFall);
  EXPECT_FALSE(p.ClockRuns());
  EXPECT_TRUE(p.Destinations(Sq(3, 6)).empty());
  EXPECT_FALSE(p.PlayEntry("3634 "));
  Partita left = start;
  left.Leave();
  EXPECT_FALSE(left.PlayEntry("4143 "));
  EXPECT_EQ(left.HowEnded(), Ending::Left);
}

// White Kc7, pawns b6 and h7 (White-blue), Black Ka8 and a Black-red knight:
// with the pawn unpromoted on h8 Black-blue could not move (it would read as
// stalemate); the queen mates.
TEST(RulesPartita, PromotionWaitsForItsPieceWithOneClockEntry) {
  const Board board = RulesTest::MakeBoard({{P::ReBianco, 2, 6},
                                            {P::PedoneBiancoBlu, 1, 5},
                                            {P::PedoneBiancoBlu, 7, 6},
                                            {P::ReNero, 0, 7},
                                            {P::CavalloNeroRosso, 4, 3}});
  Partita p = Partita::FromBoard(board, 0);
  ASSERT_TRUE(p.Play(Sq(7, 6), Sq(7, 7)));
  EXPECT_TRUE(p.PromotionPending());
  EXPECT_EQ(p.PromotionSquare(), Sq(7, 7));
  EXPECT_EQ(p.Turn(), 0);
  EXPECT_EQ(p.Verdict(), CheckState::None);
  EXPECT_FALSE(p.Play(Sq(2, 6), Sq(2, 7)));
  EXPECT_FALSE(p.TakeBack());
  EXPECT_FALSE(p.CompletePromotion(P::ReBianco));
  const Result<CheckState> v = p.CompletePromotion(P::Regina);
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, CheckState::ScaccoMattoNero);
  EXPECT_EQ(p.At(Sq(7, 7)), Casella(P::ReginaBiancaBlu, Squadra::BiancoBlu));
  EXPECT_EQ(p.Cronologia(), "7677R");
  EXPECT_EQ(p.Turn(), 1);
  EXPECT_TRUE(p.Over());

  // Given with the move, the piece is chosen at once, with the same result.
  Partita q = Partita::FromBoard(board, 0);
  const Result<Played> played = q.PlayEntry("7677R");
  ASSERT_TRUE(played);
  EXPECT_FALSE(played->promotionPending);
  EXPECT_EQ(played->verdict, CheckState::ScaccoMattoNero);
  EXPECT_EQ(q.ToBoard(), p.ToBoard());

  // Taken back, the pawn stands on h7 again.
  ASSERT_TRUE(q.TakeBack());
  EXPECT_EQ(q.ToBoard(), board);
  EXPECT_EQ(q.Cronologia(), "");
  EXPECT_EQ(q.Turn(), 0);
}

TEST(RulesPartita, ClockRecordAndBonusFollowTheMover) {
  MatchStart s = Start("0123", "0123");
  s.clockRecord = true;
  s.withTime = true;
  s.white = 299000;
  s.black = 250000;
  s.increment = 2000;
  Partita p = Partita::Build(s);
  EXPECT_TRUE(p.ClockRuns());
  ASSERT_TRUE(p.PlayEntry("4143 "));
  EXPECT_EQ(p.CronologiaTempi(), "299000");
  EXPECT_EQ(p.Clock(Army::White), 301000);
  ASSERT_TRUE(p.PlayEntry("3634 "));
  EXPECT_EQ(p.CronologiaTempi(), "299000&250000");
  EXPECT_EQ(p.Clock(Army::Black), 252000);
  p.SetClock(Army::White, -7);  // the frame before a flag falls
  ASSERT_TRUE(p.PlayEntry("0102 "));
  EXPECT_EQ(p.CronologiaTempi(), "299000&250000&0");
  EXPECT_EQ(p.Clock(Army::White), 1993);
  EXPECT_EQ(p.Turn(), 3);
  // Taking back removes the move's entry and its bonus; the time spent is
  // not given back.
  ASSERT_TRUE(p.TakeBack());
  EXPECT_EQ(p.CronologiaTempi(), "299000&250000");
  EXPECT_EQ(p.Clock(Army::White), -7);
  ASSERT_TRUE(p.TakeBack());
  ASSERT_TRUE(p.TakeBack());
  EXPECT_EQ(p.CronologiaTempi(), "");

  // Without a record the clock text is never touched.
  s.clockRecord = false;
  s.cronologiaTempi = {5, 6};
  Partita q = Partita::Build(s);
  ASSERT_TRUE(q.PlayEntry("4143 "));
  ASSERT_TRUE(q.TakeBack());
  EXPECT_EQ(q.CronologiaTempi(), "5&6");
}

TEST(RulesPartita, BuildKeepsTheReadablePartAndSaysWhy) {
  struct Case {
    std::string history;
    int kept;
    std::string mentions;  // empty: not damaged
  };
  const Case cases[] = {
      {"4143 3634 ", 2, ""},
      {"4143 36", 1, "multiple of 5"},
      {"4143 3x34 4244 ", 1, "'x'"},
      {"9143 ", 0, "'9'"},
      {"7173 1725 6052 6755 7374 2517 5260 5567 7475 1725 6052 6755 7566 2517 5260 5567 6677 1725 ",
       18, ""},
  };
  for (const Case& c : cases) {
    MatchStart s = Start("0123", "0123", c.history);
    s.clockRecord = true;
    s.cronologiaTempi = {1, 2, 3};
    BuildReport report;
    const Partita p = Partita::Build(s, &report);
    EXPECT_EQ(report.damaged, !c.mentions.empty()) << c.history;
    EXPECT_NE(report.reason.find(c.mentions), std::string::npos) << report.reason;
    EXPECT_EQ(report.keptMoves, c.kept) << c.history;
    EXPECT_EQ(p.MoveCount(), c.kept);
    EXPECT_EQ(p.Turn(), c.kept % 4);
    EXPECT_FALSE(p.PromotionPending());  // a promotion left open stays open
    if (report.damaged) {
      EXPECT_EQ(p.Record().Size(), std::min(c.kept, 3));
    }
  }
  // The history is kept as written, letters included.
  const Partita odd = Partita::Build(Start("0123", "0123", "1113X"));
  EXPECT_EQ(odd.Cronologia(), "1113X");
}

TEST(RulesPartita, CheckNamesTheFirstEntryThatIsNoLegalMove) {
  const std::string run =
      "7173 1725 6052 6755 7374 2517 5260 5567 7475 1725 6052 6755 7566 2517 5260 5567 ";
  struct Case {
    std::string history;
    int good;
    std::string mentions;  // empty: all good
  };
  const Case cases[] = {
      {"", 0, ""},
      {"4143 3634 ", 2, ""},
      {"4143 4143 ", 1, "move 2"},             // the square is empty now
      {"6052 ", 0, "no piece of the player"},  // White-red's knight on turn 0
      {"4144 ", 0, "not a legal move"},
      {"4143 3634 0102 3", 3, "multiple of 5"},
      {"4143 36a4 ", 1, "'a'"},
      {run + "6677R", 17, ""},
      {run + "6677 ", 17, ""},       // left during the choice
      {run + "6677 1725 ", 18, ""},  // and continued later
      {run + "6677 1725R", 17, "promotes no pawn"},
      {run + "6677Q", 16, "promotion letter"},
  };
  for (const Case& c : cases) {
    Partita played;
    const HistoryCheck check = Partita::Check(Start("0123", "0123", c.history), &played);
    EXPECT_EQ(check.goodMoves, c.good) << c.history;
    EXPECT_EQ(check.problem.empty(), c.mentions.empty()) << c.history << ": " << check.problem;
    EXPECT_NE(check.problem.find(c.mentions), std::string::npos) << check.problem;
    EXPECT_EQ(played.MoveCount(), c.good);
    EXPECT_FALSE(played.PromotionPending());
  }
}

TEST(RulesPartita, FlagFallAndTimePassing) {
  MatchStart s = Start("0123", "0123");
  s.withTime = true;
  s.white = s.black = 10;
  Partita p = Partita::Build(s);
  p.Spend(4);
  EXPECT_EQ(p.Clock(Army::White), 6);
  ASSERT_TRUE(p.PlayEntry("4143 "));
  p.Spend(25);
  EXPECT_EQ(p.Clock(Army::Black), -15);
  EXPECT_TRUE(p.ClockRuns());
  p.FlagFall(Army::Black);
  EXPECT_EQ(p.Clock(Army::Black), 0);
  EXPECT_EQ(p.Verdict(), CheckState::ScaccoMattoNero);
  EXPECT_TRUE(p.Over());
  EXPECT_FALSE(Partita(s.formazioneBianchi, s.formazioneNeri).ClockRuns());  // no clocks
}

// Taking back a move takes off the bonus it earned, as much as saturation let
// it add, and never the time spent; after a fallen flag nothing is taken back.
TEST(RulesPartita, TakeBackTakesOffTheBonusTheMoveEarned) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* name;
    int32_t white, increment;
    const char* entries;  // played from the default formations
    int32_t spent;        // off White's clock before the last entry
    int32_t afterTakeBack;
  };
  const Case cases[] = {
      {"bonus", 60000, 2000, "4143 ", 1500, 58500},
      {"no bonus", 60000, 0, "4143 ", 1500, 58500},
      {"saturated bonus", kMax - 500, 2000, "4143 ", 0, kMax - 500},
      {"White-red's move", 60000, 3000, "4143 3634 0102 ", 700, 62300},
      {"promotion chosen with the move", 60000, 1000,
       "7173 1725 6052 6755 7374 2517 5260 5567 7475 1725 6052 6755 7566 2517 5260 5567 6677R", 400,
       67600},
  };
  for (const Case& c : cases) {
    MatchStart s = Start("0123", "0123");
    s.withTime = true;
    s.white = c.white;
    s.black = 60000;
    s.increment = c.increment;
    Partita p = Partita::Build(s);
    const std::string entries = c.entries;
    for (size_t i = 0; i < entries.size(); i += 5) {
      if (i + 5 == entries.size() && p.Turn() % 2 == 0) p.Spend(c.spent);
      ASSERT_TRUE(p.PlayEntry(std::string_view(entries).substr(i, 5)))
          << c.name << " entry " << i / 5;
    }
    ASSERT_TRUE(p.TakeBack()) << c.name;
    EXPECT_EQ(p.Clock(Army::White), c.afterTakeBack) << c.name;
    // Black's moves keep theirs.
    EXPECT_EQ(p.Clock(Army::Black), 60000 + c.increment * (p.MoveCount() / 2)) << c.name;
  }

  // A promotion chosen after its move takes its bonus with it too.
  MatchStart s =
      Start("0123", "0123",
            "7173 1725 6052 6755 7374 2517 5260 5567 7475 1725 6052 6755 7566 2517 5260 5567 ");
  s.withTime = true;
  s.white = s.black = 60000;
  s.increment = 1000;
  Partita p = Partita::Build(s);
  ASSERT_TRUE(p.PlayEntry("6677 "));
  ASSERT_TRUE(p.PromotionPending());
  EXPECT_EQ(p.Clock(Army::White), 60000);
  ASSERT_TRUE(p.CompletePromotion(P::Regina));
  EXPECT_EQ(p.Clock(Army::White), 61000);
  ASSERT_TRUE(p.TakeBack());
  EXPECT_EQ(p.Clock(Army::White), 60000);

  // After a fallen flag the result stands.
  p.FlagFall(Army::Black);
  const Status refused = p.TakeBack();
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.Reason().find("time ran out"), std::string::npos) << refused.Reason();
  EXPECT_EQ(p.MoveCount(), 16);
}

// Why play is over, and whether the partner of the player to move could
// have moved where the player to move cannot.
TEST(RulesPartita, SaysWhyPlayIsOverAndWhetherThePartnerCouldMove) {
  struct Placed {
    int x, y;
    P pezzo;
    Squadra squadra;
  };
  struct Case {
    const char* name;
    std::vector<Placed> pieces;
    int turn;  // to move
    CheckState verdict;
    Outcome outcome;
    bool partnerMoves;
  };
  const Placed blackKing{7, 7, P::ReNero, Squadra::Nero};
  auto Boxed = [](std::vector<Placed> more) {
    std::vector<Placed> all = {{0, 7, P::ReBianco, Squadra::Bianco},
                               {1, 5, P::ReginaNeraBlu, Squadra::NeroBlu},
                               {3, 0, P::AlfiereNeroRosso, Squadra::NeroRosso},
                               {5, 0, P::AlfiereNeroBlu, Squadra::NeroBlu},
                               {7, 0, P::ReNero, Squadra::Nero}};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      // The White king on a1 is checked by a rook on h1, a second rook holds rank 2.
      {"checkmate",
       {{0, 0, P::ReBianco, Squadra::Bianco},
        {7, 0, P::TorreNeraBlu, Squadra::NeroBlu},
        {7, 1, P::TorreNeraRossa, Squadra::NeroRosso},
        blackKing},
       0,
       CheckState::ScaccoMattoBianco,
       Outcome::Checkmate,
       false},
      // The same, but a White-red bishop on e4 could take the checking rook.
      {"checkmate, the partner could move",
       {{0, 0, P::ReBianco, Squadra::Bianco},
        {7, 0, P::TorreNeraBlu, Squadra::NeroBlu},
        {7, 1, P::TorreNeraRossa, Squadra::NeroRosso},
        {4, 3, P::AlfiereBiancoRosso, Squadra::BiancoRosso},
        blackKing},
       0,
       CheckState::ScaccoMattoBianco,
       Outcome::Checkmate,
       true},
      // The White king on a8 is boxed in by a queen on b6 without being
      // checked. A position set up by hand keeps every castling right, so
      // bishops on d1 and f1 close the king's castling paths.
      {"stalemate", Boxed({}), 0, CheckState::Stallo, Outcome::Stalemate, false},
      {"stalemate, the partner could move",
       Boxed({{7, 2, P::PedoneBiancoRosso, Squadra::BiancoRosso}}), 0, CheckState::Stallo,
       Outcome::Stalemate, true},
      // White-red to move this time: its partner White-blue owns the pawn.
      {"stalemate of White-red", Boxed({{7, 2, P::PedoneBiancoBlu, Squadra::BiancoBlu}}), 2,
       CheckState::Stallo, Outcome::Stalemate, true},
      {"insufficient material",
       {{0, 0, P::ReBianco, Squadra::Bianco},
        {2, 2, P::AlfiereBiancoBlu, Squadra::BiancoBlu},
        {5, 5, P::CavalloNeroRosso, Squadra::NeroRosso},
        blackKing},
       1,
       CheckState::Stallo,
       Outcome::InsufficientMaterial,
       true},
      {"play goes on",
       {{0, 0, P::ReBianco, Squadra::Bianco},
        {1, 2, P::ReginaNeraBlu, Squadra::NeroBlu},
        blackKing},
       1,
       CheckState::None,
       Outcome::None,
       true},
  };
  for (const Case& c : cases) {
    Board b{};
    for (const Placed& q : c.pieces) b[q.x][q.y] = Casella(q.pezzo, q.squadra);
    const Partita p = Partita::FromBoard(b, c.turn, c.verdict);
    // The verdict given is the one the rules reach for this position.
    rules::Pos pos = p.Position();
    EXPECT_EQ(rules::Verdict(pos, p.Context(), (c.turn + 3) & 3, CheckState::None), c.verdict)
        << c.name;
    EXPECT_EQ(p.WhyOver(), c.outcome) << c.name;
    EXPECT_EQ(p.PartnerHasLegalMove(), c.partnerMoves) << c.name;
  }

  // The quickest mate: White-red and its partner are both without a move.
  Partita mated = Partita::Build(Start("0123", "0123", "5152 4644 6163 0605 0102 3773 "));
  EXPECT_EQ(mated.WhyOver(), Outcome::Checkmate);
  EXPECT_EQ(mated.Turn(), 2);
  EXPECT_FALSE(mated.PartnerHasLegalMove());

  // Endings beyond the verdict.
  Partita flag = Partita::Build(Start("0123", "0123", "4143 "));
  flag.FlagFall(Army::White);
  EXPECT_EQ(flag.WhyOver(), Outcome::FlagFall);
  Partita left = Partita::Build(Start("0123", "0123", "4143 "));
  left.Leave();
  EXPECT_EQ(left.WhyOver(), Outcome::Left);
  EXPECT_FALSE(left.TakeBack());
}

// Endings by agreement: the loser reads as mated (a draw as stalemate), no
// move is played and undo cannot take the result back; refused while a
// promotion waits and once play is over.
TEST(RulesPartita, ResignationAndAgreedDrawEndPlayForGood) {
  MatchStart clocked = Start("0123", "0123", "4143 4644 ");
  clocked.withTime = true;
  clocked.white = clocked.black = 60000;
  const struct Case {
    const char* name;
    bool draw;
    Army resigns;
    CheckState verdict;
    Outcome outcome;
  } cases[] = {
      {"White resigns", false, Army::White, CheckState::ScaccoMattoBianco, Outcome::Resigned},
      {"Black resigns", false, Army::Black, CheckState::ScaccoMattoNero, Outcome::Resigned},
      {"a draw", true, Army::White, CheckState::Stallo, Outcome::DrawAgreed},
  };
  for (const Case& c : cases) {
    Partita p = Partita::Build(clocked);
    ASSERT_TRUE(p.ClockRuns()) << c.name;
    ASSERT_TRUE(c.draw ? p.AgreeDraw() : p.Resign(c.resigns)) << c.name;
    EXPECT_EQ(p.Verdict(), c.verdict) << c.name;
    EXPECT_EQ(p.WhyOver(), c.outcome) << c.name;
    EXPECT_EQ(p.HowEnded(), c.draw ? Ending::DrawAgreed : Ending::Resigned) << c.name;
    if (!c.draw) {
      EXPECT_EQ(p.Resigned(), c.resigns) << c.name;
    }
    EXPECT_TRUE(p.Over()) << c.name;
    EXPECT_FALSE(p.ClockRuns()) << c.name;
    EXPECT_TRUE(p.Destinations(Sq(3, 1)).empty()) << c.name;
    EXPECT_FALSE(p.PlayEntry("3133 ")) << c.name;
    const Status undo = p.TakeBack();
    ASSERT_FALSE(undo) << c.name;
    EXPECT_NE(undo.Reason().find("the match is over"), std::string::npos) << undo.Reason();
    EXPECT_EQ(p.Cronologia(), "4143 4644 ") << c.name;
    // Nothing ends twice, and leaving keeps how it ended.
    EXPECT_FALSE(p.Resign(Army::White)) << c.name;
    EXPECT_FALSE(p.AgreeDraw()) << c.name;
    p.Leave();
    EXPECT_EQ(p.WhyOver(), c.outcome) << c.name;
  }

  // While a pawn waits for its piece, and after a mate or a fallen flag.
  Partita pending = Partita::Build(Start("0123", "0123",
                                         "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 "
                                         "6162 6463 0516 0717 5152 7776 "));
  ASSERT_TRUE(pending.Play(Sq(1, 6), Sq(2, 7)));
  ASSERT_TRUE(pending.PromotionPending());
  EXPECT_FALSE(pending.Resign(Army::White));
  EXPECT_FALSE(pending.AgreeDraw());
  Partita mated = Partita::Build(Start("0123", "0123", "5152 4644 6163 0605 0102 3773 "));
  EXPECT_FALSE(mated.Resign(Army::Black));
  EXPECT_FALSE(mated.AgreeDraw());
  EXPECT_EQ(mated.WhyOver(), Outcome::Checkmate);
  Partita flag = Partita::Build(Start("0123", "0123", "4143 "));
  flag.FlagFall(Army::Black);
  EXPECT_FALSE(flag.AgreeDraw());
  EXPECT_EQ(flag.WhyOver(), Outcome::FlagFall);
}

// ---- time measured elsewhere ----

// Clocks and charges of any size saturate, never overflow (the sanitizer
// build would catch an overflow).
TEST(RulesPartita, SaturatingAddStaysInRangeForAnyCharge) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kFar = std::numeric_limits<int64_t>::max();
  struct Case {
    int32_t a;
    int64_t b;
    int32_t sum;
  };
  for (const Case& c : {Case{kMin, -kFar - 1, kMin}, Case{-10, -kFar, kMin}, Case{kMax, kFar, kMax},
                        Case{kMin, kFar, kMax}, Case{kMax, -kFar - 1, kMin},
                        Case{5, int64_t{1} << 40, kMax}, Case{5, -16, -11}})
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
  Partita p = Partita::Build(Start("0123", "0123"));
  p.SetClock(Army::White, -10);
  p.Spend(kFar);
  EXPECT_EQ(p.Clock(Army::White), kMin);
}

// A match as a server keeps one: 60 s each, 2 s a move, a record taken after
// the bonus.
MatchStart Served(std::string history = "") {
  MatchStart s = Start("0123", "0123", std::move(history));
  s.withTime = true;
  s.white = s.black = 60000;
  s.increment = 2000;
  s.clockRecord = true;
  s.recordAfterBonus = true;
  return s;
}

TEST(RulesPartita, AMeasuredMoveIsChargedLessTheAllowanceThenGetsItsBonus) {
  constexpr int64_t kFar = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t measured, allowance;
    int32_t after;  // White's clock after its first move
  };
  const Case cases[] = {
      {1500, 300, 60000 - 1200 + 2000},
      {300, 300, 62000},                  // all of it the network's
      {200, 300, 62000},                  // never less than nothing
      {-50, 300, 62000},                  // a clock that went back
      {1000, -100, 60000 - 1000 + 2000},  // a negative allowance allows nothing
      {59999, 0, 1 + 2000},               // one millisecond left
      {-kFar, kFar, 62000},
  };
  for (const Case& c : cases) {
    Partita p = Partita::Build(Served());
    p.ChargeMeasured(c.measured, c.allowance);
    ASSERT_TRUE(p.PlayEntry("4143 ")) << c.measured << " - " << c.allowance;
    EXPECT_EQ(p.Clock(Army::White), c.after) << c.measured << " - " << c.allowance;
    EXPECT_EQ(p.CronologiaTempi(), std::to_string(c.after));
    EXPECT_EQ(p.Clock(Army::Black), 60000);
  }

  // Each move is charged its own measurement; the record is the server's.
  Partita p = Partita::Build(Served());
  const int64_t measured[] = {700, 1300, 400, 2500};
  for (int k = 0; k < 4; ++k) {
    p.ChargeMeasured(measured[k], 300);
    ASSERT_TRUE(p.PlayEntry(std::array{"4143 ", "4644 ", "3133 ", "3634 "}[k]));
  }
  EXPECT_EQ(p.CronologiaTempi(), "61600&61000&63500&60800");
  EXPECT_EQ(p.Clock(Army::White), 63500);
  EXPECT_EQ(p.Clock(Army::Black), 60800);
  // A move without a measurement costs nothing.
  ASSERT_TRUE(p.PlayEntry("1022 "));
  EXPECT_EQ(p.Clock(Army::White), 65500);
}

TEST(RulesPartita, ARefusedMoveIsNotChargedAndTheLatestMeasurementCounts) {
  Partita p = Partita::Build(Served());
  p.ChargeMeasured(5000, 0);
  EXPECT_FALSE(p.PlayEntry("4144 "));
  EXPECT_FALSE(p.PlayEntry("3634 "));
  EXPECT_EQ(p.Clock(Army::White), 60000);
  EXPECT_EQ(p.CronologiaTempi(), "");
  p.ChargeMeasured(7000, 0);
  ASSERT_TRUE(p.PlayEntry("4143 "));
  EXPECT_EQ(p.Clock(Army::White), 60000 - 7000 + 2000);
  // Without clocks nothing is charged.
  MatchStart untimed = Served();
  untimed.withTime = false;
  Partita q = Partita::Build(untimed);
  q.ChargeMeasured(90000, 0);
  EXPECT_FALSE(q.FlagDue(90000, 0));
  EXPECT_EQ(q.FlagFallsAfter(0), std::nullopt);
  ASSERT_TRUE(q.PlayEntry("4143 "));
  EXPECT_EQ(q.Clock(Army::White), 62000);
}

TEST(RulesPartita, TheFlagFallsAtTheInstantTheClockAndTheAllowanceAreSpent) {
  // Black to move with 60 s after White's move.
  const Partita start = Partita::Build(Served("4143 "));
  ASSERT_EQ(start.FlagFallsAfter(300), 60300);
  EXPECT_EQ(start.FlagFallsAfter(-5), 60000);
  EXPECT_EQ(start.FlagFallsAfter(std::numeric_limits<int64_t>::max()),
            std::numeric_limits<int64_t>::max());
  struct Case {
    int64_t measured;
    bool due;
  };
  for (const Case& c : {Case{0, false}, Case{60299, false}, Case{60300, true}, Case{90000, true},
                        Case{std::numeric_limits<int64_t>::max(), true}}) {
    Partita p = start;
    EXPECT_EQ(p.FlagDue(c.measured, 300), c.due) << c.measured;
    EXPECT_EQ(p.FallFlagAt(c.measured, 300), c.due) << c.measured;
    EXPECT_EQ(p.HowEnded(), c.due ? Ending::FlagFall : Ending::None) << c.measured;
    if (c.due) {
      EXPECT_EQ(p.Loser(), Army::Black);
      EXPECT_EQ(p.Clock(Army::Black), 0);
      EXPECT_FALSE(p.FlagDue(c.measured, 300)) << "a fallen flag falls once";
      EXPECT_EQ(p.FlagFallsAfter(300), std::nullopt);
    }
  }

  // A move that arrives after that instant is not played: the flag falls.
  Partita late = start;
  late.ChargeMeasured(60300, 300);
  const Result<Played> r = late.PlayEntry("4644 ");
  ASSERT_FALSE(r);
  EXPECT_NE(r.Reason().find("time ran out"), std::string::npos) << r.Reason();
  EXPECT_EQ(late.HowEnded(), Ending::FlagFall);
  EXPECT_EQ(late.Cronologia(), "4143 ");
  EXPECT_EQ(late.CronologiaTempi(), "");
  EXPECT_FALSE(late.TakeBack());
  // Even one that is no legal move: its time is looked at first.
  Partita wrong = start;
  wrong.ChargeMeasured(70000, 300);
  EXPECT_FALSE(wrong.PlayEntry("4143 "));
  EXPECT_EQ(wrong.HowEnded(), Ending::FlagFall);
}

TEST(RulesPartita, TakingBackMeasuredMovesReturnsTheirBonusesButNotTheirTime) {
  Partita p = Partita::Build(Served());
  p.ChargeMeasured(1300, 300);
  ASSERT_TRUE(p.PlayEntry("4143 "));  // White 61000
  p.ChargeMeasured(3300, 300);
  ASSERT_TRUE(p.PlayEntry("4644 "));  // Black 59000
  p.ChargeMeasured(10300, 300);
  ASSERT_TRUE(p.PlayEntry("3133 "));  // White 53000
  ASSERT_EQ(p.CronologiaTempi(), "61000&59000&53000");
  ASSERT_TRUE(p.TakeBack());
  EXPECT_EQ(p.CronologiaTempi(), "61000&59000");
  EXPECT_EQ(p.Clock(Army::White), 51000);
  ASSERT_TRUE(p.TakeBack());
  EXPECT_EQ(p.CronologiaTempi(), "61000");
  EXPECT_EQ(p.Clock(Army::Black), 57000);
  // A measurement waiting when a move is taken back is the turn's that went.
  p.ChargeMeasured(20000, 0);
  ASSERT_TRUE(p.TakeBack());
  EXPECT_EQ(p.CronologiaTempi(), "");
  EXPECT_EQ(p.Clock(Army::White), 49000);
  ASSERT_TRUE(p.PlayEntry("4143 "));
  EXPECT_EQ(p.Clock(Army::White), 51000);
  EXPECT_EQ(p.CronologiaTempi(), "51000");
}

// White-blue's pawn on b7 may take the bishop on c8.
constexpr const char* kBeforePromotion =
    "0103 7675 7172 6665 0304 7574 7273 6564 0405 1725 6162 6463 0516 0717 5152 7776 ";

TEST(RulesPartita, ARecordAfterTheBonusWaitsForThePromotionsPiece) {
  MatchStart s = Served(kBeforePromotion);
  s.cronologiaTempi = {1, 2};  // kept as given
  Partita p = Partita::Build(s);
  ASSERT_TRUE(p.Play(Sq(1, 6), Sq(2, 7)));
  ASSERT_TRUE(p.PromotionPending());
  EXPECT_EQ(p.CronologiaTempi(), "1&2");
  // The choice took time too: charged as the move completes, before its bonus.
  p.ChargeMeasured(4000, 0);
  ASSERT_TRUE(p.CompletePromotion(P::Cavallo));
  EXPECT_EQ(p.Clock(Army::White), 58000);
  EXPECT_EQ(p.CronologiaTempi(), "1&2&58000");
  // Given with the move, the same entry at once.
  Partita q = Partita::Build(s);
  q.ChargeMeasured(4000, 0);
  ASSERT_TRUE(q.PlayEntry("1627C"));
  EXPECT_EQ(q.CronologiaTempi(), "1&2&58000");
  // Left open, the move has its entry without a bonus.
  Partita open = Partita::Build(s);
  ASSERT_TRUE(open.Play(Sq(1, 6), Sq(2, 7)));
  ASSERT_TRUE(open.LeavePromotionOpen());
  EXPECT_EQ(open.CronologiaTempi(), "1&2&60000");
  // A flag that falls while the choice is open: the entry reads 0.
  Partita fallen = Partita::Build(s);
  ASSERT_TRUE(fallen.Play(Sq(1, 6), Sq(2, 7)));
  fallen.ChargeMeasured(60000, 0);
  ASSERT_TRUE(fallen.CompletePromotion(P::Regina));
  EXPECT_EQ(fallen.HowEnded(), Ending::FlagFall);
  EXPECT_EQ(fallen.Cronologia().back(), 'R');
  EXPECT_EQ(fallen.CronologiaTempi(), "1&2&0");
}

TEST(RulesPartita, EndingsDecidedOutsideTheRulesEndPlayForGood) {
  const struct Case {
    const char* name;
    Ending reason;
    Army army;
    CheckState verdict;
    Outcome outcome;
    std::optional<Army> loser;
    const char* refusal;  // what a move is told
  } cases[] = {
      {"a move cap", Ending::MoveCap, Army::White, CheckState::Stallo, Outcome::MoveCap,
       std::nullopt, "the move limit was reached"},
      {"White abandons", Ending::Abandoned, Army::White, CheckState::ScaccoMattoBianco,
       Outcome::Abandoned, Army::White, "an army abandoned it"},
      {"Black abandons", Ending::Abandoned, Army::Black, CheckState::ScaccoMattoNero,
       Outcome::Abandoned, Army::Black, "an army abandoned it"},
      {"Black resigns", Ending::Resigned, Army::Black, CheckState::ScaccoMattoNero,
       Outcome::Resigned, Army::Black, "an army resigned"},
      {"a draw", Ending::DrawAgreed, Army::Black, CheckState::Stallo, Outcome::DrawAgreed,
       std::nullopt, "a draw was agreed"},
      {"White's flag", Ending::FlagFall, Army::White, CheckState::ScaccoMattoBianco,
       Outcome::FlagFall, Army::White, "time ran out"},
      {"left", Ending::Left, Army::White, CheckState::None, Outcome::Left, std::nullopt,
       "the match was left"},
  };
  for (const Case& c : cases) {
    Partita p = Partita::Build(Served("4143 4644 "));
    ASSERT_TRUE(p.EndFor(c.reason, c.army)) << c.name;
    EXPECT_EQ(p.HowEnded(), c.reason) << c.name;
    EXPECT_EQ(p.Verdict(), c.verdict) << c.name;
    EXPECT_EQ(p.WhyOver(), c.outcome) << c.name;
    EXPECT_EQ(p.Loser(), c.loser) << c.name;
    EXPECT_TRUE(p.Over()) << c.name;
    EXPECT_FALSE(p.ClockRuns()) << c.name;
    EXPECT_FALSE(p.FlagDue(1000000, 0)) << c.name;
    const Result<Played> move = p.PlayEntry("3133 ");
    ASSERT_FALSE(move) << c.name;
    EXPECT_NE(move.Reason().find(c.refusal), std::string::npos) << move.Reason();
    const Status undo = p.TakeBack();
    ASSERT_FALSE(undo) << c.name;
    EXPECT_EQ(undo.Reason(), move.Reason()) << c.name;
    // Nothing ends twice.
    EXPECT_FALSE(p.EndFor(Ending::MoveCap)) << c.name;
    EXPECT_FALSE(p.EndFor(Ending::Abandoned, Army::Black)) << c.name;
    EXPECT_FALSE(p.EndFor(Ending::FlagFall, Army::Black)) << c.name;
    EXPECT_EQ(p.WhyOver(), c.outcome) << c.name;
  }

  Partita p = Partita::Build(Served("4143 "));
  EXPECT_FALSE(p.EndFor(Ending::None));
  EXPECT_FALSE(p.EndFor(static_cast<Ending>(99)));
  EXPECT_FALSE(p.Over());
  // A pawn waiting for its piece: only a flag or leaving ends the match then.
  Partita pending = Partita::Build(Served(kBeforePromotion));
  ASSERT_TRUE(pending.Play(Sq(1, 6), Sq(2, 7)));
  EXPECT_FALSE(pending.EndFor(Ending::MoveCap));
  EXPECT_FALSE(pending.EndFor(Ending::Abandoned, Army::Black));
  EXPECT_TRUE(pending.EndFor(Ending::FlagFall, Army::White));
  // A mate stands: nothing else ends it, and its loser is the army to move.
  Partita mated = Partita::Build(Start("0123", "0123", "5152 4644 6163 0605 0102 3773 "));
  ASSERT_EQ(mated.WhyOver(), Outcome::Checkmate);
  EXPECT_EQ(mated.Loser(), ArmyOfTurn(mated.Turn()));
  EXPECT_FALSE(mated.EndFor(Ending::MoveCap));
  EXPECT_EQ(Partita().Loser(), std::nullopt);
}

TEST(RulesPartita, AClockRecordKeptElsewhereSetsTheArmiesThatMoved) {
  struct Case {
    const char* history;
    ClockRecord record;
    int32_t white, black;  // 1000 / 2000: left as they were
    const char* next;      // a move of the player to move
  } cases[] = {
      {"4143 ", {295000}, 295000, 2000, "4644 "},
      {"4143 4644 ", {288000}, 1000, 288000, "3133 "},
      {"4143 4644 ", {295000, 288000}, 295000, 288000, "3133 "},
      {"4143 4644 3133 ", {1, 2, 3}, 3, 2, "3634 "},
      {"4143 ", {}, 1000, 2000, "4644 "},
  };
  for (const Case& c : cases) {
    Partita p = Partita::Build(Start("0123", "0123", c.history));
    ASSERT_FALSE(p.KeepsClockRecord());
    p.SetClock(Army::White, 1000);
    p.SetClock(Army::Black, 2000);
    p.KeepClockRecord(c.record, true);
    p.ClocksFromRecord();
    EXPECT_EQ(p.Clock(Army::White), c.white) << c.history;
    EXPECT_EQ(p.Clock(Army::Black), c.black) << c.history;
    EXPECT_EQ(p.Record(), c.record);
    // Kept from now on, entries after the bonus.
    EXPECT_TRUE(p.KeepsClockRecord());
    EXPECT_TRUE(p.RecordsAfterBonus());
    ASSERT_TRUE(p.PlayEntry(c.next)) << c.history;
    EXPECT_EQ(p.Record().Size(), c.record.Size() + 1) << c.history;
  }
}

}  // namespace
