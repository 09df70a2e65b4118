#pragma once
// Games between computer players, for measuring strength: both players of an
// army at one level (or `random`, a uniformly random legal entry), colours
// alternating game by game, formations varied over the 16 x 16 pairs, and a
// ply limit after which a game counts as drawn (the rules know no repetition
// or fifty-move draw). The command line's `match` is a thin layer over this.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rules/result.h"

namespace Bot {

// A level 1..8, or random moves.
struct Player {
  int level = 8;
  bool random = false;
};
// "1".."8" or "random".
Result<Player> ParsePlayer(std::string_view text);
std::string PlayerName(const Player& p);

// Formation text number 0..15: each bit gives one choice of the blue player
// (rook a or h, knight b or g, bishop c or f, the queen or not).
std::string FormationText(int index);

enum class GameResult { WhiteWins, Draw, BlackWins };

struct GameConfig {
  std::string formazioneBianchi = "0123";
  std::string formazioneNeri = "0123";
  Player white, black;
  int64_t movetimeMs = 100;  // per move; 0 with a node budget alone
  uint64_t nodes = 0;        // per move; 0: none
  uint64_t seed = 1;
  int maxPlies = 400;
};

struct GameRecord {
  GameResult result = GameResult::Draw;
  std::string how;  // "checkmate", "stalemate", "material", "ply limit", "no move"
  std::string cronologia;
  int plies = 0;
};

GameRecord PlayGame(const GameConfig& config);

struct MatchConfig {
  Player first, second;
  int games = 200;
  int64_t movetimeMs = 100;
  uint64_t nodes = 0;
  uint64_t seed = 1;
  int maxPlies = 400;
  int threads = 1;  // games played at once
  // Called after each game, one call at a time, with the game's number and
  // whether `first` had White.
  std::function<void(int game, bool firstWhite, const GameRecord&)> onGame;
};

struct MatchStats {
  int wins = 0, draws = 0, losses = 0;  // of `first`
  double score = 0;                     // points per game of `first`, 0..1
  double elo = 0;                       // of `first` over `second`
  double eloMargin = 0;                 // half the 95 % interval
  bool eloBound = false;                // one side scored everything: elo is only a bound
};

// The Elo difference of a result with its 95 % margin.
MatchStats Score(int wins, int draws, int losses);
MatchStats PlayMatch(const MatchConfig& config);

}  // namespace Bot
