// Computer player benchmarks: search speed on a dozen middlegames, the time to
// finish depth 6, and Stockfish's single-thread search speed from the same run
// ("go depth 16" from the start position, its own nps; skipped when stockfish
// is not installed). Node budgets keep every search the same run to run.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bot/bot.h"
#include "bot/search.h"
#include "rules/partita.h"

namespace {

// Times the computer player on twelve fixed middlegames and on the start position, and runs
// Stockfish as a child process to put a figure beside them. Each game record is replayed once into
// a match with its root moves, and the benchmarks that use these games share that list read-only.
// A search is bounded either by a node budget or by a depth. The Stockfish figures come from the
// engine's own report, read over a pipe, so process start-up does not count.
struct Middlegame {
  const char* fw;
  const char* fb;
  // Five characters a ply, four digits and a space, the last ply included, so adjacent literals
  // join without running two plies together. The fourth game's 37 plies take 185 characters.
  const char* history;
};

// Three games of the rules benchmarks and nine of level-4 self-play.
const Middlegame kMiddlegames[] = {
    {"0123", "0123",
     "5153 1725 7172 5655 6163 0604 5061 3635 6364 0403 6052 1615 1113 7674 5260 1514 2123 4756 "
     "3133 4645 6465 5647 4031 3534 4143 0706 3122 4746 3040 4647 0102 4544 2042 7473 2211 5724 "
     "4031 2745 1122 2457 "},
    {"0123", "0123",
     "1112 6665 5153 1614 3133 2624 0102 4645 7172 2423 6162 4746 1031 4655 5354 5746 0010 2716 "
     "5061 0605 4142 1627 6152 4635 1011 7675 5234 3526 3052 1725 6263 0504 4030 2513 6364 5566 "
     "3041 6676 4151 6746 "},
    {"0123", "0123",
     "3133 1705 4143 4645 3041 6664 0103 6755 6162 4746 7172 5574 4130 5654 1113 1615 3052 4647 "
     "0010 2635 4344 7767 1000 1725 5264 6777 2214 2716 5041 7466 2002 0727 0304 7757 1422 2517 "
     "4031 5755 2234 1725 6452 7574 "},
    {"014", "0123",
     "0102 2624 3132 3634 6162 2736 1112 3433 5072 3704 3031 4645 0001 0431 2031 5735 7261 1725 "
     "2122 4544 5153 0737 6052 4746 0121 1614 5244 3544 5344 4645 2233 5655 2124 2533 3104 5544 "
     "6172 "},  // 37 plies, 23 pieces
    {"256", "256",
     "3133 6755 1031 1725 4142 6664 3052 3634 0102 7767 5032 7675 1113 2745 4041 5766 4140 6777 "
     "5241 0604 6072 6463 4030 2533 4233 6372 6162 4736 2011 3647 4152 3736 1304 4554 3254 3614 "
     "7040 4645 3112 1404 1122 5563 1204 4737 "},  // 44 plies, 25 pieces
    {"025", "0345",
     "4143 4645 3074 6665 6052 5766 7424 3634 4334 1615 2442 0605 5264 6746 4253 4767 0102 4534 "
     "1022 1736 0001 4654 3133 5747 4030 6675 2234 3644 2123 3734 5344 4744 2334 5433 5153 4434 "
     "7173 5654 7072 3404 0100 6757 7222 2716 2042 3325 3041 5766 6452 0757 6162 "},  // 51 plies,
                                                                                      // 23 pieces
    {"126", "1236",
     "3133 3635 4142 6755 2031 7767 6052 0605 1002 4645 3010 7675 2123 1725 4030 5563 3040 6777 "
     "5041 0717 7060 3534 7172 6355 6163 6664 4150 5713 3113 2513 1112 1707 0221 1325 5061 4757 "
     "4030 3423 "},  // 38 plies, 29 pieces
    {"012", "014",
     "2122 1725 4142 6775 3133 3635 7172 7554 3334 2517 6052 2624 1031 0605 5032 6665 3112 5655 "
     "5231 2736 1233 4644 3254 2433 4060 5766 5421 3322 1122 0504 3123 3614 2002 0705 2335 4757 "
     "0020 0535 2132 1432 0235 5767 3032 3735 2010 "},  // 45 plies, 22 pieces
    {"3456", "3456",
     "3132 4645 7172 3635 1113 0605 2042 1725 6052 3755 0102 1615 2122 6746 1031 2716 3003 5522 "
     "4233 1627 6163 2200 3300 7675 4030 4634 4143 1514 0321 3446 0203 0717 2101 4665 0033 3534 "
     "0121 4544 3311 2736 5041 5735 4334 2513 2112 4737 0314 1714 1222 3727 3143 1334 "},  // 52
                                                                                           // plies,
                                                                                           // 24
                                                                                           // pieces
    {"0345", "0235",
     "4142 6665 0103 5766 3041 3634 1022 1725 4152 2754 0304 2513 5041 3735 6163 1321 4050 0605 "
     "6354 2100 4132 6554 7173 6622 1122 6775 2011 0012 2223 3423 1122 1231 5040 3532 2231 4727 "
     "5262 5453 5152 "},  // 39 plies, 22 pieces
    {"1346", "146",
     "6162 1725 4143 4644 1112 2513 3133 3755 5153 5735 3344 5565 1022 1321 4031 6545 3021 3524 "
     "6052 6746 3130 7675 0102 0605 7172 2625 0010 3634 3041 1614 4130 5655 2241 2406 1011 4757 "
     "4133 5767 3040 4536 3325 0615 4334 4625 5014 6664 "},  // 46 plies, 25 pieces
    {"2356", "2356",
     "3132 4644 7172 5724 0102 3755 4142 1725 3233 6746 5153 2435 2122 4433 4233 7674 6052 4665 "
     "5032 0605 3041 5546 3265 5665 4146 4746 4050 4637 5051 7747 0001 1615 1112 3746 5142 1514 "
     "7040 4637 4251 0717 "},  // 40 plies, 26 pieces
};

// The moves belong to exactly this match's position, turn and verdict. Keep the pair together:
// SearchRoot hands both to the search as one root.
struct Root {
  Partita match;
  std::vector<Bot::Move> moves;
};

const std::vector<Root>& Roots() {
  // A local static is built on the first call and kept for the whole run, in the order of
  // kMiddlegames, so an index into one is an index into the other.
  static const std::vector<Root> roots = [] {
    std::vector<Root> out;
    for (const Middlegame& g : kMiddlegames) {
      MatchStart s;
      s.formazioneBianchi = g.fw;
      s.formazioneNeri = g.fb;
      s.cronologiaMovimenti = g.history;
      Partita m = Partita::Build(s);
      // The root moves must be taken while m still holds the match, because the push_back below
      // moves it away.
      std::vector<Bot::Move> moves =
          Bot::RootMoves(m.Position(), m.Context(), m.Turn(), m.Verdict());
      out.push_back({std::move(m), std::move(moves)});
    }
    return out;
  }();
  return roots;
}

Bot::SearchResult SearchRoot(const Root& r, const Bot::SearchParams& params) {
  return Bot::Search(r.match.Position(), r.match.Context(), r.match.Turn(), r.match.Verdict(),
                     r.moves, params);
}

// Nodes a second over all twelve, each searched to a fixed node count by the top level.
void BM_BotSearchMiddlegames(benchmark::State& state) {
  // With the registered argument of 300000, one pass asks for 12 x 300000 = 3.6 million nodes.
  const uint64_t budget = static_cast<uint64_t>(state.range(0));
  uint64_t nodes = 0;
  double seconds = 0;
  int depthSum = 0, searches = 0;
  for (auto _ : state) {
    for (const Root& r : Roots()) {
      Bot::SearchParams p;
      p.maxNodes = budget;
      // The clock runs around the search alone. Roots() may build its list inside the first pass,
      // and that work must stay out of nodes/s.
      const auto t0 = std::chrono::steady_clock::now();
      const Bot::SearchResult res = SearchRoot(r, p);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      benchmark::DoNotOptimize(res.best);
      nodes += res.nodes;
      depthSum += res.depth;
      ++searches;
    }
  }
  // Total nodes over total seconds, not a mean of the separate rates. Two searches of 300000 nodes
  // taking 0.1 s and 0.3 s give 600000 / 0.4 = 1.5 million, where the mean of their rates would be
  // 2 million.
  state.counters["nodes/s"] = static_cast<double>(nodes) / seconds;
  state.counters["depth"] = static_cast<double>(depthSum) / searches;
  state.counters["positions"] = static_cast<double>(Roots().size());
}
BENCHMARK(BM_BotSearchMiddlegames)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(2);

// One middlegame at a time, for the spread between positions.
void BM_BotSearchMiddlegame(benchmark::State& state) {
  // Fetched before the timed loop, so building the list is not charged to this position. The index
  // is not range-checked; the registration below has to keep it within the list.
  const Root& r = Roots()[static_cast<std::size_t>(state.range(0))];
  uint64_t nodes = 0;
  for (auto _ : state) {
    Bot::SearchParams p;
    p.maxNodes = 200000;
    const Bot::SearchResult res = SearchRoot(r, p);
    nodes += res.nodes;
    state.counters["depth"] = res.depth;
  }
  // kIsRate makes the library divide the node total by the time it measured for the loop, so no
  // clock is needed here.
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
// Both ends of DenseRange are included: 0 to 11 covers the twelve middlegames. Change it together
// with the table.
BENCHMARK(BM_BotSearchMiddlegame)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

// Wall time until the sixth iteration is done, the mean over the twelve.
void BM_BotTimeToDepth6(benchmark::State& state) {
  uint64_t nodes = 0;
  int searches = 0;
  double seconds = 0;
  for (auto _ : state) {
    for (const Root& r : Roots()) {
      Bot::SearchParams p;
      // Only the depth is set here, so the node count differs from one position to the next and is
      // reported as a result.
      p.maxDepth = 6;
      const auto t0 = std::chrono::steady_clock::now();
      const Bot::SearchResult res = SearchRoot(r, p);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      benchmark::DoNotOptimize(res.best);
      nodes += res.nodes;
      ++searches;
    }
  }
  // The library picks the number of passes, so the sums are divided by the searches made: three
  // passes would mean 36 searches.
  state.counters["ms/position"] = seconds * 1000.0 / searches;
  state.counters["nodes/position"] = static_cast<double>(nodes) / searches;
  state.counters["nodes/s"] = static_cast<double>(nodes) / seconds;
}
BENCHMARK(BM_BotTimeToDepth6)->Unit(benchmark::kMillisecond);

// The start position for a second, as Stockfish is measured below.
void BM_BotSearchStart(benchmark::State& state) {
  // A default-built match stands at the start position. It and its moves are prepared once,
  // outside the timing.
  const Partita m;
  const std::vector<Bot::Move> moves =
      Bot::RootMoves(m.Position(), m.Context(), m.Turn(), m.Verdict());
  uint64_t nodes = 0;
  double seconds = 0;
  for (auto _ : state) {
    Bot::SearchParams p;
    p.maxNodes = static_cast<uint64_t>(state.range(0));
    const auto t0 = std::chrono::steady_clock::now();
    const Bot::SearchResult res =
        Bot::Search(m.Position(), m.Context(), m.Turn(), m.Verdict(), moves, p);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    nodes += res.nodes;
    state.counters["depth"] = res.depth;
  }
  state.counters["nodes/s"] = static_cast<double>(nodes) / seconds;
}
BENCHMARK(BM_BotSearchStart)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// Returns the first path that exists and may be executed, or null when none does. The paths are
// string literals, so the pointer stays valid.
const char* StockfishPath() {
  for (const char* p : {"/usr/games/stockfish", "/usr/bin/stockfish", "/usr/local/bin/stockfish"})
    if (access(p, X_OK) == 0) return p;
  return nullptr;
}

// The defaults are the failure result: ok stays false until a line for the wanted depth has been
// read.
struct StockfishSearch {
  bool ok = false;
  double nps = 0, nodes = 0, ms = 0;
  int depth = 0;
};

// Talks UCI over two pipes: "quit" may only follow "bestmove", since
// Stockfish stops a running search when it reads it (or end of input).
StockfishSearch RunStockfishSearch(const char* exe, int depth) {
  StockfishSearch r;
  // In each pair, index 0 is the read end and index 1 the write end.
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) return r;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return r;
  }
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // The child drops the parent's ends. If it kept a write end of its own input, it would never
    // see end of input there.
    close(toChild[1]);
    close(fromChild[0]);
    execl(exe, exe, static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which must not run or be flushed twice.
    _exit(127);
  }
  close(toChild[0]);
  // The parent's copy of the write end has to go, or fgets below would wait forever after the
  // child has exited instead of reaching end of file.
  close(fromChild[1]);
  FILE* in = fdopen(fromChild[0], "r");
  FILE* out = fdopen(toChild[1], "w");
  std::fprintf(
      out, "uci\nsetoption name Threads value 1\nisready\nposition startpos\ngo depth %d\n", depth);
  // A stream on a pipe is fully buffered. Without the flush the commands would stay here while
  // both sides wait for each other.
  std::fflush(out);
  char line[4096];
  // The spaces on both sides make the match exact: for 16, neither " seldepth 16 " nor " depth 160
  // " fits.
  const std::string want = " depth " + std::to_string(depth) + " ";
  while (std::fgets(line, sizeof line, in)) {
    const std::string l = line;
    // Info lines without a speed are passed over. Several lines can match, and each overwrites r,
    // so the last one counts.
    if (l.rfind("info", 0) == 0 && l.find(want) != std::string::npos &&
        l.find(" nps ") != std::string::npos) {
      double nodes = 0, nps = 0, ms = 0;
      // The offsets 7, 5 and 6 are the lengths of the labels with their spaces, and atof stops at
      // the next space: " nodes 900000 nps" gives 900000.
      if (const char* p = std::strstr(line, " nodes ")) nodes = std::atof(p + 7);
      if (const char* p = std::strstr(line, " nps ")) nps = std::atof(p + 5);
      if (const char* p = std::strstr(line, " time ")) ms = std::atof(p + 6);
      // Values go in the order of the struct's fields, where nps comes before nodes, unlike the
      // locals above.
      r = {true, nps, nodes, ms, depth};
    }
    if (l.rfind("bestmove", 0) == 0) break;
  }
  std::fprintf(out, "quit\n");
  std::fclose(out);
  std::fclose(in);
  int status = 0;
  // Collects the exited child so that it does not remain a zombie. It comes after "quit" and the
  // closed pipes, since waiting on a child that was never told to stop would block.
  waitpid(pid, &status, 0);
  return r;
}

void BM_StockfishSearchDepth16(benchmark::State& state) {
  const char* exe = StockfishPath();
  if (!exe) {
    state.SkipWithError("stockfish is not installed");
    return;
  }
  for (auto _ : state) {
    const StockfishSearch s = RunStockfishSearch(exe, 16);
    if (!s.ok) {
      state.SkipWithError("stockfish gave no depth 16 line");
      return;
    }
    // The engine reports milliseconds and the library expects seconds: 850 becomes 0.85. This
    // value is used because the registration asks for manual time.
    state.SetIterationTime(s.ms / 1000.0);
    state.counters["nodes/s"] = s.nps;
    state.counters["nodes"] = s.nodes;
  }
}
BENCHMARK(BM_StockfishSearchDepth16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
