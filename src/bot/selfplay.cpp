/*
 * Plays computer against computer and turns the tally into an Elo estimate. PlayMatch's workers
 * draw game numbers from one atomic counter, and the number and the match seed alone fix a game's
 * formations, colours and seed, whichever thread plays it. PlayGame runs each game on a Partita of
 * its own, so workers share only the counter, the tally and the callback. Score runs once all of
 * them have joined.
 */
#include "bot/selfplay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "bot/bot.h"
#include "rules/partita.h"

namespace Bot {

namespace {

// The SplitMix64 mixing step: neighbouring inputs give unrelated outputs and different inputs
// never collide, so plain counters can serve as seeds.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Finite only for a score strictly between 0 and 1, which callers ensure by clamping; 0.5 gives 0
// and 0.75 about +191.
double EloOf(double score) { return -400.0 * std::log10(1.0 / score - 1.0); }

}  // namespace

Result<Player> ParsePlayer(std::string_view text) {
  if (text == "random") return Player{0, true};
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '8') return Player{text[0] - '0', false};
  return Refuse("a player is a level 1 to 8 or 'random', not '" + std::string(text) + "'");
}

std::string PlayerName(const Player& p) {
  return p.random ? "random" : "level " + std::to_string(p.level);
}

// Sorting puts the digits in ascending order: index 5 picks 0, 5 and 2 and gives "025", index 15
// gives "0123".
std::string FormationText(int index) {
  std::string t;
  t += (index & 1) ? '0' : '6';
  t += (index & 2) ? '1' : '5';
  t += (index & 4) ? '2' : '4';
  if (index & 8) t += '3';
  std::sort(t.begin(), t.end());
  return t;
}

GameRecord PlayGame(const GameConfig& config) {
  Partita match(config.formazioneBianchi, config.formazioneNeri);
  GameRecord g;
  for (int ply = 0; ply < config.maxPlies; ++ply) {
    if (match.Over()) break;
    // Odd turns are Black's, so both players of an army use the same settings.
    const Player& who = (match.Turn() & 1) ? config.black : config.white;
    const uint64_t seed = Mix(config.seed * 1000003 + static_cast<uint64_t>(ply));
    Result<std::string> entry = Refuse("");
    if (who.random) {
      entry = RandomEntry(match, seed);
    } else {
      Limits limits;
      limits.level = who.level;
      limits.movetimeMs = config.movetimeMs;
      limits.nodes = config.nodes;
      limits.seed = seed;
      Result<Choice> c = Choose(match, limits);
      if (c)
        entry = c->entry;
      else
        entry = Refuse(c.Reason());
    }
    if (!entry) {
      g.how = "no move";
      break;
    }
    if (!match.PlayEntry(*entry)) {
      g.how = "refused entry " + *entry;
      break;
    }
    ++g.plies;
  }
  g.cronologia = match.Cronologia();
  // Read after the loop, so a mate on the very last allowed ply still counts as a win.
  switch (match.Verdict()) {
    case CheckState::ScaccoMattoBianco:
      g.result = GameResult::BlackWins;
      g.how = "checkmate";
      break;
    case CheckState::ScaccoMattoNero:
      g.result = GameResult::WhiteWins;
      g.how = "checkmate";
      break;
    case CheckState::Stallo:
      g.result = GameResult::Draw;
      g.how = rules::InsufficientMaterial(match.Position()) ? "material" : "stalemate";
      break;
    default:
      g.result = GameResult::Draw;
      // A reason set by an early break is kept; such a game is scored as a draw.
      if (g.how.empty()) g.how = "ply limit";
      break;
  }
  return g;
}

// With 6 wins, 2 draws and 2 losses the score is 0.7, the variance per game 0.16, the standard
// error 0.126 and the Elo about +147.
MatchStats Score(int wins, int draws, int losses) {
  MatchStats s;
  s.wins = wins;
  s.draws = draws;
  s.losses = losses;
  const int n = wins + draws + losses;
  if (n == 0) return s;
  s.score = (wins + 0.5 * draws) / n;
  const double var = (wins * std::pow(1 - s.score, 2) + draws * std::pow(0.5 - s.score, 2) +
                      losses * std::pow(s.score, 2)) /
                     n;
  double sd = std::sqrt(var / n);
  // A clean sweep has no spread; take half a game either way as its uncertainty.
  const double edge = 0.5 / n;
  double p = s.score;
  if (wins == n || losses == n) {
    s.eloBound = true;
    // Ten wins out of ten become 0.95, about +512 instead of infinity.
    p = std::clamp(p, edge, 1 - edge);
    sd = std::max(sd, edge);
  }
  s.elo = EloOf(p);
  // The tighter clamp keeps both ends off 0 and 1 while leaving the interval some width after a
  // sweep.
  const double lo = std::clamp(p - 1.96 * sd, edge / 2, 1 - edge / 2);
  const double hi = std::clamp(p + 1.96 * sd, edge / 2, 1 - edge / 2);
  s.eloMargin = (EloOf(hi) - EloOf(lo)) / 2;
  return s;
}

MatchStats PlayMatch(const MatchConfig& config) {
  std::atomic<int> next{0};
  std::mutex m;
  int wins = 0, draws = 0, losses = 0;
  auto worker = [&] {
    while (true) {
      const int game = next.fetch_add(1);
      if (game >= config.games) return;
      // Both colours play each formation pair; the pairs go round all 256.
      const int pair =
          static_cast<int>((Mix(config.seed) + static_cast<uint64_t>(game / 2) * 97) % 256);
      // Games 2k and 2k+1 share a pair with colours swapped. As 97 is odd, no pair returns before
      // 512 games.
      const bool firstWhite = game % 2 == 0;
      GameConfig g;
      g.formazioneBianchi = FormationText(pair % 16);
      g.formazioneNeri = FormationText(pair / 16);
      g.white = firstWhite ? config.first : config.second;
      g.black = firstWhite ? config.second : config.first;
      g.movetimeMs = config.movetimeMs;
      g.nodes = config.nodes;
      g.seed = Mix(config.seed ^ (static_cast<uint64_t>(game) << 20));
      g.maxPlies = config.maxPlies;
      const GameRecord r = PlayGame(g);
      // Held through the callback, so a slow one delays other finishing workers; calls come in
      // finishing order.
      std::lock_guard<std::mutex> lock(m);
      const bool firstWon =
          r.result == (firstWhite ? GameResult::WhiteWins : GameResult::BlackWins);
      if (r.result == GameResult::Draw)
        ++draws;
      else if (firstWon)
        ++wins;
      else
        ++losses;
      if (config.onGame) config.onGame(game, firstWhite, r);
    }
  };
  const int threads = std::max(1, std::min(config.threads, config.games));
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is a worker too.
  for (int i = 1; i < threads; ++i) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  return Score(wins, draws, losses);
}

}  // namespace Bot
