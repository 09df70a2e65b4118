// Glicko-2 updates and the team model of a four-seat match.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "server/glicko2.h"

namespace {
using Server::Game;
using Server::Rating;

// The three expected values have a tolerance each, since the printed example is rounded while
// values that must not move are held to almost exact equality.
struct UpdateCase {
  const char* name;
  Rating player;
  std::vector<Game> games;
  Rating expected;
  double ratingTol, deviationTol, volatilityTol;
};

TEST(StoreGlicko2, UpdateTable) {
  // With no games the deviation grows by the volatility alone: 0.06 * 173.7178 = 10.42 on the
  // rating scale, so 200 becomes sqrt(40000 + 108.64), about 200.27. The factor 173.7178 converts
  // between Glicko-2's inner scale and ratings.
  const double rdNoGames = std::sqrt(200.0 * 200 + std::pow(0.06 * 173.7178, 2));
  // The capped row starts at 349.9, which would grow to about 350.06 by the same formula; 350 is
  // the upper limit.
  const std::vector<UpdateCase> cases = {
      // Glickman's worked example.
      {"paper example",
       {1500, 200, 0.06},
       {{{1400, 30, 0.06}, 1}, {{1550, 100, 0.06}, 0}, {{1700, 300, 0.06}, 0}},
       {1464.06, 151.52, 0.05999},
       0.01,
       0.01,
       1e-5},
      {"no games: only the deviation grows",
       {1500, 200, 0.06},
       {},
       {1500, rdNoGames, 0.06},
       1e-9,
       1e-6,
       1e-12},
      {"no games: a fresh deviation stays capped",
       {1620, 349.9, 0.06},
       {},
       {1620, 350, 0.06},
       1e-9,
       1e-9,
       1e-12},
      {"draw between equals moves no rating",
       {1500, 200, 0.06},
       {{{1500, 200, 0.06}, 0.5}},
       {1500, 180.078, 0.06},
       1e-9,
       0.01,
       1e-4},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Rating r = Server::Update(c.player, c.games);
    EXPECT_NEAR(r.rating, c.expected.rating, c.ratingTol);
    EXPECT_NEAR(r.deviation, c.expected.deviation, c.deviationTol);
    EXPECT_NEAR(r.volatility, c.expected.volatility, c.volatilityTol);
  }
}

// The opponents are a weaker one, an equal but uncertain one and a much stronger one, so the signs
// must hold even where the result was expected and the change is small.
TEST(StoreGlicko2, WinsRaiseAndLossesLowerAndBothShrinkTheDeviation) {
  const Rating p{1500, 120, 0.06};
  for (const Rating& opp :
       {Rating{1200, 80, 0.06}, Rating{1500, 350, 0.06}, Rating{1900, 50, 0.06}}) {
    const Rating win = Server::Update(p, {{opp, 1}});
    const Rating loss = Server::Update(p, {{opp, 0}});
    EXPECT_GT(win.rating, p.rating);
    EXPECT_LT(loss.rating, p.rating);
    EXPECT_LT(win.deviation, p.deviation);
    EXPECT_LT(loss.deviation, p.deviation);
  }
}

// Four players, four scores and four values of tau make 64 calls, each with a second opponent that
// is itself not finite. The results must stay finite because a NaN kept as a rating would spread
// to later updates.
TEST(StoreGlicko2, OutOfRangeInputGivesFiniteRatings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Rating> players = {
      {nan, nan, nan}, {inf, -5, 0}, {-inf, 1e9, 50}, {1500, 0, -1}};
  for (const Rating& p : players) {
    for (double score : {nan, -3.0, 7.0, 1.0}) {
      for (double tau : {0.5, 0.0, -1.0, nan}) {
        const Rating r = Server::Update(p, {{p, score}, {{inf, nan, inf}, 1}}, tau);
        EXPECT_TRUE(std::isfinite(r.rating) && std::isfinite(r.deviation) &&
                    std::isfinite(r.volatility));
        EXPECT_GE(r.deviation, Server::kMinDeviation);
        EXPECT_LE(r.deviation, Server::kMaxDeviation);
        EXPECT_GT(r.volatility, 0);
      }
    }
  }
}

TEST(StoreGlicko2, TeamOpponentAveragesRatingAndVolatility) {
  const Rating t = Server::TeamOpponent({1400, 100, 0.05}, {1600, 200, 0.07});
  EXPECT_DOUBLE_EQ(t.rating, 1500);
  // Deviations combine as a root mean square, not a plain mean: sqrt((100 * 100 + 200 * 200) / 2)
  // = sqrt(25000), about 158.1, where the mean would be 150.
  EXPECT_NEAR(t.deviation, std::sqrt(25000.0), 1e-9);
  EXPECT_DOUBLE_EQ(t.volatility, 0.06);
  // Two fresh players are as uncertain as one.
  EXPECT_DOUBLE_EQ(Server::TeamOpponent({}, {}).deviation, 350);
}

TEST(StoreGlicko2, EqualArmiesWinnersGainWhatLosersLose) {
  for (const Rating& r : {Rating{}, Rating{1720, 80, 0.059}}) {
    for (double white : {1.0, 0.0}) {
      const auto out = Server::RateMatch({r, r, r, r}, white);
      const double whiteGain = out[0].rating - r.rating;
      EXPECT_EQ(whiteGain > 0, white == 1.0);
      EXPECT_DOUBLE_EQ(out[1].rating, out[0].rating);
      EXPECT_DOUBLE_EQ(out[3].rating, out[2].rating);
      // Holds because the four seats start equal in rating and deviation; with unequal deviations
      // the gains and losses need not cancel.
      EXPECT_NEAR(out[2].rating - r.rating, -whiteGain, 1e-9);
      EXPECT_NEAR(out[0].deviation, out[2].deviation, 1e-9);
    }
    const auto draw = Server::RateMatch({r, r, r, r}, 0.5);
    for (const Rating& d : draw) EXPECT_NEAR(d.rating, r.rating, 1e-9);
  }
}

TEST(StoreGlicko2, AnUpsetCostsTheStrongArmyMoreThanAWinEarnsIt) {
  // Seats 0 and 1 are White.
  const std::array<Rating, 4> seats = {Rating{1900, 60, 0.06}, Rating{1850, 70, 0.06},
                                       Rating{1400, 60, 0.06}, Rating{1450, 70, 0.06}};
  const auto expected = Server::RateMatch(seats, 1);
  const auto upset = Server::RateMatch(seats, 0);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const double gainExpected = expected[i].rating - seats[i].rating;
    const double gainUpset = upset[i].rating - seats[i].rating;
    if (i < 2) {
      EXPECT_GT(gainExpected, 0);
      EXPECT_LT(gainUpset, 0);
      // White averages 1875 against 1425, so its win is largely expected and earns little, while a
      // loss contradicts the forecast. The factor 5 is a lower bound, not the exact ratio.
      EXPECT_GT(-gainUpset, 5 * gainExpected);
    } else {
      EXPECT_LT(gainExpected, 0);
      EXPECT_GT(gainUpset, 0);
      EXPECT_GT(gainUpset, 5 * -gainExpected);
    }
  }
}

TEST(StoreGlicko2, TrophiesRoundAndClamp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Halves round away from zero (1500.5 to 1501, -12.5 to -13). Values past the range of int32_t
  // must be clamped before conversion, since converting them directly is undefined in C++, and
  // NaN, which has no nearest limit, has to give 0.
  const struct {
    double rating;
    int32_t trophies;
  } cases[] = {{1464.06, 1464},
               {1500.5, 1501},
               {-12.5, -13},
               {1e12, std::numeric_limits<int32_t>::max()},
               {-1e12, std::numeric_limits<int32_t>::min()},
               {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
               {nan, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(Server::Trophies({c.rating, 350, 0.06}), c.trophies) << c.rating;
}

}  // namespace
