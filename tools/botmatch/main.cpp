// sarnivel-botmatch: games between two computer players, for measuring
// strength by hand. Both players of an army at one level, colours alternating,
// formations varied; prints each game as it ends and then the result with the
// Elo difference of the first player.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bot/selfplay.h"

namespace {

// Fail prints this after each error message. The defaults quoted here are not set in main, which
// leaves the fields of Bot::MatchConfig alone unless an option is given, so a change to them there
// has to be repeated in this text.
constexpr const char* kUsage =
    "usage: sarnivel-botmatch FIRST SECOND [--games N] [--movetime MS] [--nodes N] [--seed S]\n"
    "                         [--plies N] [--threads N] [--quiet]\n"
    "  FIRST, SECOND  a level 1..8 or 'random'; FIRST has White in the even games\n"
    "  defaults: 200 games, 100 ms a move, seed 1, 400 plies (then a draw), 1 thread\n";

// Returns the exit status, so that main can end with "return Fail(...)". Writing to stderr keeps
// errors out of a redirected list of results.
int Fail(const std::string& message) {
  std::fprintf(stderr, "sarnivel-botmatch: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Refuses a value with anything after the digits ("10x" leaves end on the x) or below min. Writes
// *out only on success.
bool ReadNumber(const char* text, long long min, long long* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (!end || *end || v < min) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("two players are required");
  const Result<Bot::Player> first = Bot::ParsePlayer(argv[1]), second = Bot::ParsePlayer(argv[2]);
  if (!first) return Fail(first.Reason());
  if (!second) return Fail(second.Reason());
  Bot::MatchConfig c;
  c.first = *first;
  c.second = *second;
  bool quiet = false;
  for (int i = 3; i < argc; ++i) {
    const std::string opt = argv[i];
    // Handled before the check for a value, since it takes none and may be the last argument.
    if (opt == "--quiet") {
      quiet = true;
      continue;
    }
    long long v = 0;
    if (i + 1 >= argc) return Fail(opt + " needs a value");
    const char* value = argv[++i];
    // Name and value are tested together, so a known option with a bad value, such as "--games 0",
    // falls through to the same error as an unknown one.
    if (opt == "--games" && ReadNumber(value, 1, &v))
      c.games = static_cast<int>(v);
    else if (opt == "--movetime" && ReadNumber(value, 0, &v))
      c.movetimeMs = v;
    else if (opt == "--nodes" && ReadNumber(value, 0, &v))
      c.nodes = static_cast<uint64_t>(v);
    else if (opt == "--seed" && ReadNumber(value, 0, &v))
      c.seed = static_cast<uint64_t>(v);
    else if (opt == "--plies" && ReadNumber(value, 1, &v))
      c.maxPlies = static_cast<int>(v);
    else if (opt == "--threads" && ReadNumber(value, 1, &v))
      c.threads = static_cast<int>(v);
    else
      return Fail("bad option or value: " + opt + " " + value);
  }
  // Each may be zero alone: "--movetime 0 --nodes 5000" passes.
  if (c.movetimeMs == 0 && c.nodes == 0) return Fail("a move time or a node budget is required");
  std::map<std::string, int> endings;
  long long plies = 0;
  c.onGame = [&](int game, bool firstWhite, const Bot::GameRecord& r) {
    ++endings[r.how];
    plies += r.plies;
    // The result is by colour: a Black win in a game where the first player had Black counts as
    // his. It is also false for a draw, so the draw is tested first below.
    const bool firstWon =
        r.result == (firstWhite ? Bot::GameResult::WhiteWins : Bot::GameResult::BlackWins);
    const char* result = r.result == Bot::GameResult::Draw ? "draw"
                         : firstWon                        ? "first wins"
                                                           : "second wins";
    if (!quiet)
      std::printf("game %d: first %s, %s by %s after %d plies\n", game + 1,
                  firstWhite ? "White" : "Black", result, r.how.c_str(), r.plies);
    std::fflush(stdout);
  };
  const Bot::MatchStats s = Bot::PlayMatch(c);
  std::string budget = std::to_string(c.movetimeMs) + " ms a move";
  if (c.nodes) budget += ", " + std::to_string(c.nodes) + " nodes";
  std::printf("%s vs %s, %d games, %s: +%d =%d -%d, score %.1f %%, Elo %s%+.0f +- %.0f\n",
              Bot::PlayerName(c.first).c_str(), Bot::PlayerName(c.second).c_str(), c.games,
              budget.c_str(), s.wins, s.draws, s.losses, s.score * 100, s.eloBound ? ">= " : "",
              s.elo, s.eloMargin);
  std::printf("endings:");
  for (const auto& [how, n] : endings) std::printf(" %s %d,", how.c_str(), n);
  // The division is in double so that the average is rounded: 5 plies in 3 games print as 2, not
  // 1.
  std::printf(" %.0f plies a game\n", static_cast<double>(plies) / c.games);
  return 0;
}
