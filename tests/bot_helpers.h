#pragma once
// Helpers of the computer player's tests: matches from texts, mates checked
// by playing every line out through Partita, and positions from seeded games.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bot/bot.h"
#include "bot/selfplay.h"
#include "rules/partita.h"

namespace BotTest {

inline Partita Match(const std::string& fw, const std::string& fb, const std::string& history) {
  MatchStart s;
  s.formazioneBianchi = fw;
  s.formazioneNeri = fb;
  s.cronologiaMovimenti = history;
  Partita p;
  const HistoryCheck c = Partita::Check(s, &p);
  EXPECT_TRUE(c.problem.empty()) << c.problem;
  return p;
}

inline Partita After(const Partita& m, const std::string& entry) {
  Partita c = m;
  const Result<Played> r = c.PlayEntry(entry);
  EXPECT_TRUE(r.Ok()) << entry << ": " << r.Reason();
  return c;
}

// The army of `turn` has just mated the other one.
inline bool MatesOther(const Partita& after, int moverTurn) {
  return after.Verdict() ==
         ((moverTurn & 1) ? CheckState::ScaccoMattoBianco : CheckState::ScaccoMattoNero);
}

inline bool MatesInOne(const Partita& m, const std::string& entry) {
  return MatesOther(After(m, entry), m.Turn());
}

inline bool HasMateInOne(const Partita& m) {
  for (const std::string& e : Bot::LegalEntries(m))
    if (MatesInOne(m, e)) return true;
  return false;
}

// After `entry` every reply of the other army leaves the mover's partner a mate in one.
inline bool ForcesMateInTwo(const Partita& m, const std::string& entry) {
  const Partita c = After(m, entry);
  if (c.Over()) return false;
  const std::vector<std::string> replies = Bot::LegalEntries(c);
  if (replies.empty()) return false;
  for (const std::string& r : replies) {
    const Partita d = After(c, r);
    if (d.Over() || !HasMateInOne(d)) return false;
  }
  return true;
}

// Positions along seeded games of random entries, every `every` plies from
// `from` on; with `pawnBias` pawn moves are preferred, so promotions come up.
inline std::vector<Partita> RandomPositions(uint64_t seed, int count, int from, int every,
                                            bool pawnBias) {
  std::vector<Partita> out;
  std::mt19937_64 rng(seed);
  for (int game = 0; static_cast<int>(out.size()) < count && game < 1000; ++game) {
    Partita m(Bot::FormationText(static_cast<int>(rng() % 16)),
              Bot::FormationText(static_cast<int>(rng() % 16)));
    for (int ply = 0; ply < 400 && !m.Over() && static_cast<int>(out.size()) < count; ++ply) {
      if (ply >= from && (ply - from) % every == 0) out.push_back(m);
      std::vector<std::string> entries = Bot::LegalEntries(m);
      if (entries.empty()) break;
      std::string pick = entries[rng() % entries.size()];
      if (pawnBias) {
        std::vector<std::string> pawnMoves;
        for (const std::string& e : entries) {
          const int from = (e[0] - '0') * 8 + (e[1] - '0');
          if (rules::KindOf(m.Position().pc[from]) == rules::kPawn) pawnMoves.push_back(e);
        }
        if (!pawnMoves.empty() && rng() % 4 != 0) pick = pawnMoves[rng() % pawnMoves.size()];
      }
      (void)m.PlayEntry(pick);
    }
  }
  return out;
}

}  // namespace BotTest
