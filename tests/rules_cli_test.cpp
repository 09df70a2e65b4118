// sarnivel-cli run as a program: its outputs, its errors and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rules/engine.h"
#include "rules/partita.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

// What one run of the program left behind. A status of -1 means that no exit status was obtained:
// the temporary file or the pipe could not be opened, or the process did not end by a normal exit.
// It therefore differs from both 0 and the 2 that the refusal tests expect.
struct Result {
  int status = -1;
  std::string out, err;
};

// Wraps an argument in single quotes, inside which a POSIX shell takes every character literally
// except the quote itself. That one is written by closing the quotes, adding an escaped quote and
// opening them again, so it's becomes 'it'\''s'. An empty string becomes '', which keeps an empty
// formation or history as an argument of its own instead of letting it vanish and shift the later
// ones.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program through the shell and waits for it to end. popen hands back stdout only, so
// stderr is redirected to a temporary file and read afterwards; this keeps the two streams apart,
// and several tests demand that one of them is empty. The arguments go in unquoted, since each is
// passed through Quote here.
Result RunCli(const std::vector<std::string>& args) {
  char errPath[] = "/tmp/sarnivel-cli-test-XXXXXX";
  // mkstemp replaces the X's in errPath in place and creates the file, so the name is unique even
  // when several tests run at once. Only the name is needed, because the shell opens the file
  // itself; the descriptor is closed straight away.
  const int fd = mkstemp(errPath);
  if (fd < 0) return {};
  close(fd);
  std::string cmd = Quote(SARNIVEL_CLI);
  for (const std::string& a : args) cmd += ' ' + Quote(a);
  cmd += " 2>" + Quote(errPath);
  Result r;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
    // The output has been read to its end before this call, so the program cannot be left blocked
    // on a full pipe. pclose waits for the process, which also means that the stderr file is
    // complete when it is read below.
    const int st = pclose(f);
    // pclose gives a wait status, not an exit code. WEXITSTATUS has a meaning only after a normal
    // exit, so a run ended by a signal is reported as -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::ifstream err(errPath);
  std::stringstream ss;
  ss << err.rdbuf();
  r.err = ss.str();
  std::remove(errPath);
  return r;
}

// Splits at newlines and drops them. Empty text gives no lines, and a final newline does not add
// an empty one: "a\nb\n" gives two. Spaces at the end of a line stay, which matters because the
// fifth character of a history entry is often a space. Whether the last line ended in a newline
// cannot be seen from the result.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

TEST(RulesCli, MovesListsEveryLegalEntryInScanOrder) {
  const Result r = RunCli({"moves", "0123", "0123", ""});
  ASSERT_EQ(r.status, 0) << r.err;
  // An entry is five characters: column and row of the origin, column and row of the target, all
  // counted from 0, then a promotion letter or a space. So "0102 " is a2 to a3. The 18 entries are
  // two steps for each of the eight pawns plus two for the knight on b1; the knight on g1 is the
  // partner's and is absent. The comparison covers the order as well as the content.
  const std::vector<std::string> expected = {"0102 ", "0103 ", "1002 ", "1022 ", "1112 ", "1113 ",
                                             "2122 ", "2123 ", "3132 ", "3133 ", "4142 ", "4143 ",
                                             "5152 ", "5153 ", "6162 ", "6163 ", "7172 ", "7173 "};
  EXPECT_EQ(Lines(r.out), expected);
  EXPECT_TRUE(r.err.empty());
}

