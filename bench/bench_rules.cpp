// Rules core benchmarks: perft throughput, the verdict after a move, the
// rebuild of a long history, opening a 1 MB replay, the match value (play +
// take back, copy), and Stockfish's perft on the same machine for comparison
// (skipped when stockfish is not installed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reference_rules.h"
#include "rules/engine.h"
#include "rules/history.h"
#include "rules/partita.h"
#include "rules/utili.h"

namespace {

// Middlegame histories from the default formations (40, 40 and 60 moves).
const char* const kMiddlegames[] = {
    "5153 1725 7172 5655 6163 0604 5061 3635 6364 0403 6052 1615 1113 7674 5260 1514 2123 4756 "
    "3133 4645 6465 5647 4031 3534 4143 0706 3122 4746 3040 4647 0102 4544 2042 7473 2211 5724 "
    "4031 2745 1122 2457 ",
    "1112 6665 5153 1614 3133 2624 0102 4645 7172 2423 6162 4746 1031 4655 5354 5746 0010 2716 "
    "5061 0605 4142 1627 6152 4635 1011 7675 5234 3526 3052 1725 6263 0504 4030 2513 6364 5566 "
    "3041 6676 4151 6746 ",
    "3133 1705 4143 4645 3041 6664 0103 6755 6162 4746 7172 5574 4130 5654 1113 1615 3052 4647 "
    "2123 7675 5232 0517 7273 2625 3231 0605 6052 2524 1022 3726 7060 5746 3130 6463 6061 4737 "
    "0010 2635 4344 7767 1000 1725 5264 6777 2214 2716 5041 7466 2002 0727 0304 7757 1422 2517 "
    "4031 5755 2234 1725 6452 7574 ",
};

struct Position {
  Board board{};
  std::string history;
  int turn = 0;
  CheckState verdict = CheckState::None;
};

Position SetUp(std::string_view history) {
  Position p;
  p.history = history;
  p.turn = Utili::RiformareCasellaDaCronologia(p.board, "0123", "0123", history)->turno;
  p.verdict =
      Utili::CheckScaccoScaccoMattoStallo(p.board, (p.turn + 3) & 3, history, CheckState::None);
  return p;
}

uint64_t RunPerft(const Position& s, int depth) {
  rules::Pos p = rules::Pos::FromBoard(s.board);
  return rules::Perft(p, rules::Ctx::FromHistory(s.history), s.turn, s.verdict, depth);
}

void PerftBench(benchmark::State& state, const Position& s) {
  const int depth = static_cast<int>(state.range(0));
  uint64_t nodes = 0;
  for (auto _ : state) {
    const uint64_t n = RunPerft(s, depth);
    benchmark::DoNotOptimize(n);
    nodes += n;
  }
  state.counters["nodes"] = static_cast<double>(nodes / state.iterations());
  state.counters["nodes/s"] =
      benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_PerftStart(benchmark::State& state) { PerftBench(state, SetUp("")); }
BENCHMARK(BM_PerftStart)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_PerftMiddlegame(benchmark::State& state) {
  PerftBench(state, SetUp(kMiddlegames[state.range(1)]));
}
BENCHMARK(BM_PerftMiddlegame)
    ->Args({4, 0})
    ->Args({4, 1})
    ->Args({4, 2})
    ->Args({5, 0})
    ->Unit(benchmark::kMillisecond);

// Every position reached by one legal move from the middlegames, ready for the
// verdict the match computes after that move.
struct AfterMove {
  Board board;
  std::string history;
  int turn;
  CheckState before;
};

std::vector<AfterMove> PositionsAfterAMove() {
  std::vector<AfterMove> out;
  for (const char* h : kMiddlegames) {
    const Position s = SetUp(h);
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        if (!TurnMayMove(s.turn, s.board[x][y].squadra)) continue;
        const ListaMovimenti legal = Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(
            s.board, Utili::MovimentoPezzi(s.board, x, y, s.history, s.verdict), s.turn, x, y,
            s.history, s.verdict);
        for (const Vector2& d : legal) {
          AfterMove a{s.board, "", s.turn, s.verdict};
          a.history = Utili::SpostamentoPezziMovimento(a.board, s.turn, x, y, static_cast<int>(d.x),
                                                       static_cast<int>(d.y), s.history)
                          ->cronologia;
          out.push_back(std::move(a));
        }
      }
  }
  return out;
}

void BM_VerdictAfterMove(benchmark::State& state) {
  static const std::vector<AfterMove> positions = PositionsAfterAMove();
  std::size_t i = 0;
  for (auto _ : state) {
    const AfterMove& a = positions[i];
    benchmark::DoNotOptimize(
        Utili::CheckScaccoScaccoMattoStallo(a.board, a.turn, a.history, a.before));
    i = i + 1 == positions.size() ? 0 : i + 1;
  }
  state.counters["positions"] = static_cast<double>(positions.size());
}
BENCHMARK(BM_VerdictAfterMove)->Unit(benchmark::kMicrosecond);

// The median of single calls, each timed on its own.
void BM_VerdictAfterMoveMedian(benchmark::State& state) {
  static const std::vector<AfterMove> positions = PositionsAfterAMove();
  std::vector<double> micros;
  micros.reserve(positions.size() * 8);
  for (auto _ : state) {
    for (const AfterMove& a : positions) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(
          Utili::CheckScaccoScaccoMattoStallo(a.board, a.turn, a.history, a.before));
      const auto t1 = std::chrono::steady_clock::now();
      micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  std::nth_element(micros.begin(), micros.begin() + static_cast<long>(micros.size() / 2),
                   micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  std::nth_element(micros.begin(), micros.begin() + static_cast<long>(micros.size() * 99 / 100),
                   micros.end());
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_VerdictAfterMoveMedian)->Unit(benchmark::kMillisecond);

// The same verdicts by the step-by-step algorithm, for scale.
void BM_VerdictAfterMoveReference(benchmark::State& state) {
  static const std::vector<AfterMove> positions = PositionsAfterAMove();
  std::size_t i = 0;
  for (auto _ : state) {
    const AfterMove& a = positions[i];
    benchmark::DoNotOptimize(
        Reference::CheckScaccoScaccoMattoStallo(a.board, a.turn, a.history, a.before));
    i = i + 1 == positions.size() ? 0 : i + 1;
  }
}
BENCHMARK(BM_VerdictAfterMoveReference)->Unit(benchmark::kMicrosecond);

// A 400-entry history from seeded legal play (it ends early only if the game does).
std::string LongHistory(int entries) {
  std::mt19937 rng(7);
  Board b{};
  Utili::PosizioneIniziale(b, "0123", "0123");
  std::string h;
  int turn = 0;
  CheckState v = Utili::CheckScaccoScaccoMattoStallo(b, 3, h, CheckState::None);
  for (int i = 0; i < entries && v != CheckState::Stallo; ++i) {
    rules::Pos p = rules::Pos::FromBoard(b);
    rules::Move m[rules::kMaxMoves];
    const int n = rules::GenerateLegal(p, rules::Ctx::FromHistory(h), turn, v, m);
    if (n == 0) break;
    // Mostly quiet moves, so that the game lasts.
    int pick = static_cast<int>(rng() % static_cast<unsigned>(n));
    for (int t = 0; t < 8 && p.pc[m[pick].to] != 0; ++t)
      pick = static_cast<int>(rng() % static_cast<unsigned>(n));
    const int fx = rules::FileOf(m[pick].from), fy = rules::RankOf(m[pick].from);
    const int tx = rules::FileOf(m[pick].to), ty = rules::RankOf(m[pick].to);
    h = Utili::SpostamentoPezziMovimento(b, turn, fx, fy, tx, ty, h)->cronologia;
    v = Utili::CheckScaccoScaccoMattoStallo(b, turn, h, v);
    if (IsPawn(b[tx][ty].pezzo) && (ty == 0 || ty == 7)) {
      h = Utili::PromozionePedone(b, tx, ty, Pezzi::Regina, h);
      v = Utili::CheckScaccoScaccoMattoStallo(b, turn, h, v);
    }
    turn = (turn + 1) & 3;
  }
  return h;
}

void BM_Rebuild400(benchmark::State& state) {
  static const std::string h = LongHistory(400);
  Board b{};
  for (auto _ : state) {
    auto r = Utili::RiformareCasellaDaCronologia(b, "0123", "0123", h);
    benchmark::DoNotOptimize(r->turno);
  }
  state.counters["entries"] = static_cast<double>(History::EntryCount(h));
}
BENCHMARK(BM_Rebuild400)->Unit(benchmark::kMicrosecond);

// A legal history of about 1 MB (210,000 entries): every player moves its
// knight out and back, so the match never ends.
const std::string& MegabyteHistory() {
  static const std::string h = [] {
    static constexpr const char* kCycle[] = {"1022 ", "1725 ", "6052 ", "6755 ",
                                             "2210 ", "2517 ", "5260 ", "5567 "};
    std::string out;
    out.reserve(210000 * 5);
    for (int k = 0; k < 210000; ++k) out += kCycle[k % 8];
    return out;
  }();
  return h;
}

// Opening that replay as the viewer does: the whole history checked as legal
// moves, then the position shown built (argument 0: the start position, as
// the viewer opens; 1: after the last move, as its Last button shows).
void BM_OpenMegabyteReplay(benchmark::State& state) {
  MatchStart start;
  start.cronologiaMovimenti = MegabyteHistory();
  const bool atEnd = state.range(0) == 1;
  for (auto _ : state) {
    const HistoryCheck check = Partita::Check(start);
    if (!check.problem.empty()) {
      state.SkipWithError(check.problem.c_str());
      return;
    }
    MatchStart shown = start;
    if (!atEnd) shown.cronologiaMovimenti.clear();
    const Partita p = Partita::Build(shown);
    benchmark::DoNotOptimize(p.Turn());
    benchmark::DoNotOptimize(check.goodMoves);
  }
  state.counters["entries"] = static_cast<double>(History::EntryCount(MegabyteHistory()));
  state.counters["bytes"] = static_cast<double>(MegabyteHistory().size());
}
BENCHMARK(BM_OpenMegabyteReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Stockfish's "go perft N" from the standard start position, wall time of the
// command minus that of "go perft 1" (start-up and network loading).
struct StockfishRun {
  double seconds = 0;
  uint64_t nodes = 0;
  bool ok = false;
};

StockfishRun RunStockfish(const char* exe, int depth) {
  StockfishRun r;
  const std::string cmd = std::string("printf 'position startpos\\ngo perft ") +
                          std::to_string(depth) + "\\nquit\\n' | " + exe + " 2>/dev/null";
  const auto t0 = std::chrono::steady_clock::now();
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return r;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long n = 0;
    if (std::sscanf(line, "Nodes searched: %llu", &n) == 1) {
      r.nodes = n;
      r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      r.ok = true;
    }
  }
  pclose(f);
  return r;
}

const char* StockfishPath() {
  for (const char* p : {"/usr/games/stockfish", "/usr/bin/stockfish", "/usr/local/bin/stockfish"}) {
    if (FILE* f = std::fopen(p, "r")) {
      std::fclose(f);
      return p;
    }
  }
  return nullptr;
}

// ---- the match as a value ----

// The middlegames as matches, with their legal moves.
struct MatchAndMoves {
  Partita match;
  std::vector<std::pair<int, int>> moves;
};
std::vector<MatchAndMoves> Matches() {
  std::vector<MatchAndMoves> out;
  for (const char* h : kMiddlegames) {
    MatchStart start;
    start.cronologiaMovimenti = h;
    MatchAndMoves m{Partita::Build(start), {}};
    for (int s = 0; s < 64; ++s)
      for (uint8_t to : m.match.Destinations(s)) m.moves.emplace_back(s, to);
    out.push_back(std::move(m));
  }
  return out;
}

// Every legal move of three middlegames played and taken back on the match.
void BM_PartitaPlayTakeBack(benchmark::State& state) {
  std::vector<MatchAndMoves> all = Matches();
  int64_t moves = 0;
  for (auto _ : state) {
    for (MatchAndMoves& m : all)
      for (auto [from, to] : m.moves) {
        // A piece for a pawn reaching its last rank only: any other move with one is refused.
        const bool promotes =
            IsPawn(m.match.At(from).pezzo) && (rules::RankOf(to) == 0 || rules::RankOf(to) == 7);
        const Result<Played> r = m.match.Play(from, to, promotes ? Pezzi::Regina : Pezzi::None);
        benchmark::DoNotOptimize(r.Ok());
        const Status back = m.match.TakeBack();
        benchmark::DoNotOptimize(back.Ok());
        ++moves;
      }
  }
  state.SetItemsProcessed(moves);
}
BENCHMARK(BM_PartitaPlayTakeBack)->Unit(benchmark::kMicrosecond);

// The same moves made and unmade on the bare position, with no legality check
// and no verdict: what the match adds on top.
void BM_PositionMakeUnmake(benchmark::State& state) {
  std::vector<MatchAndMoves> all = Matches();
  int64_t moves = 0;
  for (auto _ : state) {
    for (MatchAndMoves& m : all) {
      rules::Pos p = m.match.Position();
      for (auto [from, to] : m.moves) {
        rules::Undo u;
        rules::Make(p, m.match.Turn(), from, to, u);
        benchmark::DoNotOptimize(p.pc[to]);
        rules::Unmake(p, u);
        ++moves;
      }
    }
  }
  state.SetItemsProcessed(moves);
}
BENCHMARK(BM_PositionMakeUnmake)->Unit(benchmark::kMicrosecond);

// Copying a 60-move match, as a computer player or a server copies one.
void BM_PartitaCopy(benchmark::State& state) {
  const std::vector<MatchAndMoves> all = Matches();
  for (auto _ : state) {
    Partita copy = all[2].match;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_PartitaCopy);

void BM_StockfishPerft6(benchmark::State& state) {
  const char* exe = StockfishPath();
  if (!exe) {
    state.SkipWithError("stockfish is not installed");
    return;
  }
  for (auto _ : state) {
    const StockfishRun base = RunStockfish(exe, 1);
    const StockfishRun run = RunStockfish(exe, 6);
    if (!base.ok || !run.ok) {
      state.SkipWithError("stockfish gave no perft result");
      return;
    }
    const double seconds = std::max(1e-6, run.seconds - base.seconds);
    state.SetIterationTime(seconds);
    state.counters["nodes"] = static_cast<double>(run.nodes);
    state.counters["nodes/s"] = static_cast<double>(run.nodes) / seconds;
  }
}
BENCHMARK(BM_StockfishPerft6)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
