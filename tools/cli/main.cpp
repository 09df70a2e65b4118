// sarnivel-cli: the rules on the command line. Every command checks two
// formation texts and a move history as the replay viewer does, builds the
// match from them as a match start does, and answers one question about it.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/bot.h"
#include "bot/selfplay.h"
#include "rules/codes.h"
#include "rules/engine.h"
#include "rules/history.h"
#include "rules/notation.h"
#include "rules/partita.h"

namespace {

// Exit status for input that was refused, returned through Fail. It stays apart from the 1 that
// main returns for an exception, so a script can tell a bad argument from a run that broke.
constexpr int kUsageError = 2;

// Printed under the option list by --help. The defaults and ranges quoted here are plain text, so
// a change to BestmoveArgs, MatchArgs or an option's range check has to be repeated in it by hand.
constexpr const char* kFooter = R"(Usage:
  sarnivel-cli moves   [--raw] FW FB HIST
  sarnivel-cli perft   [--raw] FW FB HIST DEPTH
  sarnivel-cli verdict [--raw] FW FB HIST
  sarnivel-cli rebuild [--raw] FW FB HIST
  sarnivel-cli notation FW FB HIST
  sarnivel-cli bestmove [--raw] FW FB HIST [--level N] [--movetime MS] [--nodes N] [--seed S]
  sarnivel-cli match --white LEVEL --black LEVEL --games N [--movetime MS] [--nodes N]
                     [--seed S] [--plies N] [--threads N] [--verbose]

Arguments:
  FW, FB   formation texts of White and Black: the digits of the blue player's
           slots in ascending order (0 rook a, 1 knight b, 2 bishop c, 3 queen,
           4 bishop f, 5 knight g, 6 rook h), never both of a pair 0/6, 1/5,
           2/4; e.g. 0123 (the default), 1236, 456; may be empty ("").
  HIST     move history, one argument: five characters per move, origin x y,
           destination x y (digits 0..7) and a promotion letter (R, T, A, C or a
           space). Quote it, it contains spaces. "" is the start position.
           Every entry must be a legal move of the player on turn, as the
           replay viewer requires; a pawn's move to its last rank may keep the
           space (the promotion was left open).
  --raw    execute HIST as written without asking whether its moves are legal
           (the formations are still checked).

The turn to move is the number of moves modulo 4 (0 White-blue, 1 Black-blue,
2 White-red, 3 Black-red); the verdict is computed for the turn before it with
no earlier verdict, as a match start does.

Commands:
  moves    every legal move of the player to move, one per line, five characters:
           squares scanned x 0..7 and within it y 0..7, each piece's destinations
           in generation order; a pawn reaching its last rank is printed four
           times, with R, T, A and C in place of the space. The list is the
           same whatever the verdict, Stallo included.
  perft    the number of leaf nodes at DEPTH: every move printed by 'moves' is
           played as the match plays it (move, verdict, for a promotion the choice
           and the verdict again); a node whose verdict is Stallo has no children;
           depth 0 is 1.
  verdict  the verdict name (None, Stallo, ScaccoNero, ScaccoMattoNero,
           ScaccoBianco, ScaccoMattoBianco).
  rebuild  the board as 8 lines from rank 7 down to rank 0, each holding 8 piece
           names (x 0..7) separated by spaces, '.' for an empty square; then
           'turn N'; then 'captured' followed by the captured piece names in
           order of capture, on the same line.
  notation every move of HIST in algebraic notation, one per line, in order:
           K, Q, R, B, N for the pieces (none for a pawn), x for a capture
           (after the pawn's file), O-O and O-O-O, =Q, =R, =B, =N for a
           promotion (none when it was left open), + when the next army's king
           is in check and # when it is mated. A piece's origin (file, else
           rank, else both) is added only when another piece of the same kind
           that the same player may move reaches the same square; the
           partner's pieces never count. Files a-h are x 0..7, ranks 1-8 are
           y 0..7.
  bestmove the computer player's choice for the player to move: one line, one
           of the entries 'moves' prints. --level 1..8 (default 8, the
           strongest), --movetime MS (default 1000 unless --nodes is given),
           --nodes N a node budget, --seed S the noise of the lower levels;
           with --nodes alone the answer depends only on its arguments. A
           position whose player to move has no legal move, or whose verdict
           is Stallo, prints one line on stderr and exits with status 2.
  match    N games between two computer players from varied formations, both
           players of an army at one LEVEL (1..8, or 'random': a uniformly
           random legal move), colours alternating game by game (White's
           LEVEL has White in the odd games); prints the wins, draws and losses
           of --white and the Elo difference with its 95 % margin. Defaults:
           100 ms a move, seed 1, 400 plies (then a draw), 1 thread.

A formation text that is not as above, a malformed history, an entry that is
not a legal move (named with its number from 1), a bad depth or a wrong number
of arguments prints one line on stderr and exits with status 2.

Example:
  sarnivel-cli perft 0123 0123 "" 2      prints 324)";

