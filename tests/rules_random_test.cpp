// Random legal play from every formation, comparing the production rules with
// the step-by-step reference at every position: destination lists and their
// order, filtered lists, the legal entries, move counts, execution, promotion,
// verdicts, rebuilds and short perfts.
//
// SARNIVEL_RANDOM_POSITIONS sets how many positions are visited and
// SARNIVEL_RANDOM_SEED the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reference_rules.h"
#include "rules/engine.h"
#include "rules/history.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

using RulesTest::Show;

// The whole text must be one positive number: "500" gives 500, while "12x", "0", "-3", an empty
// value or an unset variable give the fallback.
long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (end && *end == '\0' && n > 0) ? n : fallback;
}

#ifdef NDEBUG
constexpr long kDefaultPositions = 40000;
#else
constexpr long kDefaultPositions = 3000;  // unoptimised and sanitized builds
#endif

// The budget is measured against positions; the counters of moves and verdicts show at the end
// that the rare cases really occurred.
struct Events {
  long positions = 0, games = 0;
  long castling = 0, enPassant = 0, checks = 0, mates = 0, stalemates = 0, insufficient = 0;
  long promotions[4] = {0, 0, 0, 0};  // R T A C
};

// The formations the editor can produce: pairs split, the queen either way.
std::vector<std::string> EditorFormations() {
  std::vector<std::string> out;
  // Bits 0 to 2 each pick one digit of a pair, 0 or 6, 1 or 5, 2 or 4, and bit 3 adds the 3 or
  // leaves it out. Mask 15 gives "0123", mask 0 gives "456" and mask 9 gives "0345".
  for (int mask = 0; mask < 16; ++mask) {
    std::string f;
    if (mask & 1) f += '0';
    if (mask & 2) f += '1';
    if (mask & 4) f += '2';
    if (mask & 8) f += '3';
    if (!(mask & 4)) f += '4';
    if (!(mask & 2)) f += '5';
    if (!(mask & 1)) f += '6';
    out.push_back(f);
  }
  return out;
}

// Judges the shape of an entry only, so it relies on the entry being legal: no other king move
// goes from file 4 to 2 or 6. The piece is read from its origin, so the board must be the one
// before the move.
bool IsCastling(const Board& b, const std::string& e) {
  const Pezzi p = b[e[0] - '0'][e[1] - '0'].pezzo;
  return (p == Pezzi::ReBianco || p == Pezzi::ReNero) && e[0] == '4' &&
         (e[2] == '6' || e[2] == '2') && e[1] == e[3] && (e[1] == '0' || e[1] == '7');
}
// A legal pawn move that changes file onto an empty square can only be en passant.
bool IsEnPassant(const Board& b, const std::string& e) {
  return IsPawn(b[e[0] - '0'][e[1] - '0'].pezzo) && e[0] != e[2] &&
         b[e[2] - '0'][e[3] - '0'].pezzo == Pezzi::None;
}
bool IsCapture(const Board& b, const std::string& e) {
  return b[e[2] - '0'][e[3] - '0'].pezzo != Pezzi::None || IsEnPassant(b, e);
}

// CheckPosition leaves the legal entries of the position in entries_, and Choose draws from them,
// so the check has to run on the same position before each choice. Game keeps two boards in step,
// one moved by each implementation.
class RandomPlay {
 public:
  explicit RandomPlay(uint64_t seed) : rng_(seed) {}

