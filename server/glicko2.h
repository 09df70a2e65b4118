#pragma once
// Glicko-2 ratings (Glickman, "Example of the Glicko-2 system") and the team
// model of a four-player match: each player meets the other army as one
// opponent. Pure functions; see RATING.md for the reasoning.
#include <array>
#include <cstdint>
#include <vector>

namespace Server {

struct Rating {
  double rating = 1500, deviation = 350, volatility = 0.06;
};

struct Game {
  Rating opponent;
  double score;  // 1 win, 0.5 draw, 0 loss
};

// Deviations never exceed a fresh player's, and never fall below this floor,
// so one player cannot become immovable.
inline constexpr double kMaxDeviation = 350;
inline constexpr double kMinDeviation = 30;

// One rating period. No games: only the deviation grows. Out-of-range input
// (non-finite numbers, scores outside 0..1) is brought into range first.
Rating Update(const Rating& player, const std::vector<Game>& games, double tau = 0.5);

// The other army as one opponent: mean rating, root-mean-square deviation,
// mean volatility.
Rating TeamOpponent(const Rating& a, const Rating& b);

// Seats in the wire order: 0 White-blue, 1 White-red, 2 Black-blue,
// 3 Black-red. whiteScore 1, 0.5 or 0.
std::array<Rating, 4> RateMatch(const std::array<Rating, 4>& seats, double whiteScore);
// A match in which players left (a computer played on for them): each leaver
// is rated as a loss against the other army whatever the result, and the
// others keep their ratings. Without leavers, RateMatch.
std::array<Rating, 4> RateMatchWithLeavers(const std::array<Rating, 4>& seats, double whiteScore,
                                           const std::array<bool, 4>& left);

// The rating shown to players: rounded, clamped to int32; a non-finite rating shows as 0.
int32_t Trophies(const Rating&);

}  // namespace Server
