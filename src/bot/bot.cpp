/*
 * Picks a move for the player to move in a match, either at random from a seed or by searching.
 * Both ways first ask NoMoveReason whether the match still takes moves, then get the legal ones
 * from RootMoves. Choose turns the limits, the level and the match clock into search parameters
 * and converts the result back to history entries. The overload taking a Request rebuilds the
 * match from its history first. Failures come back as a refusal with a readable reason.
 */
#include "bot/bot.h"

#include <algorithm>
#include <chrono>

#include "bot/move.h"
#include "bot/search.h"
#include "bot/timeman.h"
#include "rules/history.h"

namespace Bot {

namespace {

// Why the player to move cannot move now, or empty.
std::string NoMoveReason(const Partita& match) {
  // Asked first, because until the piece is chosen the last move is incomplete, whatever the
  // ending or verdict says.
  if (match.PromotionPending()) return "a promotion is waiting for its piece";
  switch (match.HowEnded()) {
    case Ending::FlagFall:
      return "the match is over: time ran out";
    case Ending::Left:
      return "the match was left";
    case Ending::Resigned:
      return "the match is over: an army resigned";
    case Ending::DrawAgreed:
      return "the match is over: a draw was agreed";
    case Ending::MoveCap:
      return "the match is over: the move limit was reached";
    case Ending::Abandoned:
      return "the match is over: an army abandoned it";
    case Ending::None:
      break;
  }
  // Only these three verdicts end the match; any other falls through to the empty reason.
  switch (match.Verdict()) {
    case CheckState::Stallo:
      return "the match is over: stalemate";
    case CheckState::ScaccoMattoBianco:
    case CheckState::ScaccoMattoNero:
      return "the match is over: checkmate";
    default:
      break;
  }
  return {};
}

// The tightest limit given decides, kept between 4,096 and 2,097,152 entries. A hard limit of 100
// ms gives 400,000; adding a limit of 1,000 nodes gives 2,000, which is raised to 4,096.
std::size_t TableEntriesFor(uint64_t nodes, int64_t hardMs) {
  // About one entry per node searched; a few million nodes a second.
  uint64_t expected = 1ULL << 21;
  if (hardMs > 0) expected = std::min<uint64_t>(expected, static_cast<uint64_t>(hardMs) * 4000);
  if (nodes > 0) expected = std::min<uint64_t>(expected, nodes * 2);
  return static_cast<std::size_t>(std::max<uint64_t>(expected, 1ULL << 12));
}

}  // namespace

std::vector<std::string> LegalEntries(const Partita& match) {
  std::vector<std::string> out;
  // An empty list can thus mean a match that takes no moves or a player without one; RandomEntry
  // asks for the reason itself to tell them apart.
  if (!NoMoveReason(match).empty()) return out;
  for (Move m : RootMoves(match.Position(), match.Context(), match.Turn(), match.Verdict()))
    out.push_back(EntryOf(m));
  return out;
}

Result<std::string> RandomEntry(const Partita& match, uint64_t seed) {
  if (std::string why = NoMoveReason(match); !why.empty()) return Refuse(why);
  const std::vector<std::string> entries = LegalEntries(match);
  if (entries.empty()) return Refuse("the player to move has no legal move");
  // SplitMix64; the bias of the remainder is far below one in a billion.
  uint64_t z = seed + 0x9E3779B97F4A7C15ULL;
  // The constant added above matters for seed 0: without it, z would stay 0 through all of these
  // steps.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  const auto pick = static_cast<std::size_t>(z % entries.size());
  return entries[pick];
}

Result<Choice> Choose(const Partita& match, const Limits& limits) {
  // Read before anything else, so the time spent listing moves counts against the search's budget.
  const auto start = limits.clock ? limits.clock() : std::chrono::steady_clock::now();
  if (limits.level < kMinLevel || limits.level > kMaxLevel)
    return Refuse("the level must be 1 to 8, not " + std::to_string(limits.level));
  if (std::string why = NoMoveReason(match); !why.empty()) return Refuse(why);
  if (limits.cancel && limits.cancel->load()) return Refuse("the search was cancelled");
  const std::vector<Move> moves =
      RootMoves(match.Position(), match.Context(), match.Turn(), match.Verdict());
  if (moves.empty()) return Refuse("the player to move has no legal move");

  Choice choice;
  // A forced move is returned without a search, so the score, depth and node count keep their
  // initial values.
  if (moves.size() == 1) {
    choice.entry = EntryOf(moves[0]);
    choice.pv = {choice.entry};
    return choice;
  }

  const bool clock = match.WithTime();
  const int64_t clockMs = clock ? match.Clock(ArmyOfTurn(match.Turn())) : -1;
  int64_t movetime = limits.movetimeMs;
  // The default applies only when no move time, node limit or match clock is given; otherwise a
  // search limited by nodes alone would also be cut off by time.
  if (movetime <= 0 && limits.nodes == 0 && !clock) movetime = kDefaultMovetimeMs;
  TimeBudget budget = PlanTime(movetime, clockMs, clock ? match.Increment() : 0, limits.overheadMs);

  const LevelParams level = LevelOf(limits.level);
  SearchParams params;
  params.start = start;
  params.softMs = budget.softMs;
  params.hardMs = budget.hardMs;
  params.maxNodes = limits.nodes;
  params.maxDepth = level.maxDepth;
  params.noise = level.noise;
  params.seed = limits.seed;
  params.tableEntries = TableEntriesFor(limits.nodes, budget.hardMs);
  params.cancel = limits.cancel;
  params.clock = limits.clock;

  const SearchResult r =
      Search(match.Position(), match.Context(), match.Turn(), match.Verdict(), moves, params);
  // A cancelled search is refused outright, even if it had already found a best move.
  if (r.cancelled) return Refuse("the search was cancelled");
  choice.entry = EntryOf(r.best);
  choice.score = r.score;
  choice.depth = r.depth;
  choice.nodes = r.nodes;
  choice.micros = r.micros;
  for (Move m : r.pv) choice.pv.push_back(EntryOf(m));
  return choice;
}

Result<Choice> Choose(const Request& request) {
  // The history's form is checked even when the request says to trust it; trusting only skips the
  // check made while replaying.
  if (Status valid = History::Validate(request.cronologia); !valid)
    return Refuse("malformed history: " + valid.Reason());
  MatchStart start;
  start.formazioneBianchi = request.formazioneBianchi;
  start.formazioneNeri = request.formazioneNeri;
  start.cronologiaMovimenti = request.cronologia;
  start.withTime = request.withTime;
  start.white = request.whiteMs;
  start.black = request.blackMs;
  start.increment = request.incrementMs;
  if (request.trustHistory) return Choose(Partita::Build(start), request.limits);
  Partita played;
  const HistoryCheck check = Partita::Check(start, &played);
  if (!check.problem.empty()) return Refuse(check.problem);
  // Replaying added the increments; the clocks are as the request gives them.
  played.SetClock(Army::White, request.whiteMs);
  played.SetClock(Army::Black, request.blackMs);
  return Choose(played, request.limits);
}

}  // namespace Bot
