/*
 * Turns match results into new Glicko-2 ratings. Update rates one player against a list of
 * opponents, working on a scaled copy of the numbers and converting back at the end. RateMatch
 * merges each army into one opponent and calls Update once per seat; RateMatchWithLeavers calls
 * RateMatch again with a forced loss for each leaver. No state is kept between calls, so the
 * result counts only once the caller stores it.
 */
#include "server/glicko2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Server {
namespace {

constexpr double kScale = 173.7178;  // Glicko-2's ratio between the two scales
constexpr double kEpsilon = 1e-6;
constexpr int kMaxIterations = 200;  // the Illinois step converges in a handful

double Finite(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// Finite runs before each clamp because std::clamp lets NaN through. The volatility floor keeps
// log(sigma * sigma) finite in NewVolatility.
Rating Sane(const Rating& r) {
  Rating s;
  s.rating = std::clamp(Finite(r.rating, 1500), -1e6, 1e6);
  s.deviation = std::clamp(Finite(r.deviation, kMaxDeviation), kMinDeviation, kMaxDeviation);
  s.volatility = std::clamp(Finite(r.volatility, 0.06), 1e-4, 1.0);
  return s;
}

// Weight of an opponent, falling as its rating gets less certain: 1 at phi 0, about 0.67 at
// deviation 350.
double G(double phi) {
  return 1 / std::sqrt(1 + 3 * phi * phi / (std::numbers::pi * std::numbers::pi));
}

double Expected(double mu, double muJ, double gJ) { return 1 / (1 + std::exp(-gJ * (mu - muJ))); }

// Step 5 of the paper: the new volatility by the Illinois variant of regula falsi.
double NewVolatility(double sigma, double phi, double v, double delta, double tau) {
  const double a = std::log(sigma * sigma);
  const double phi2 = phi * phi;
  // The root of f is the logarithm of the new variance, hence exp(A / 2) at the end.
  auto f = [&](double x) {
    const double ex = std::exp(x);
    const double d = phi2 + v + ex;
    return ex * (delta * delta - phi2 - v - ex) / (2 * d * d) - (x - a) / (tau * tau);
  };
  double A = a;
  double B;
  // A and B must enclose the root. Here B makes the first term of f zero; otherwise f(a) is
  // negative, and B steps down by tau until f is no longer negative.
  if (delta * delta > phi2 + v) {
    B = std::log(delta * delta - phi2 - v);
  } else {
    int k = 1;
    while (f(a - k * tau) < 0 && k < kMaxIterations) ++k;
    B = a - k * tau;
  }
  double fA = f(A), fB = f(B);
  for (int i = 0; i < kMaxIterations && std::fabs(B - A) > kEpsilon; ++i) {
    const double C = A + (A - B) * fA / (fB - fA);
    const double fC = f(C);
    if (fC * fB <= 0) {
      A = B;
      fA = fB;
    } else {
      // Halving the value at the end that stays put keeps that end from sticking and slowing
      // convergence.
      fA /= 2;
    }
    B = C;
    fB = fC;
  }
  const double result = std::exp(A / 2);
  return std::isfinite(result) ? result : sigma;
}

}  // namespace

Rating Update(const Rating& player, const std::vector<Game>& games, double tau) {
  const Rating p = Sane(player);
  if (!std::isfinite(tau) || tau <= 0) tau = 0.5;
  const double mu = (p.rating - 1500) / kScale;
  const double phi = p.deviation / kScale;
  const double sigma = p.volatility;
  if (games.empty()) {
    Rating out = p;
    // With volatility 0.06, a deviation of 50 grows to about 51.1.
    out.deviation = std::min(kMaxDeviation, std::sqrt(phi * phi + sigma * sigma) * kScale);
    return out;
  }
  double invV = 0, sum = 0;
  for (const Game& game : games) {
    const Rating o = Sane(game.opponent);
    const double muJ = (o.rating - 1500) / kScale;
    const double gJ = G(o.deviation / kScale);
    const double e = Expected(mu, muJ, gJ);
    const double s = std::clamp(Finite(game.score, 0.5), 0.0, 1.0);
    invV += gJ * gJ * e * (1 - e);
    sum += gJ * (s - e);
  }
  // Opponents are at most 1e6 points apart, so e*(1-e) can underflow only in
  // absurd cases; then the games say nothing and only the deviation grows.
  if (!(invV > 0)) return Update(p, {}, tau);
  const double v = 1 / invV;
  const double delta = v * sum;
  const double sigmaNew = NewVolatility(sigma, phi, v, delta, tau);
  const double phiStar = std::sqrt(phi * phi + sigmaNew * sigmaNew);
  // Precisions add up: the games' 1 / v joins that of the widened deviation, so more informative
  // games leave a smaller deviation.
  const double phiNew = 1 / std::sqrt(1 / (phiStar * phiStar) + 1 / v);
  const double muNew = mu + phiNew * phiNew * sum;
  Rating out;
  out.rating = muNew * kScale + 1500;
  out.deviation = std::clamp(phiNew * kScale, kMinDeviation, kMaxDeviation);
  out.volatility = sigmaNew;
  return Sane(out);
}

Rating TeamOpponent(const Rating& a, const Rating& b) {
  const Rating x = Sane(a), y = Sane(b);
  Rating t;
  t.rating = (x.rating + y.rating) / 2;
  t.deviation = std::sqrt((x.deviation * x.deviation + y.deviation * y.deviation) / 2);
  t.volatility = (x.volatility + y.volatility) / 2;
  return t;
}

std::array<Rating, 4> RateMatch(const std::array<Rating, 4>& seats, double whiteScore) {
  const double white = std::clamp(Finite(whiteScore, 0.5), 0.0, 1.0);
  // Seats 0 and 1 are White, 2 and 3 Black; everyone is rated against the
  // other army as it stood before the match.
  const Rating blackArmy = TeamOpponent(seats[2], seats[3]);
  const Rating whiteArmy = TeamOpponent(seats[0], seats[1]);
  std::array<Rating, 4> out;
  for (int i = 0; i < 4; ++i) {
    const bool isWhite = i < 2;
    out[i] = Update(seats[i], {Game{isWhite ? blackArmy : whiteArmy, isWhite ? white : 1 - white}});
  }
  return out;
}

int32_t Trophies(const Rating& r) {
  if (std::isnan(r.rating)) return 0;
  const double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // Clamped before the cast, since converting a double outside int32's range is undefined.
  return static_cast<int32_t>(std::clamp(std::round(r.rating), lo, hi));
}

std::array<Rating, 4> RateMatchWithLeavers(const std::array<Rating, 4>& seats, double whiteScore,
                                           const std::array<bool, 4>& left) {
  if (std::none_of(left.begin(), left.end(), [](bool l) { return l; }))
    return RateMatch(seats, whiteScore);
  std::array<Rating, 4> after = seats;
  // The score is White's, so 0.0 is a loss for seats 0 and 1 and 1.0 for seats 2 and 3. Each pass
  // reads seats, not after, so two leavers don't affect each other's result.
  for (size_t i = 0; i < 4; ++i)
    if (left[i]) after[i] = RateMatch(seats, i < 2 ? 0.0 : 1.0)[i];
  return after;
}

}  // namespace Server