TEST(RulesCli, MovesWritesPromotionsFourTimes) {
  // Sixteen entries, four for each player, so it is White-blue's turn again. The pawn from a2 has
  // captured on b7 and can take the rook on a8, which is 1607 plus a letter.
  const std::string h =
      "0103 1725 7172 7675 0304 2544 7273 7574 0405 4465 6162 5655 0516 6544 6263 5554 ";
  const Result r = RunCli({"moves", "0123", "0123", h});
  ASSERT_EQ(r.status, 0) << r.err;
  Board b{};
  const int turn = Utili::RiformareCasellaDaCronologia(b, "0123", "0123", h)->turno;
  // The state is asked for with the player who has just moved, while turn is the one to move next.
  // Adding 3 and masking with 3 steps back by one among four players: turn 0 gives 3, turn 3 gives
  // 2.
  const CheckState v = Utili::CheckScaccoScaccoMattoStallo(b, (turn + 3) & 3, h, CheckState::None);
  EXPECT_EQ(Lines(r.out), RulesTest::LegalEntries(b, turn, h, v));
  const std::string out = r.out;
  EXPECT_NE(out.find("1607R\n1607T\n1607A\n1607C\n"), std::string::npos) << out;
}

TEST(RulesCli, PerftVerdictAndRebuild) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The outputs are compared whole, final newline included. At depth 2 the count is 18 * 18 = 324,
  // but at depth 3 it is 5596 and not 18 * 18 * 18 = 5832: a moved pawn belongs to the player who
  // moved it, so the partner's choices change. A rebuilt board is printed from rank 8 down to rank
  // 1, columns a to h, with a dot for an empty square. Three entries played give turn 3.
  const std::vector<Case> cases = {
      {{"perft", "0123", "0123", "", "0"}, "1\n"},
      {{"perft", "0123", "0123", "", "1"}, "18\n"},
      {{"perft", "0123", "0123", "", "2"}, "324\n"},
      {{"perft", "0123", "0123", "", "3"}, "5596\n"},
      {{"perft", "", "", "", "2"}, "324\n"},
      {{"verdict", "0123", "0123", ""}, "None\n"},
      // White-blue's queen reaches h5 after f7-f6: Black-blue can still block with g7-g6.
      {{"verdict", "0123", "0123", "4143 5655 0102 7675 3074 "}, "ScaccoNero\n"},
      // White-red cannot take with White-blue's pawn: only an unchecked rebuild plays it.
      {{"rebuild", "--raw", "0123", "0123", "4143 3634 4334 "},
       "TorreNeraBlu CavalloNeroBlu AlfiereNeroBlu ReginaNeraBlu ReNero AlfiereNeroRosso "
       "CavalloNeroRosso "
       "TorreNeraRossa\n"
       "PedoneNero PedoneNero PedoneNero . PedoneNero PedoneNero PedoneNero PedoneNero\n"
       ". . . . . . . .\n"
       ". . . PedoneBiancoBlu . . . .\n"
       ". . . . . . . .\n"
       ". . . . . . . .\n"
       "PedoneBianco PedoneBianco PedoneBianco PedoneBianco . PedoneBianco PedoneBianco "
       "PedoneBianco\n"
       "TorreBiancaBlu CavalloBiancoBlu AlfiereBiancoBlu ReginaBiancaBlu ReBianco "
       "AlfiereBiancoRosso "
       "CavalloBiancoRosso TorreBiancaRossa\n"
       "turn 3\n"
       "captured PedoneNeroBlu\n"},
      {{"rebuild", "", "", ""},
       "TorreNeraRossa CavalloNeroRosso AlfiereNeroRosso ReginaNeraRossa ReNero AlfiereNeroBlu "
       "CavalloNeroBlu "
       "TorreNeraBlu\n"
       "PedoneNero PedoneNero PedoneNero PedoneNero PedoneNero PedoneNero PedoneNero PedoneNero\n"
       ". . . . . . . .\n. . . . . . . .\n. . . . . . . .\n. . . . . . . .\n"
       "PedoneBianco PedoneBianco PedoneBianco PedoneBianco PedoneBianco PedoneBianco PedoneBianco "
       "PedoneBianco\n"
       "TorreBiancaRossa CavalloBiancoRosso AlfiereBiancoRosso ReginaBiancaRossa ReBianco "
       "AlfiereBiancoBlu "
       "CavalloBiancoBlu TorreBiancaBlu\n"
       "turn 0\n"
       "captured\n"},
  };
  for (const Case& c : cases) {
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
  }
}