// A text fit for one line of stderr: control bytes and others shown as \xNN.
std::string Shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    // Plain char may be signed, and then a byte such as 0xe9 would be negative: it would fail the
    // range test the wrong way round and give a negative index into kHex.
    const unsigned char c = static_cast<unsigned char>(ch);
    // Printable ASCII goes through as it is, the backslash included, so the result is for reading
    // and cannot be turned back. A newline (0x0a) comes out as \x0a, and a two-byte UTF-8
    // character as two such groups.
    if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The match as a start screen builds it. Unless `raw`, refused at the first
// entry that is not a legal move, as the replay viewer refuses it; `rawHint`
// for commands that offer --raw.
Result<Partita> Rebuild(const std::string& fw, const std::string& fb, const std::string& hist,
                        bool raw, bool rawHint = true) {
  // White's text is tested before Black's, so when both are bad only White's is reported. The
  // pairs hold pointers to the arguments, which spares a copy of each string.
  for (const auto& [army, text] : {std::pair{"White", &fw}, std::pair{"Black", &fb}})
    if (std::string problem = History::FormationProblem(*text); !problem.empty())
      return Refusal{
          std::string(army) + "'s formation '" + Shown(*text) + "' " + problem +
          " (the blue player's slots in ascending order, e.g. 0123, 1236, 456; see --help)"};
  // The format has to hold before the moves are looked at: the refusal below cuts the history into
  // entries by position, five characters each.
  if (Status valid = History::Validate(hist); !valid)
    return Refusal{"malformed history: " + valid.Reason()};
  MatchStart start;
  start.formazioneBianchi = fw;
  start.formazioneNeri = fb;
  start.cronologiaMovimenti = hist;
  // With raw set the legality check is skipped as a whole, and the history goes straight to
  // Partita::Build once the formations and the format have passed.
  if (!raw) {
    Partita played;
    const HistoryCheck check = Partita::Check(start, &played);
    if (!check.problem.empty()) {
      // goodMoves counts the entries before the refused one, so it is also that entry's index from
      // 0. With goodMoves 2 the entry is characters 10 to 14 of the history, and the message calls
      // it move 3.
      const std::string entry = hist.substr(static_cast<std::size_t>(check.goodMoves) * 5, 5);
      // Played again on the match the check stopped at, for the reason alone.
      const Result<Played> again = played.PlayEntry(entry);
      // If the entry plays after all when tried alone, there is no reason to read from the result,
      // and the problem the check reported is used instead.
      std::string reason = again ? check.problem : again.Reason();
      // This compares with the exact wording of the reason. If that wording changes where it is
      // produced, nothing fails here, but the user gets the bare reason in place of the piece and
      // its two squares.
      if (reason == "not a legal move") {
        // The piece is looked up in the match as it stood before the refused entry, so the origin
        // is the square the user wrote. For the entry "4145 " the reason ends in "on 41 cannot go
        // to 45".
        const Pezzi piece = played.At(History::ParseEntry(entry, 0).From()).pezzo;
        reason = std::string(PezziName(piece)) + " on " + entry.substr(0, 2) + " cannot go to " +
                 entry.substr(2, 2);
      }
      return Refusal{"move " + std::to_string(check.goodMoves + 1) + " (" + Shown(entry) +
                     ") is not a legal move: " + reason +
                     (rawHint ? " (--raw executes it anyway)" : "")};
    }
  }
  // Checked and raw histories end in the same call, so a command sees a match built the same way
  // with or without --raw.
  return Partita::Build(start);
}

