// The computer player's components: position keys kept up move by move, an
// evaluation that sees both armies alike, the exchange estimate taking turns
// player by player, the time plan, the Elo arithmetic and the game driver.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "bot/eval.h"
#include "bot/movepick.h"
#include "bot/selfplay.h"
#include "bot/timeman.h"
#include "bot/zobrist.h"
#include "bot_helpers.h"
#include "rules_helpers.h"

namespace {

using rules::Sq;
using P = Pezzi;

// Castling and en passant in reach, besides the random positions.
const char* const kCastling = "4143 4644 6052 6755 1022 1725 5023 5724 ";
// Each entry is two squares as file and rank digits. After eight entries turn 0 is to move again;
// its pawn has gone 41 to 43 to 44, and the last entry brings a pawn from 36 to 34 beside it, so
// 44 to 35 takes en passant.
const char* const kEnPassant = "4143 0605 0102 7675 4344 0504 0203 3634 ";

// Plays each legal entry on one shared position, compares the key derived from the undo record
// with a key computed from scratch, then takes the move back.
TEST(BotComponents, AKeyKeptUpMoveByMoveEqualsTheKeyOfThePosition) {
  std::vector<Partita> positions = BotTest::RandomPositions(3, 300, 0, 2, true);
  positions.push_back(BotTest::Match("0123", "0123", kCastling));
  positions.push_back(BotTest::Match("0123", "0123", kEnPassant));
  int castlings = 0, enPassants = 0, promotions = 0;
  std::set<uint64_t> keys;
  for (const Partita& m : positions) {
    rules::Pos p = m.Position();
    const uint64_t before = Bot::PiecesKey(p);
    keys.insert(before ^ Bot::StateKey(m.Context(), m.Turn()));
    for (const std::string& e : Bot::LegalEntries(m)) {
      const History::Entry entry = History::ParseEntry(e, 0);
      const int from = entry.From(), to = entry.To();
      rules::Undo u;
      rules::Make(p, m.Turn(), from, to, u);
      // The fifth character of an entry is a space unless the move promotes. The promotion has to
      // come before the comparison, because the new piece is then on the board that both keys are
      // taken from.
      if (e[4] != ' ') {
        rules::Promote(p, to, entry.promozione);
        ++promotions;
      }
      // Squares run from 0 to 63, so 64 stands for none: no rook moved here, no piece captured in
      // the next line. A capture whose square differs from the destination is en passant, such as
      // 44 to 35 taking the pawn on 34.
      castlings += u.rookFrom != 64;
      enPassants += u.capSq != 64 && u.capSq != to;
      EXPECT_EQ(Bot::PiecesKeyAfter(before, p, u), Bot::PiecesKey(p)) << m.Cronologia() << e;
      rules::Unmake(p, u);
      // The next entry is made on the same position, so a piece left behind by Unmake would spoil
      // every later comparison; hence the assertion ends the test.
      ASSERT_EQ(Bot::PiecesKey(p), before);
    }
  }
  // Without these counts the test would still pass if the positions held no castling, en passant
  // or promotion at all.
  EXPECT_GT(castlings, 0);
  EXPECT_GT(enPassants, 0);
  EXPECT_GT(promotions, 0);
  // Some repeats are allowed, since two games can draw the same formations and start alike. For
  // 302 positions more than 271 keys must differ.
  EXPECT_GT(keys.size(), positions.size() * 9 / 10);
}

TEST(BotComponents, TheKeyTellsThePlayersOfAnArmyApart) {
  const rules::Ctx c;
  std::set<uint64_t> keys;
  for (int turn = 0; turn < 4; ++turn) keys.insert(Bot::StateKey(c, turn));
  EXPECT_EQ(keys.size(), 4u);
  // The same pawn, moved or not, is another position.
  rules::Pos unmoved = rules::Pos::FromBoard(RulesTest::MakeBoard({{P::PedoneBianco, 4, 1}}));
  // A pawn that has moved carries its player in its code, while an unmoved one belongs to the army
  // as a whole, so the same square holds two different codes here.
  rules::Pos moved = rules::Pos::FromBoard(RulesTest::MakeBoard({{P::PedoneBiancoBlu, 4, 1}}));
  EXPECT_NE(Bot::PiecesKey(unmoved), Bot::PiecesKey(moved));
}

// The board seen from the other side: ranks flipped, White and Black
// swapped player for player (blue for blue, red for red).
rules::Pos Mirrored(const rules::Pos& p) {
  auto code = [](uint8_t c) -> uint8_t {
    if (c == 0) return 0;
    if (c <= 2) return static_cast<uint8_t>(3 - c);
    // Swaps 3 with 5 and 4 with 6: a step of two changes the army and keeps the player's colour.
    if (c <= 6) return static_cast<uint8_t>(c <= 4 ? c + 2 : c - 2);
    if (c >= 27) return static_cast<uint8_t>(55 - c);
    // Works inside groups of five codes starting at 7. For example 13 is in the group from 12 at
    // offset 1 and becomes 15; 15 has offset 3 and goes back to 13.
    const int g = 7 + (c - 7) / 5 * 5, k = c - g;
    return static_cast<uint8_t>(g + (k <= 2 ? k + 2 : k - 2));
  };
  rules::Pos out;
  for (int s = 0; s < 64; ++s)
    if (p.pc[s]) out.Put(Sq(rules::FileOf(s), 7 - rules::RankOf(s)), code(p.pc[s]));
  return out;
}

TEST(BotComponents, TheEvaluationSeesBothArmiesAlike) {
  for (const Partita& m : BotTest::RandomPositions(17, 200, 0, 2, true)) {
    const rules::Pos p = m.Position();
    // Flipping the lowest bit of the turn pairs 0 with 1 and 2 with 3, the same swap of armies as
    // in the pieces. The scores must be equal, not negated, because each is seen from the army to
    // move.
    EXPECT_EQ(Bot::Evaluate(p, m.Turn()), Bot::Evaluate(Mirrored(p), m.Turn() ^ 1))
        << m.Cronologia();
  }
}

TEST(BotComponents, TheEvaluationCountsMaterial) {
  const Partita start = BotTest::Match("0123", "0123", "");
  const int level = Bot::Evaluate(start.Position(), 0);
  EXPECT_LT(std::abs(level), 40);
  // White without its queen is far behind.
  rules::Pos p = start.Position();
  p.Remove(Sq(3, 0));
  EXPECT_LT(Bot::Evaluate(p, 0), level - 700);
  EXPECT_GT(Bot::Evaluate(p, 1), 700);
}

struct SeeCase {
  std::string name;
  Board board;
  int turn;
  int from, to;
  int expected;
};

TEST(BotComponents, TheExchangeEstimateTakesTurnsPlayerByPlayer) {
  using RulesTest::MakeBoard;
  // Expected values are in the evaluation's units, from the first mover's side. The partner's case
  // adds 320 for the knight, loses 500 for the rook and gains 330 for the bishop, which makes 150.
  // En passant is pawn for pawn, so 0.
  const std::vector<SeeCase> cases = {
      {"an undefended pawn", MakeBoard({{P::ReginaBiancaBlu, 3, 0}, {P::PedoneNeroBlu, 3, 5}}), 0,
       Sq(3, 0), Sq(3, 5), 100},
      // Black-blue moves next and guards with its own knight.
      {"guarded by the next player",
       MakeBoard({{P::ReginaBiancaBlu, 3, 0}, {P::PedoneNeroBlu, 3, 5}, {P::CavalloNeroBlu, 4, 7}}),
       0, Sq(3, 0), Sq(3, 5), 100 - 950},
      // The guard is Black-red's: Black-blue, next, cannot take back.
      {"guarded by the partner of the next player",
       MakeBoard(
           {{P::ReginaBiancaBlu, 3, 0}, {P::PedoneNeroBlu, 3, 5}, {P::CavalloNeroRosso, 4, 7}}),
       0, Sq(3, 0), Sq(3, 5), 100},
      // White-red takes back after Black-blue: knight for rook, then the pawn.
      {"taken back by the partner",
       MakeBoard({{P::TorreBiancaBlu, 3, 0},
                  {P::CavalloNeroRosso, 3, 5},
                  {P::AlfiereNeroBlu, 5, 7},
                  {P::AlfiereBiancoRosso, 1, 3}}),
       0, Sq(3, 0), Sq(3, 5), 320 - 500 + 330},
      // Black-blue takes back with a pawn that has not moved (either player may).
      {"en passant", BotTest::Match("0123", "0123", kEnPassant).ToBoard(), 0, Sq(4, 4), Sq(3, 5),
       0},
  };
  for (const SeeCase& c : cases) {
    const rules::Pos p = rules::Pos::FromBoard(c.board);
    EXPECT_EQ(Bot::See(p, c.turn, Bot::MakeMove(c.from, c.to)), c.expected) << c.name;
  }
}

TEST(BotComponents, TheTimePlanKeepsTheFlagUp) {
  struct Case {
    int64_t movetime, clock, increment;
  };
  // A movetime of 0 means none is fixed, and a clock of -1 means there is no clock. The cases
  // include clocks below the overhead of 50 and an increment larger than the clock itself.
  const std::vector<Case> cases = {{0, 60000, 0},  {0, 60000, 1000}, {0, 3000, 0},
                                   {0, 200, 0},    {0, 40, 0},       {0, 0, 0},
                                   {0, 500, 2000}, {100, -1, 0},     {5000, 1000, 0}};
  for (const Case& c : cases) {
    const Bot::TimeBudget b = Bot::PlanTime(c.movetime, c.clock, c.increment, 50);
    // Holds even with an empty clock, so a search is still granted a moment to answer.
    EXPECT_GE(b.hardMs, 1);
    EXPECT_LE(b.softMs, b.hardMs);
    if (c.movetime > 0) {
      EXPECT_LE(b.hardMs, c.movetime);
    }
    if (c.clock >= 0) {
      // Never more than half of what the clock holds beyond the overhead.
      EXPECT_LE(b.hardMs, std::max<int64_t>(1, (c.clock - 50) / 2)) << c.clock;
    }
  }
  EXPECT_GT(Bot::PlanTime(0, 60000, 0, 50).softMs, Bot::PlanTime(0, 3000, 0, 50).softMs);
}

TEST(BotComponents, EloFromResults) {
  const Bot::MatchStats even = Bot::Score(50, 100, 50);
  EXPECT_NEAR(even.elo, 0, 1e-9);
  EXPECT_GT(even.eloMargin, 10);
  const Bot::MatchStats good = Bot::Score(150, 20, 30);
  // A draw counts half: (150 + 10) / 200 = 0.8, and 400 * log10(0.8 / 0.2) is about 240.8.
  EXPECT_NEAR(good.score, 0.8, 1e-9);
  EXPECT_NEAR(good.elo, 240.8, 0.1);
  EXPECT_FALSE(good.eloBound);
  EXPECT_FALSE(Bot::Score(3, 1, 0).eloBound);
  const Bot::MatchStats sweep = Bot::Score(200, 0, 0);
  // A score of exactly 1 has no finite Elo, so the flag marks the figure as a bound. The single
  // draw in 3-1-0 keeps that score at 0.875 and needs no flag.
  EXPECT_TRUE(sweep.eloBound);
  EXPECT_GT(sweep.elo, 800);
  EXPECT_NEAR(Bot::Score(0, 0, 200).elo, -sweep.elo, 1e-9);
}

TEST(BotComponents, SixteenFormationsEachSplittingThePairs) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    const std::string f = Bot::FormationText(i);
    seen.insert(f);
    // Exactly one digit of each pair may be present. Three such choices, with digit 3 in or out,
    // give 2 * 2 * 2 * 2 = 16 formations.
    for (const char* pair : {"06", "15", "24"})
      EXPECT_NE(f.find(pair[0]) == std::string::npos, f.find(pair[1]) == std::string::npos) << f;
    // Strictly rising digits leave one spelling for each set, so different texts are different
    // formations.
    for (std::size_t k = 1; k < f.size(); ++k) EXPECT_LT(f[k - 1], f[k]) << f;
  }
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_EQ(Bot::FormationText(15), "0123");
}