// The two examples of illegal histories an earlier version accepted, and the
// formation texts of the editor, as the unchecked rebuild still reads them.
TEST(RulesCli, RawExecutesTheHistoryAsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string lastLines;  // "turn N\ncaptured ..."
  };
  // In "0000 " the rook on a1 moves onto its own square and is counted as captured. In "4041 " the
  // king takes the pawn of its own side on e2. Both still advance the turn by one.
  const std::vector<Case> cases = {
      {{"rebuild", "--raw", "0123", "0123", "0000 "}, "turn 1\ncaptured TorreBiancaBlu\n"},
      {{"rebuild", "--raw", "0123", "0123", "4041 "}, "turn 1\ncaptured PedoneBianco\n"},
      // A pawn's diagonal step onto an empty square reads as en passant: it takes c2's pawn.
      {{"rebuild", "--raw", "1236", "456", "4143 4644 1122 "}, "turn 3\ncaptured PedoneBianco\n"},
  };
  for (const Case& c : cases) {
    const Result r = RunCli(c.args);
    EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
    // The size is asserted first because the subtraction below is unsigned: with output shorter
    // than lastLines it would wrap to a huge offset and substr would throw instead of giving a
    // readable failure.
    ASSERT_GE(r.out.size(), c.lastLines.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.lastLines.size()), c.lastLines) << c.args.back();
  }
}

// Histories the replay viewer opens are accepted by every command; a promotion
// left open stays accepted, at the end or with play going on after it.
TEST(RulesCli, EveryCommandTakesLegalHistoriesAndEditorFormations) {
  const std::string toPromote =
      "0103 1725 7172 7675 0304 2544 7273 7574 0405 4465 6162 5655 0516 6544 6263 5554 ";
  struct Case {
    std::string fw, fb, hist;
  };
  const std::vector<Case> cases = {
      {"0123", "0123", ""},
      {"1236", "456", "4143 3634 "},
      {"", "", "4143 "},
      {"3456", "012", "1112 6665 "},
      {"0123", "0123", toPromote + "1607 "},
      {"0123", "0123", toPromote + "1607 0605 "},
      {"0123", "0123", toPromote + "1607C0605 "},
  };
  for (const Case& c : cases)
    for (const char* command : {"moves", "perft", "verdict", "rebuild"}) {
      std::vector<std::string> args = {command, c.fw, c.fb, c.hist};
      // perft is the one command of the four that needs a depth after the history; without it the
      // run would be refused.
      if (std::string(command) == "perft") args.push_back("1");
      const Result r = RunCli(args);
      EXPECT_EQ(r.status, 0) << command << " '" << c.fw << "' '" << c.fb << "' '" << c.hist
                             << "': " << r.err;
      EXPECT_TRUE(r.err.empty()) << r.err;
    }
  // The open promotion leaves the pawn on the last rank, Black-blue's move after it counts.
  const Result r = RunCli({"rebuild", "0123", "0123", toPromote + "1607 0605 "});
  // The first line printed is rank 8 and its first word is a8, where the pawn arrived. Comparing
  // the start of the line is enough to show that it is still a pawn and White-blue's.
  EXPECT_EQ(Lines(r.out)[0].substr(0, std::string("PedoneBiancoBlu").size()), "PedoneBiancoBlu")
      << r.out;
  // Sixteen entries lead to the promotion and two follow, and 18 modulo 4 is 2. The open promotion
  // thus counts as a full turn.
  EXPECT_NE(r.out.find("turn 2\n"), std::string::npos) << r.out;
}