  // Compares everything at the current position.
  void CheckPosition(const Board& b, const std::string& h, int turn, CheckState v) {
    // Destination lists of every piece, every square, under several verdicts.
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        if (b[x][y].pezzo == Pezzi::None) {
          ASSERT_TRUE(Utili::MovimentoPezzi(b, x, y, h, v).empty());
          continue;
        }
        const bool king = b[x][y].pezzo == Pezzi::ReBianco || b[x][y].pezzo == Pezzi::ReNero;
        // A king's list can depend on the verdict because of castling, so kings are tried with the
        // values 0 to 5; for other pieces the loop ends after one pass with v.
        for (int c = 0; c < 6; ++c) {
          const CheckState cs = king ? static_cast<CheckState>(c) : v;
          ASSERT_EQ(Show(Utili::MovimentoPezzi(b, x, y, h, cs)),
                    Show(Reference::MovimentoPezzi(b, x, y, h, cs)))
              << "square " << x << "," << y << " verdict " << CheckStateName(cs);
          if (!king) break;
        }
      }
    // Filtered lists of the player's pieces (which make the legal entries), and
    // of one other piece as if it moved.
    std::vector<std::pair<int, int>> others;
    entries_.clear();
    const int lastRank = (turn & 1) ? 0 : 7;
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        const Casella& c = b[x][y];
        if (c.pezzo == Pezzi::None) continue;
        if (!TurnMayMove(turn, c.squadra)) {
          others.emplace_back(x, y);
          continue;
        }
        // Both filters get the reference's list, so a difference here comes from the filter and
        // not from its input.
        const ListaMovimenti raw = Reference::MovimentoPezzi(b, x, y, h, v);
        const ListaMovimenti ref =
            Reference::TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, raw, turn, x, y, h, v);
        ASSERT_EQ(
            Show(Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, raw, turn, x, y, h, v)),
            Show(ref))
            << "filter of " << x << "," << y;
        for (const Vector2& d : ref) {
          // Appending to an empty history gives one entry ending in a space; for a promotion that
          // fifth character is replaced by each letter in turn. The order R, T, A, C matters,
          // because the lists are compared element by element below.
          std::string e = History::Append("", x, y, static_cast<int>(d.x), static_cast<int>(d.y));
          if (IsPawn(c.pezzo) && static_cast<int>(d.y) == lastRank) {
            for (char l : {'R', 'T', 'A', 'C'}) {
              e[4] = l;
              entries_.push_back(e);
            }
          } else {
            entries_.push_back(e);
          }
        }
      }
    if (!others.empty()) {
      const auto [x, y] = others[rng_() % others.size()];
      const int t = static_cast<int>(rng_() % 4);
      const ListaMovimenti raw = Reference::MovimentoPezzi(b, x, y, h, v);
      ASSERT_EQ(
          Show(Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, raw, t, x, y, h, v)),
          Show(Reference::TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, raw, t, x, y, h, v)))
          << "filter of " << x << "," << y << " for turn " << t;
    }
    // The legal entries through the public operations and through the engine, and the counts.
    ASSERT_EQ(RulesTest::LegalEntries(b, turn, h, v), entries_);
    rules::Pos p = rules::Pos::FromBoard(b);
    const rules::Ctx ctx = rules::Ctx::FromHistory(h);
    rules::Move moves[rules::kMaxMoves];
    const int n = rules::GenerateLegal(p, ctx, turn, v, moves);
    std::vector<std::string> fromEngine;
    for (int i = 0; i < n; ++i) {
      // The engine lists a promotion once, as from and to, so it is spread into four entries here.
      // That is why n can be smaller than entries_.size().
      std::string e =
          History::Append("", rules::FileOf(moves[i].from), rules::RankOf(moves[i].from),
                          rules::FileOf(moves[i].to), rules::RankOf(moves[i].to));
      if (IsPawn(b[e[0] - '0'][e[1] - '0'].pezzo) && e[3] == ((turn & 1) ? '0' : '7')) {
        for (char l : {'R', 'T', 'A', 'C'}) {
          e[4] = l;
          fromEngine.push_back(e);
        }
      } else {
        fromEngine.push_back(e);
      }
    }
    ASSERT_EQ(fromEngine, entries_);
    {
      // The unordered generator used by perft yields the same moves.
      rules::Move any[rules::kMaxMoves];
      const int m = rules::GenerateLegalAnyOrder(p, ctx, turn, v, any);
      std::vector<int> a, o;
      // Squares are below 64, so from * 64 + to differs for each pair: 12 to 28 gives 796. The
      // sorted keys ignore the order but still show a duplicate or a missing move.
      for (int i = 0; i < n; ++i) o.push_back(moves[i].from * 64 + moves[i].to);
      for (int i = 0; i < m; ++i) a.push_back(any[i].from * 64 + any[i].to);
      std::sort(a.begin(), a.end());
      std::sort(o.begin(), o.end());
      ASSERT_EQ(a, o);
    }
    const rules::MoveCounts fast = rules::CountMoves(p, ctx, turn);
    const rules::MoveCounts trial = rules::CountMovesByTrial(p, ctx, turn);
    ASSERT_EQ(fast.other, trial.other);
    ASSERT_EQ(fast.castling, trial.castling);
    ASSERT_EQ(rules::CountLegal(p, ctx, turn, v), static_cast<int>(entries_.size()));
    // The legal entries may be non-empty under Stallo, when the material is insufficient, yet an
    // ended node has no children.
    ASSERT_EQ(rules::Perft(p, ctx, turn, v, 1), v == CheckState::Stallo ? 0u : entries_.size());
    // p has been through the engine calls above, so this has to stay last: a move not taken back
    // would show in pc.
    ASSERT_EQ(rules::Pos::FromBoard(b).pc, p.pc) << "the engine left the position changed";
  }

  // Plays one random game, comparing at every position.
  void Game(const std::string& fw, const std::string& fb, long budget) {
    Board b{}, rb{};
    auto r = Utili::RiformareCasellaDaCronologia(b, fw, fb, "");
    Reference::RiformareCasellaDaCronologia(rb, fw, fb, "");
    ASSERT_EQ(b, rb);
    std::string h;
    ListaCaselle captured;
    int turn = r->turno;
    // Army 3 is taken as the last mover, so that the verdict concerns turn 0.
    CheckState v = Utili::CheckScaccoScaccoMattoStallo(b, 3, h, CheckState::None);
    ASSERT_EQ(v, Reference::CheckScaccoScaccoMattoStallo(b, 3, h, CheckState::None));
    ++events_.games;
    for (int ply = 0; ply < 400 && events_.positions < budget; ++ply) {
      SCOPED_TRACE("formations \"" + fw + "\" \"" + fb + "\" history \"" + h + "\"");
      ++events_.positions;
      CheckPosition(b, h, turn, v);
      // A failed ASSERT only leaves CheckPosition, so the failure has to be looked for here.
      if (::testing::Test::HasFatalFailure()) return;
      // Choose takes a remainder by entries_.size(), so an empty list must end the game first.
      if (v == CheckState::Stallo || entries_.empty()) break;
      if (events_.positions % 97 == 0) {
        Board copy = b;
        rules::Pos p = rules::Pos::FromBoard(b);
        ASSERT_EQ(rules::Perft(p, rules::Ctx::FromHistory(h), turn, v, 2),
                  Reference::Perft(copy, h, turn, v, 2));
      }
      const std::string e = Choose(b, h, turn, v);
      const int x1 = e[0] - '0', y1 = e[1] - '0', x2 = e[2] - '0', y2 = e[3] - '0';
      if (IsCastling(b, e)) ++events_.castling;
      if (IsEnPassant(b, e)) ++events_.enPassant;
      auto mine = Utili::SpostamentoPezziMovimento(b, turn, x1, y1, x2, y2, h);
      auto ref = Reference::SpostamentoPezziMovimento(rb, turn, x1, y1, x2, y2, h);
      ASSERT_EQ(b, rb) << "after " << e;
      ASSERT_EQ(mine->cronologia, ref.cronologia);
      ASSERT_EQ(mine->casellaPezzoMangiato, ref.casellaPezzoMangiato);
      if (mine->casellaPezzoMangiato.pezzo != Pezzi::None)
        captured.push_back(mine->casellaPezzoMangiato);
      CheckState nv = Utili::CheckScaccoScaccoMattoStallo(b, turn, mine->cronologia, v);
      ASSERT_EQ(nv, Reference::CheckScaccoScaccoMattoStallo(b, turn, mine->cronologia, v))
          << "after " << e;
      if (rng_() % 8 == 0) {
        // Another incoming verdict decides the next army's castling in the search for a move.
        const auto other = static_cast<CheckState>(rng_() % 6);
        ASSERT_EQ(Utili::CheckScaccoScaccoMattoStallo(b, turn, mine->cronologia, other),
                  Reference::CheckScaccoScaccoMattoStallo(b, turn, mine->cronologia, other));
      }
      h = mine->cronologia;
      // A promotion takes two steps. The move and its verdict are made with the pawn still on the
      // last rank; then the promotion writes the letter into the history, and the verdict is
      // computed again with nv as the incoming one, since the new piece can attack what the pawn
      // did not.
      if (e[4] != ' ') {
        const int k = e[4] == 'R' ? 0 : e[4] == 'T' ? 1 : e[4] == 'A' ? 2 : 3;
        const Pezzi g[4] = {Pezzi::Regina, Pezzi::Torre, Pezzi::Alfiere, Pezzi::Cavallo};
        ++events_.promotions[k];
        const std::string ph = Utili::PromozionePedone(b, x2, y2, g[k], h);
        ASSERT_EQ(ph, Reference::PromozionePedone(rb, x2, y2, g[k], h));
        ASSERT_EQ(b, rb);
        h = ph;
        const CheckState pv = Utili::CheckScaccoScaccoMattoStallo(b, turn, h, nv);
        ASSERT_EQ(pv, Reference::CheckScaccoScaccoMattoStallo(b, turn, h, nv));
        nv = pv;
      }
      v = nv;
      turn = (turn + 1) & 3;
      Count(b, v);
    }
    // The rebuild of the whole game gives the same position, turn and captures.
    Board rebuilt{};
    auto rr = Utili::RiformareCasellaDaCronologia(rebuilt, fw, fb, h);
    ASSERT_EQ(rebuilt, b);
    ASSERT_EQ(rr->turno, turn);
    ASSERT_EQ(rr->casellaPezzoMangiato, captured);
    Board refRebuilt{};
    auto rf = Reference::RiformareCasellaDaCronologia(refRebuilt, fw, fb, h);
    ASSERT_EQ(refRebuilt, b);
    ASSERT_EQ(rf.casellaPezzoMangiato, captured);
    // These two are compared with each other and not with v, which was carried through the
    // verdicts of the whole game instead of starting from None.
    ASSERT_EQ(
        Utili::CheckScaccoScaccoMattoStallo(rebuilt, (turn + 3) & 3, h, CheckState::None),
        Reference::CheckScaccoScaccoMattoStallo(rebuilt, (turn + 3) & 3, h, CheckState::None));
  }

  const Events& events() const { return events_; }

 private:
  // Random legal play, leaning towards the rare moves so that they all happen.
  std::string Choose(const Board& b, const std::string& h, int turn, CheckState v) {
    if (rng_() % 2 == 0) {
      // A mate or a stalemate on the board is taken: they end games.
      const rules::Ctx ctx = rules::Ctx::FromHistory(h);
      std::vector<std::string> ending;
      for (const std::string& e : entries_) {
        // Each entry is tried on a fresh position, so nothing has to be undone. The context must
        // take in the move before the verdict is asked for, and a promotion gets a second verdict
        // based on the first, in the same order as in Game.
        rules::Pos p = rules::Pos::FromBoard(b);
        const int from = rules::Sq(e[0] - '0', e[1] - '0'), to = rules::Sq(e[2] - '0', e[3] - '0');
        rules::Undo u;
        rules::Make(p, turn, from, to, u);
        rules::Ctx c = ctx;
        c.After(from, to);
        CheckState nv = rules::Verdict(p, c, turn, v);
        if (e[4] != ' ') {
          rules::Promote(p, to,
                         e[4] == 'R'   ? Pezzi::Regina
                         : e[4] == 'T' ? Pezzi::Torre
                         : e[4] == 'A' ? Pezzi::Alfiere
                                       : Pezzi::Cavallo);
          nv = rules::Verdict(p, c, turn, nv);
        }
        const bool mate = nv == CheckState::ScaccoMattoBianco || nv == CheckState::ScaccoMattoNero;
        // A draw by insufficient material is also Stallo but is not sought here; only a stalemate
        // with enough material left counts as an ending.
        const bool stale = nv == CheckState::Stallo && !rules::InsufficientMaterial(p);
        if (mate || stale) ending.push_back(e);
      }
      if (!ending.empty()) return ending[rng_() % ending.size()];
    }
    // An entry goes into the first list that fits, so a capture that promotes is special and not
    // among the captures.
    std::vector<std::string> special, captures, doubleSteps;
    for (const std::string& e : entries_) {
      if (IsCastling(b, e) || IsEnPassant(b, e) || e[4] != ' ')
        special.push_back(e);
      else if (IsCapture(b, e))
        captures.push_back(e);
      else if (IsPawn(b[e[0] - '0'][e[1] - '0'].pezzo) && (e[3] - e[1] == 2 || e[1] - e[3] == 2))
        doubleSteps.push_back(e);
    }
    // Double steps make en passant possible.
    if (!doubleSteps.empty() && rng_() % 4 == 0) return doubleSteps[rng_() % doubleSteps.size()];
    // With all three lists filled, the chances are 1/4 for a double step, 3/4 * 1/2 = 3/8 for a
    // special move, 3/8 * 1/3 = 1/8 for a capture and the remaining 1/4 for a draw from all the
    // entries. An empty list passes its share on to the later steps.
    if (!special.empty() && rng_() % 2 == 0) return special[rng_() % special.size()];
    if (!captures.empty() && rng_() % 3 == 0) return captures[rng_() % captures.size()];
    return entries_[rng_() % entries_.size()];
  }

  void Count(const Board& b, CheckState v) {
    if (v == CheckState::ScaccoBianco || v == CheckState::ScaccoNero) ++events_.checks;
    if (v == CheckState::ScaccoMattoBianco || v == CheckState::ScaccoMattoNero) ++events_.mates;
    if (v == CheckState::Stallo) {
      rules::Pos p = rules::Pos::FromBoard(b);
      if (rules::InsufficientMaterial(p))
        ++events_.insufficient;
      else
        ++events_.stalemates;
    }
  }

  // The choices and the extra checks draw from this one sequence, so one draw more or less changes
  // the later games of a seed.
  std::mt19937_64 rng_;
  std::vector<std::string> entries_;
  Events events_;
};