TEST(BotComponents, PlayersAreLevelsOrRandom) {
  EXPECT_TRUE(Bot::ParsePlayer("random")->random);
  EXPECT_EQ(Bot::ParsePlayer("3")->level, 3);
  // "12" and "rand" begin like valid names, so the whole text has to match.
  for (const char* bad : {"0", "9", "", "rand", "12"})
    EXPECT_FALSE(Bot::ParsePlayer(bad).Ok()) << bad;
}

TEST(BotComponents, AGameEndsAsItsVerdictSays) {
  Bot::GameConfig g;
  g.white = {1, false};
  g.black = {0, true};
  // With no move time the node budget alone limits the search, which lets the same seed replay the
  // same game.
  g.movetimeMs = 0;
  g.nodes = 300;
  g.maxPlies = 300;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    g.seed = seed;
    const Bot::GameRecord r = Bot::PlayGame(g);
    // Every ply adds five characters to the history: four digits and the promotion letter or a
    // space.
    EXPECT_EQ(r.plies * 5, static_cast<int>(r.cronologia.size()));
    Partita replay = BotTest::Match(g.formazioneBianchi, g.formazioneNeri, r.cronologia);
    const CheckState v = replay.Verdict();
    if (r.result == Bot::GameResult::WhiteWins) {
      // The verdict names the army that is mated, so a White win shows as Black's mate.
      EXPECT_EQ(v, CheckState::ScaccoMattoNero);
    }
    if (r.result == Bot::GameResult::BlackWins) {
      EXPECT_EQ(v, CheckState::ScaccoMattoBianco);
    }
    if (r.result == Bot::GameResult::Draw && r.how == "ply limit") {
      EXPECT_EQ(r.plies, g.maxPlies);
    }
    if (r.how == "stalemate" || r.how == "material") {
      EXPECT_EQ(v, CheckState::Stallo);
    }
    // The same seed plays the same game.
    EXPECT_EQ(Bot::PlayGame(g).cronologia, r.cronologia);
  }
}

TEST(BotComponents, AMatchCountsEveryGameOnce) {
  Bot::MatchConfig c;
  c.first = {1, false};
  c.second = {0, true};
  c.games = 6;
  c.movetimeMs = 0;
  c.nodes = 200;
  c.maxPlies = 120;
  c.threads = 3;
  int calls = 0, firstWhite = 0;
  // The counters are plain integers although three threads play, so the test relies on the
  // callback never running twice at once.
  c.onGame = [&](int, bool white, const Bot::GameRecord&) {
    ++calls;
    firstWhite += white;
  };
  const Bot::MatchStats s = Bot::PlayMatch(c);
  EXPECT_EQ(s.wins + s.draws + s.losses, 6);
  EXPECT_EQ(calls, 6);
  // The first player has White in half of the six games.
  EXPECT_EQ(firstWhite, 3);
}

}  // namespace