// Writes the whole list in one go from a string. With no legal move the string is empty and
// nothing is printed, not even a blank line.
void PrintMoves(const Partita& m) {
  // The list stands whatever the verdict, so it comes from the position itself.
  rules::Pos p = m.Position();
  // GenerateLegal gets no length for this array, so it has to be kMaxMoves long.
  rules::Move list[rules::kMaxMoves];
  const int n = rules::GenerateLegal(p, m.Context(), m.Turn(), m.Verdict(), list);
  std::string out;
  for (int i = 0; i < n; ++i) {
    const int from = list[i].from, to = list[i].to;
    std::string entry = History::EntryText(from, to);
    // Odd turns (1 and 3) are Black's, whose pawns promote on rank 0; even turns are White's, on
    // rank 7. The piece is read from its origin square because the move has not been made on p.
    const bool promotes =
        rules::KindOf(p.pc[from]) == rules::kPawn && rules::RankOf(to) == ((m.Turn() & 1) ? 0 : 7);
    // A promotion goes round four times and any other move once, with the space. A white pawn
    // going from 46 to 47 gives 4647R, 4647T, 4647A and 4647C; the letter takes index 4, the last
    // of the entry's five characters.
    for (char letter : promotes ? std::string_view("RTAC") : std::string_view(" ")) {
      entry[4] = letter;
      out += entry;
      out += '\n';
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void PrintBoard(const Board& b, int turn, const ListaCaselle& captured) {
  std::string out;
  // Ranks run downwards so that White's side is at the bottom, as on a printed board. The board
  // itself is indexed by file first, then rank.
  for (int y = 7; y >= 0; --y) {
    for (int x = 0; x < 8; ++x) {
      // The space goes before each name but the first, so no line ends in a blank.
      if (x) out += ' ';
      const Pezzi p = b[x][y].pezzo;
      out += p == Pezzi::None ? std::string_view(".") : PezziName(p);
    }
    out += '\n';
  }
  // The word captured is written even when the list is empty, so the output always has ten lines.
  out += "turn " + std::to_string(turn) + "\ncaptured";
  for (const Casella& c : captured) {
    out += ' ';
    out += PezziName(c.pezzo);
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

// Returns the status as well as printing, so a caller can refuse and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "sarnivel-cli: %s\n", message.c_str());
  return kUsageError;
}

// Holds what the bestmove options write into; a field whose option is not given keeps the value
// set here.
struct BestmoveArgs {
  int level = Bot::kMaxLevel;
  int64_t movetimeMs = -1;  // -1: the default, unless a node budget is given
  uint64_t nodes = 0;
  uint64_t seed = 0;
};

int Bestmove(const Partita& m, const BestmoveArgs& a) {
  // Tested apart from the empty list below, because under Stallo the position can still have moves
  // to list.
  if (m.Verdict() == CheckState::Stallo) return Fail("no move to choose: the verdict is Stallo");
  if (Bot::LegalEntries(m).empty())
    return Fail("no move to choose: the player to move has no legal move");
  Bot::Limits limits;
  limits.level = a.level;
  limits.nodes = a.nodes;
  limits.seed = a.seed;
  // A time given by the user wins, also next to a node budget. With --nodes 5000 alone the time is
  // 0, so the clock has no say in the answer; with neither option the default time applies.
  limits.movetimeMs = a.movetimeMs >= 0 ? a.movetimeMs : (a.nodes ? 0 : Bot::kDefaultMovetimeMs);
  const Result<Bot::Choice> c = Bot::Choose(m, limits);
  if (!c) return Fail("no move to choose: " + c.Reason());
  std::printf("%s\n", c->entry.c_str());
  return 0;
}

// Holds what the match options write into. The empty levels and the 0 games never reach a match,
// since those three options are required and --games starts at 1.
struct MatchArgs {
  std::string white, black;
  int games = 0;
  int64_t movetimeMs = 100;
  uint64_t nodes = 0;
  uint64_t seed = 1;
  int plies = 400;
  int threads = 1;
  bool verbose = false;
};

int Match(const MatchArgs& a) {
  const Result<Bot::Player> white = Bot::ParsePlayer(a.white), black = Bot::ParsePlayer(a.black);
  if (!white) return Fail("--white: " + white.Reason());
  if (!black) return Fail("--black: " + black.Reason());
  // The option checks let 0 through for each of the two, so the pair is tested here: --movetime 0
  // is accepted with --nodes 5000 and refused without a node budget.
  if (a.movetimeMs == 0 && a.nodes == 0) return Fail("a move time or a node budget is required");
  Bot::MatchConfig c;
  // From here on first is the --white level and second the --black level, whichever colour they
  // hold in a given game.
  c.first = *white;
  c.second = *black;
  c.games = a.games;
  c.movetimeMs = a.movetimeMs;
  c.nodes = a.nodes;
  c.seed = a.seed;
  c.maxPlies = a.plies;
  c.threads = a.threads;
  // Captures the arguments by reference, which holds because PlayMatch runs to its end within this
  // function. The game number counts from 0 and is printed from 1.
  c.onGame = [&](int game, bool firstWhite, const Bot::GameRecord& r) {
    if (!a.verbose) return;
    // The result names a colour, but the line reports on the --white level. When that level has
    // Black (firstWhite false) and Black wins, this is true and the line says win.
    const bool firstWon =
        r.result == (firstWhite ? Bot::GameResult::WhiteWins : Bot::GameResult::BlackWins);
    const char* result = r.result == Bot::GameResult::Draw ? "draw" : firstWon ? "win" : "loss";
    std::printf("game %d: --white's level has %s, %s by %s after %d plies\n", game + 1,
                firstWhite ? "White" : "Black", result, r.how.c_str(), r.plies);
    // Stdout is usually buffered when it goes to a file or a pipe; the flush lets a long match be
    // followed game by game.
    std::fflush(stdout);
  };
  const Bot::MatchStats s = Bot::PlayMatch(c);
  // The score is a fraction, so 0.625 prints as 62.5 %. When eloBound is set the Elo figure is
  // marked with >= as a lower bound.
  std::printf(
      "%s vs %s, %d games: wins %d draws %d losses %d, score %.1f %%, Elo %s%+.0f +- %.0f\n",
      Bot::PlayerName(c.first).c_str(), Bot::PlayerName(c.second).c_str(), c.games, s.wins, s.draws,
      s.losses, s.score * 100, s.eloBound ? ">= " : "", s.elo, s.eloMargin);
  return 0;
}

}  // namespace

// The try covers the whole body, including the setting up of the options, so an exception from
// there also ends in the handler at the bottom.
int main(int argc, char** argv) try {
  CLI::App app{
      "Sarnivel rules on the command line: legal moves, perft, verdict, rebuild, a history in "
      "algebraic notation, the computer player's move and matches between computer players."};
  app.footer(kFooter);
  app.require_subcommand(1, 1);

  // Several commands bind their options to these same variables. That works because exactly one
  // subcommand is accepted per run.
  std::string fw, fb, hist;
  int depth = 0;
  bool raw = false;
  // Positional arguments are filled in the order they are added, so these three calls fix the
  // order FW FB HIST on the command line.
  auto addPosition = [&](CLI::App* cmd) {
    cmd->add_flag("--raw", raw, "execute the history without checking that its moves are legal");
    cmd->add_option("FW", fw, "White's formation text")->required();
    cmd->add_option("FB", fb, "Black's formation text")->required();
    cmd->add_option("HIST", hist, "move history")->required();
  };
  CLI::App* moves = app.add_subcommand("moves", "list the legal moves of the player to move");
  CLI::App* perft = app.add_subcommand("perft", "count the leaf nodes at DEPTH");
  CLI::App* verdict = app.add_subcommand("verdict", "print the verdict of the position");
  CLI::App* rebuild = app.add_subcommand("rebuild", "print the board, turn and captured pieces");
  CLI::App* bestmove = app.add_subcommand("bestmove", "print the computer player's move");
  for (CLI::App* cmd : {moves, perft, verdict, rebuild, bestmove}) addPosition(cmd);
  // Notation needs legal moves to read, so it has no --raw.
  CLI::App* notation =
      app.add_subcommand("notation", "print the history's moves in algebraic notation");
  // These bind to the shared variables, while raw keeps its false: Rebuild therefore always checks
  // the moves for this command.
  notation->add_option("FW", fw, "White's formation text")->required();
  notation->add_option("FB", fb, "Black's formation text")->required();
  notation->add_option("HIST", hist, "move history")->required();
  BestmoveArgs best;
  bestmove->add_option("--level", best.level, "strength 1..8")
      ->check(CLI::Range(1, Bot::kMaxLevel));
  // The check refuses negative numbers, so the -1 that stands for no time given cannot come from
  // the user.
  bestmove->add_option("--movetime", best.movetimeMs, "milliseconds to think")
      ->check(CLI::NonNegativeNumber);
  bestmove->add_option("--nodes", best.nodes, "node budget")->check(CLI::NonNegativeNumber);
  bestmove->add_option("--seed", best.seed, "seed of the lower levels' noise")
      ->check(CLI::NonNegativeNumber);

  MatchArgs ma;
  CLI::App* match = app.add_subcommand("match", "play games between two computer players");
  match->add_option("--white", ma.white, "level 1..8 or random")->required();
  match->add_option("--black", ma.black, "level 1..8 or random")->required();
  match->add_option("--games", ma.games, "number of games")
      ->required()
      ->check(CLI::Range(1, 1000000));
  match->add_option("--movetime", ma.movetimeMs, "milliseconds a move")
      ->check(CLI::NonNegativeNumber);
  match->add_option("--nodes", ma.nodes, "node budget a move")->check(CLI::NonNegativeNumber);
  match->add_option("--seed", ma.seed, "seed")->check(CLI::NonNegativeNumber);
  match->add_option("--plies", ma.plies, "plies after which a game is drawn")
      ->check(CLI::Range(1, 100000));
  match->add_option("--threads", ma.threads, "games played at once")->check(CLI::Range(1, 256));
  match->add_flag("--verbose", ma.verbose, "a line for each game");
  // Added after addPosition has run for perft, which makes DEPTH the fourth positional argument,
  // behind HIST.
  perft->add_option("DEPTH", depth, "depth, 0 to 30")->required()->check(CLI::Range(0, 30));

  // Name the command the user got wrong rather than only asking for one.
  if (argc < 2)
    return Fail(
        "a command is required: moves, perft, verdict, rebuild, notation, bestmove or match (see "
        "--help)");
  const std::string command = argv[1];
  // A first argument with a dash, such as --help, is left to the parser. An empty one is refused
  // as unknown, and the order of the two tests keeps command[0] from being read in that case.
  if (command.empty() || command[0] != '-') {
    // A new subcommand has to be added to this list as well as to the app, or it is refused here
    // before the parser sees it.
    if (command != "moves" && command != "perft" && command != "verdict" && command != "rebuild" &&
        command != "notation" && command != "bestmove" && command != "match")
      return Fail(
          "unknown command '" + command +
          "': use moves, perft, verdict, rebuild, notation, bestmove or match (see --help)");
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is itself a ParseError, so its handler has to stand before the general one. The
    // exit call prints the help text and returns the status.
    return app.exit(CLI::CallForHelp());
  } catch (const CLI::ParseError& e) {
    // CLI11 also uses exceptions with code 0 for requests that are no mistake; these keep the
    // library's own output. The others become one line on stderr with status 2 in place of the
    // library's codes.
    if (e.get_exit_code() == 0) return app.exit(e);
    return Fail(e.what());
  }

  // A subcommand converts to true when it was the one parsed. This one goes first because it has
  // no position, and Rebuild would only be given empty texts.
  if (*match) return Match(ma);
  // The last argument is false for notation alone, so that its refusal does not suggest a --raw
  // option it does not have.
  const Result<Partita> m = Rebuild(fw, fb, hist, raw, !*notation);
  if (!m) return Fail(m.Reason());
  if (*bestmove) return Bestmove(*m, best);
  if (*notation) {
    // Works from the three texts again rather than from m. The Rebuild above still matters here,
    // as it refuses a bad formation or an illegal move with the same messages as the other
    // commands.
    const Result<std::vector<std::string>> sans = Notation::HistorySan(fw, fb, hist);
    if (!sans) return Fail(sans.Reason());
    std::string out;
    for (const std::string& san : *sans) out += san + '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (*rebuild) {
    PrintBoard(m->ToBoard(), m->Turn(), m->Captured());
  } else if (*moves) {
    PrintMoves(*m);
  } else if (*verdict) {
    const std::string_view name = CheckStateName(m->Verdict());
    // A string_view need not end in a zero byte, so its length is passed as the precision, which
    // printf takes as an int.
    std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
  } else if (*perft) {
    rules::Pos p = m->Position();
    const uint64_t n = rules::Perft(p, m->Context(), m->Turn(), m->Verdict(), depth);
    // The type behind uint64_t differs between platforms, so the cast makes the argument match
    // %llu on each of them.
    std::printf("%llu\n", static_cast<unsigned long long>(n));
  }
  return 0;
} catch (const std::exception& e) {
  // What nothing below handled (a full disk, a lost device): its reason, not an abort.
  std::fprintf(stderr, "sarnivel-cli: %s\n", e.what());
  return 1;
}