TEST(RulesRandomPlay, ProductionEqualsReferenceFromAllFormations) {
  const long budget = EnvNumber("SARNIVEL_RANDOM_POSITIONS", kDefaultPositions);
  const auto seed = static_cast<uint64_t>(EnvNumber("SARNIVEL_RANDOM_SEED", 20240611));
  const std::vector<std::string> formations = EditorFormations();
  RandomPlay play(seed);
  std::mt19937 pick(static_cast<unsigned>(seed));
  // Each game visits at least one position while the budget lasts, so the loop ends.
  for (long g = 0; play.events().positions < budget; ++g) {
    // Every pairing of formations in turn, with now and then a text the editor never writes.
    std::string fw = formations[static_cast<std::size_t>(g) % 16];
    // fw changes with every game and fb every 16 games, so 256 games go through all the pairs;
    // game 17 takes number 1 of both.
    std::string fb = formations[static_cast<std::size_t>(g / 16) % 16];
    // Games 22, 45, 68 and so on use the first 0 to 7 digits of this text for White; five of them
    // give "32104", which is out of order and has both 2 and 4.
    if (g % 23 == 22) fw = std::string("3210456").substr(0, pick() % 8);
    play.Game(fw, fb, budget);
    if (::testing::Test::HasFatalFailure()) return;
  }
  const Events& e = play.events();
  std::printf(
      "[ random   ] %ld positions, %ld games: %ld castlings, %ld en passant, promotions R%ld T%ld "
      "A%ld "
      "C%ld, %ld checks, %ld mates, %ld stalemates, %ld insufficient material\n",
      e.positions, e.games, e.castling, e.enPassant, e.promotions[0], e.promotions[1],
      e.promotions[2], e.promotions[3], e.checks, e.mates, e.stalemates, e.insufficient);
  // Agreement proves little about moves that never came up, so each kind must have happened. A
  // very small SARNIVEL_RANDOM_POSITIONS can fail here although the two sets of rules agree.
  EXPECT_GT(e.castling, 0);
  EXPECT_GT(e.enPassant, 0);
  for (long n : e.promotions) EXPECT_GT(n, 0);
  EXPECT_GT(e.checks, 0);
  EXPECT_GT(e.mates, 0);
  EXPECT_GT(e.stalemates, 0);
  EXPECT_GT(e.insufficient, 0);
}

}  // namespace