// Whether a command takes a history is exactly what the viewer's check says,
// and the refusal names the entry the check stopped at.
TEST(RulesCli, AgreesWithTheViewersCheck) {
  const std::string legal = "4143 3634 6052 2625 3041 2736 7172 ";
  std::vector<std::string> histories = {legal};
  // Every entry of the legal history replaced in turn by a few others.
  for (int k = 0; k < 7; ++k)
    for (const char* other : {"0000 ", "4041 ", "1112 ", "6665 ", "4143R", "1113 "}) {
      std::string h = legal;
      // Entry k begins at character 5 * k. Each replacement is five characters long too, so the
      // entries after it stay aligned.
      h.replace(static_cast<std::size_t>(k) * 5, 5, other);
      histories.push_back(h);
    }
  int refused = 0;
  for (const std::string& h : histories) {
    MatchStart start;
    // The formations are left at the defaults of MatchStart while the program is given 0123 twice,
    // so the comparison relies on both describing the same starting position.
    start.cronologiaMovimenti = h;
    const HistoryCheck check = Partita::Check(start);
    const Result r = RunCli({"verdict", "0123", "0123", h});
    if (check.problem.empty()) {
      EXPECT_EQ(r.status, 0) << h << ": " << r.err;
      continue;
    }
    ++refused;
    EXPECT_EQ(r.status, 2) << h;
    EXPECT_TRUE(r.out.empty()) << h << ": " << r.out;
    // goodMoves is the number of entries accepted before the bad one, so it serves as a zero-based
    // index, and adding 1 gives the number shown. The bad entry need not be the replaced one: with
    // "1112 " in first place the pawn stays on e2, and the queen's "3041 " fails later. Then
    // goodMoves is 4, the text is cut from character 20 and the message names move 5.
    const std::string named = "move " + std::to_string(check.goodMoves + 1) + " (" +
                              h.substr(static_cast<std::size_t>(check.goodMoves) * 5, 5) +
                              ") is not a legal move";
    EXPECT_NE(r.err.find(named), std::string::npos) << h << ": " << r.err;
  }
  // Guards the test itself: if the check accepted nearly everything, the refusal branch would
  // hardly run and the loop would prove little.
  EXPECT_GT(refused, 20);
}

// The expected count is worked out in this process from the same history, so no figure is fixed
// here. What is tested is that the program arrives at the same board, context, turn and check
// state from its arguments. Seven entries make it turn 3, a position away from the start.
TEST(RulesCli, PerftMatchesTheEngineOnPlayedPositions) {
  const std::string h = "4143 3634 6052 2625 3041 2736 7172 ";
  const Result r = RunCli({"perft", "0123", "0123", h, "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  Board b{};
  const int turn = Utili::RiformareCasellaDaCronologia(b, "0123", "0123", h)->turno;
  const CheckState v = Utili::CheckScaccoScaccoMattoStallo(b, (turn + 3) & 3, h, CheckState::None);
  rules::Pos p = rules::Pos::FromBoard(b);
  EXPECT_EQ(r.out, std::to_string(rules::Perft(p, rules::Ctx::FromHistory(h), turn, v, 3)) + "\n");
}

// Status 2, nothing on stdout and one line on stderr that mentions `mentions`.
Result ExpectRefusedInOneLine(const std::vector<std::string>& args, const std::string& mentions) {
  const Result r = RunCli(args);
  // The arguments in quotes, added to every failure message: the cases run in a loop, and without
  // this the failing one could not be told apart.
  std::string shown;
  for (const std::string& a : args) shown += " '" + a + "'";
  EXPECT_EQ(r.status, 2) << shown;
  EXPECT_TRUE(r.out.empty()) << shown << ": " << r.out;
  EXPECT_EQ(Lines(r.err).size(), 1u) << shown << ": " << r.err;
  EXPECT_NE(r.err.find(mentions), std::string::npos) << shown << ": " << r.err;
  return r;
}

TEST(RulesCli, BadInputGivesOneLineOnStderrAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  // The escaped \\x0a stands for the four visible characters the program must print for a newline;
  // a raw newline would split the message in two. "4143\n" has five characters, so it passes the
  // length rule and is refused as an entry. With --raw, bad characters and bad formations are
  // still refused. In "1112 6665 1213 " the third entry is White-red's, who may not move the pawn
  // White-blue has already moved.
  const std::vector<Case> cases = {
      {{"moves", "0123", "0123", "1113"}, "multiple of 5"},
      {{"rebuild", "--raw", "0123", "0123", "1x13 "}, "'x'"},
      // Formations: the blue player's slot digits 0..6, ascending, one of each pair.
      {{"verdict", "zz", "yy", ""}, "White's formation 'zz'"},
      {{"moves", "0123", "yy", ""}, "Black's formation 'yy'"},
      {{"perft", "3210", "0123", "", "1"}, "ascending"},
      {{"rebuild", "0123", "0113", ""}, "ascending"},
      {{"rebuild", "--raw", "0123", "7", ""}, "'7'"},
      {{"verdict", "0123", "0126", ""}, "0/6"},
      {{"moves", "1235", "0123", ""}, "1/5"},
      {{"perft", "0123456", "0123", "", "1"}, "0/6"},
      {{"verdict", "01 3", "0123", ""}, "' '"},
      {{"verdict", "0123\n", "0123", ""}, "\\x0a"},
      // Histories that are not legal, named by their first bad entry (counted from 1).
      {{"rebuild", "0123", "0123", "0000 "}, "move 1 (0000 ) is not a legal move"},
      {{"rebuild", "0123", "0123", "4041 "}, "move 1 (4041 ) is not a legal move"},
      {{"moves", "0123", "0123", "4143 4644 1122 "}, "move 3 (1122 )"},
      {{"verdict", "0123", "0123", "1112 6665 1213 "}, "move 3 (1213 )"},
      {{"perft", "0123", "0123", "4143R", "1"}, "move 1 (4143R)"},
      {{"verdict", "0123", "0123", "4143x"}, "unknown promotion letter"},
      {{"verdict", "0123", "0123", "4143\n"}, "move 1 (4143\\x0a)"},
      {{"verdict", "0123", "0123", "1113 6694 "}, "'9'"},
      {{"rebuild", "0123", "0123", "1x13 "}, "'x'"},
      {{"perft", "0123", "0123", "1113 66", "2"}, "multiple of 5"},
      {{"perft", "0123", "0123", "", "-1"}, "DEPTH"},
      {{"perft", "0123", "0123", "", "two"}, "DEPTH"},
      {{"perft", "0123", "0123", ""}, "DEPTH"},
      {{"moves", "0123"}, "FB"},
      {{"dance", "0123", "0123", ""}, "dance"},
      {{}, "command is required"},
  };
  for (const Case& c : cases) ExpectRefusedInOneLine(c.args, c.mentions);
}

// `notation` prints each move of the history as chess programs write it.
TEST(RulesCli, NotationPrintsTheHistoryMoveByMove) {
  const std::string toPromote =
      "0103 1725 7172 7675 0304 2544 7273 7574 0405 4465 6162 5655 0516 6544 6263 5554 ";
  // One line for each entry of toPromote, in the same order; a change to one list needs the same
  // change in the other.
  const std::vector<std::string> promoteLines = {"a4",   "Nc6", "h3", "h6",  "a5", "Ne5",
                                                 "h4",   "h5",  "a6", "Ng6", "g3", "f6",
                                                 "axb7", "Ne5", "g4", "f5"};
  // Works on a copy of promoteLines, so each promotion case gets the sixteen common lines plus its
  // own last one.
  const auto promoted = [&](const char* last) {
    std::vector<std::string> lines = promoteLines;
    lines.push_back(last);
    return lines;
  };
  struct Case {
    const char* what;
    std::string fw, fb, hist;
    std::vector<std::string> lines;
  };
  // The promotion letters of a history differ from those of the notation: R gives =Q, T gives =R,
  // A gives =B and C gives =N, so an R means queen in one and rook in the other. An open promotion
  // prints no suffix. Castling is entered as the king's two-column step, 4060 or 4727. On the king
  // side White-blue moves the king while the rook on h1 is White-red's. En passant reads as a
  // plain capture, exd6, naming the square reached and not the one of the captured pawn.
  const std::vector<Case> cases = {
      {"the start", "0123", "0123", "", {}},
      // White-red's knight on g1 and White-blue's on c3 both reach e2: neither names its origin.
      {"the partners' knights, White-blue moving",
       "0123",
       "0123",
       "4142 0605 7172 7675 1022 0504 7273 7574 2241 ",
       {"e3", "a6", "h3", "h6", "Nc3", "a5", "h4", "h5", "Ne2"}},
      {"the partners' knights, White-red moving",
       "0123",
       "0123",
       "4142 0605 7172 7675 1022 0504 6041 ",
       {"e3", "a6", "h3", "h6", "Nc3", "a5", "Ne2"}},
      {"castling king side with the partner's rook",
       "0123",
       "0123",
       "4142 0605 6052 7675 3132 0504 5041 7574 4060 ",
       {"e3", "a6", "Nf3", "h6", "d3", "a5", "Be2", "h5", "O-O"}},
      {"castling queen side",
       "0123",
       "012",
       "4142 1725 7172 3635 0102 2754 7273 3736 0203 4727 ",
       {"e3", "Nc6", "h3", "d6", "a3", "Bf5", "h4", "Qd7", "a4", "O-O-O"}},
      {"promotion to a queen", "0123", "0123", toPromote + "1607R", promoted("bxa8=Q")},
      {"promotion to a rook", "0123", "0123", toPromote + "1607T", promoted("bxa8=R")},
      {"promotion to a bishop", "0123", "0123", toPromote + "1607A", promoted("bxa8=B")},
      {"promotion to a knight", "0123", "0123", toPromote + "1607C", promoted("bxa8=N")},
      {"a promotion left open", "0123", "0123", toPromote + "1607 ", promoted("bxa8")},
      {"en passant",
       "0123",
       "0123",
       "4143 0605 7172 7675 4344 0504 7273 3634 4435 ",
       {"e4", "a6", "h3", "h6", "e5", "a5", "h4", "d5", "exd6"}},
      {"check", "012", "0123", "4143 5654 3074 ", {"e4", "f5", "Qh5+"}},
      {"mate", "0123", "012", "5152 4644 6163 3773 ", {"f3", "e5", "g4", "Qh4#"}},
  };
  for (const Case& c : cases) {
    const Result r = RunCli({"notation", c.fw, c.fb, c.hist});
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_TRUE(r.err.empty()) << c.what << ": " << r.err;
    EXPECT_EQ(Lines(r.out), c.lines) << c.what;
  }
}

TEST(RulesCli, NotationRefusesBadInputWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  // The first four histories fail on characters, length or legality, the next two on the
  // formation, and one leaves the history out. The last case is refused for --raw itself, although
  // its "0000 " is an entry that rebuild takes with that option.
  const std::vector<Case> cases = {
      {{"notation", "0123", "0123", "41x3 "}, "'x'"},
      {{"notation", "0123", "0123", "4143"}, "multiple of 5"},
      {{"notation", "0123", "0123", "4143 4644 4144 "}, "move 3 (4144 ) is not a legal move"},
      {{"notation", "0123", "0123", "0000 "}, "move 1 (0000 )"},
      {{"notation", "0163", "0123", ""}, "White's formation '0163'"},
      {{"notation", "0123", "06", "4143 "}, "0/6"},
      {{"notation", "0123", "0123"}, "HIST"},
      {{"notation", "--raw", "0123", "0123", "0000 "}, "--raw"},
  };
  for (const Case& c : cases) {
    const Result r = ExpectRefusedInOneLine(c.args, c.mentions);
    // It offers no --raw, so it does not suggest one.
    if (c.args.size() > 1 && c.args[1] != "--raw") {
      EXPECT_EQ(r.err.find("--raw"), std::string::npos) << r.err;
    }
  }
}

// The computer player's choice is one of the entries `moves` lists, whatever the
// position: the start, a pending-looking last rank, a mate to be given.
TEST(RulesCli, BestmoveIsOneOfTheLegalEntries) {
  const std::string toPromote =
      "0103 1725 7172 7675 0304 2544 7273 7574 0405 4465 6162 5655 0516 6544 6263 5554 ";
  struct Case {
    std::string fw, fb, hist, level;
  };
  // The levels include both ends of the accepted range, 1 and 8. The last history has 14 entries,
  // so the choice there is for turn 2, White-red, who has the queen under formation 012.
  const std::vector<Case> cases = {
      {"0123", "0123", "", "8"},
      {"1236", "456", "4143 3634 ", "1"},
      {"", "", "4143 ", "4"},
      {"0123", "0123", toPromote, "8"},
      {"0123", "0123", toPromote + "1607C0605 ", "2"},
      {"012", "045", "6162 1615 7172 2624 6263 5655 4142 0605 2123 7675 3021 4645 4030 6746 ", "8"},
  };
  for (const Case& c : cases) {
    const Result moves = RunCli({"moves", c.fw, c.fb, c.hist});
    ASSERT_EQ(moves.status, 0) << moves.err;
    const Result best =
        RunCli({"bestmove", c.fw, c.fb, c.hist, "--nodes", "3000", "--level", c.level});
    ASSERT_EQ(best.status, 0) << c.hist << ": " << best.err;
    const std::vector<std::string> lines = Lines(best.out);
    ASSERT_EQ(lines.size(), 1u) << best.out;
    const std::vector<std::string> legal = Lines(moves.out);
    // The whole line is compared, fifth character included. A promotion therefore matches only
    // with one of the letters that moves prints.
    EXPECT_NE(std::find(legal.begin(), legal.end(), lines[0]), legal.end())
        << c.hist << ": " << lines[0];
    EXPECT_TRUE(best.err.empty()) << best.err;
  }
  // A promotion is chosen with its letter, never left open.
  const Result promo = RunCli({"bestmove", "0123", "0123", toPromote, "--nodes", "3000"});
  // Five characters of the entry and the newline.
  ASSERT_EQ(promo.out.size(), 6u) << promo.out;
  // Characters 2 and 3 are the target square and character 4 is the letter: 07 and R in 1607R. The
  // program may prefer another move here, so the letter is demanded only when the choice lands on
  // a8.
  if (promo.out.substr(2, 2) == "07") {
    EXPECT_NE(promo.out[4], ' ') << promo.out;
  }
}

// The budget is a number of nodes because one in time would let the depth reached, and so the
// choice, vary with the load of the machine. Each pair of seed and level is run twice and compared
// with itself; different seeds are not required to give different moves.
TEST(RulesCli, BestmoveWithANodeBudgetIsDeterministic) {
  for (const char* seed : {"1", "7"})
    for (const char* level : {"1", "8"}) {
      const std::vector<std::string> args = {"bestmove", "1236", "456",    "4143 3634 6052 ",
                                             "--nodes",  "4000", "--seed", seed,
                                             "--level",  level};
      const Result a = RunCli(args), b = RunCli(args);
      ASSERT_EQ(a.status, 0) << a.err;
      EXPECT_EQ(a.out, b.out) << level << " " << seed;
    }
}

// After the mate is given nobody can move: bestmove refuses with status 2, as it
// refuses bad arguments.
TEST(RulesCli, BestmoveRefusesWhenNoMoveCanBeChosen) {
  const std::string before =
      "6162 1615 7172 2624 6263 5655 4142 0605 2123 7675 3021 4645 4030 6746 ";
  const Result mate = RunCli({"bestmove", "012", "045", before, "--nodes", "20000"});
  ASSERT_EQ(mate.status, 0) << mate.err;
  // The mating move is taken from the program's own answer and not written down. Lines removes the
  // newline but keeps the fifth character, so the joined history is still a multiple of five. With
  // no output, at(0) throws and the test fails here.
  const std::string mated = before + Lines(mate.out).at(0);
  const Result verdict = RunCli({"verdict", "012", "045", mated});
  ASSERT_EQ(verdict.status, 0) << verdict.err;
  // Confirms that the move found is mate. Otherwise the first case below would ask for a move in a
  // position that still has some, and its failure would point to the wrong place.
  ASSERT_NE(verdict.out.find("ScaccoMatto"), std::string::npos) << verdict.out;
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  // Levels 0 and 9 lie just outside the range 1 to 8. The word "rand" checks that a shortened
  // "random" is not taken as a player. A match needs --games with at least one game, and the
  // message must name the option at fault.
  const std::vector<Case> cases = {
      {{"bestmove", "012", "045", mated, "--nodes", "1000"}, "no legal move"},
      {{"bestmove", "0123", "0123", "", "--level", "0"}, "--level"},
      {{"bestmove", "0123", "0123", "", "--level", "9"}, "--level"},
      {{"bestmove", "0123", "0123", "", "--movetime", "-5"}, "--movetime"},
      {{"bestmove", "0123", "0123", "", "--nodes", "many"}, "--nodes"},
      {{"bestmove", "0123", "0123", "0000 "}, "move 1 (0000 )"},
      {{"bestmove", "0123", "0123"}, "HIST"},
      {{"match", "--white", "9", "--black", "1", "--games", "2"}, "--white"},
      {{"match", "--white", "1", "--black", "rand", "--games", "2"}, "--black"},
      {{"match", "--white", "1", "--black", "2"}, "--games"},
      {{"match", "--white", "1", "--black", "2", "--games", "0"}, "--games"},
  };
  for (const Case& c : cases) ExpectRefusedInOneLine(c.args, c.mentions);
}

// Two tiny games: the four figures are printed and the results add up.
TEST(RulesCli, MatchPrintsTheResultAndTheElo) {
  // The short time per move and the limit on plies keep the test quick. Since time decides the
  // play, the result is not predictable, and only the form of the line and the sum of the games
  // are checked.
  const Result r = RunCli({"match", "--white", "2", "--black", "random", "--games", "2",
                           "--movetime", "5", "--plies", "60"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
  // Starting from -1 keeps a figure that was not read from passing as a real count of zero.
  int wins = -1, draws = -1, losses = -1;
  const std::size_t at = r.out.find("wins ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The scan starts at "wins ", so text printed before it does not matter. A return value of 3
  // means that all three numbers were read.
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "wins %d draws %d losses %d", &wins, &draws, &losses),
            3)
      << r.out;
  EXPECT_EQ(wins + draws + losses, 2) << r.out;
  EXPECT_NE(r.out.find("Elo "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" +- "), std::string::npos) << r.out;
}

TEST(RulesCli, HelpDescribesTheCommands) {
  // Asking for help is a success, printed on stdout with status 0, whereas running with no
  // arguments at all is refused with status 2. The words looked for cover commands, argument
  // names, options and parts of the explanations, so rewording the help text can break this test.
  const Result r = RunCli({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* word :
       {"moves", "perft", "verdict", "rebuild", "notation", "O-O-O", "bestmove", "match", "--level",
        "random", "FW", "HIST", "DEPTH", "Stallo", "status 2", "--raw", "ascending", "legal move"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
