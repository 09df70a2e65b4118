// Move execution, promotion and the rebuild of a position from a history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_rules.h"
#include "rules/history.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

using P = Pezzi;
using S = Squadra;
using RulesTest::MakeBoard;

// ---- execution ----

TEST(RulesExecution, EnPassantTakesThePawnBesideTheOrigin) {
  // The target 2,5 is empty, and the last entry 2624 is the double step that put the black pawn on
  // 2,4. The pawn to remove therefore stands on the target's file and the origin's rank.
  Board b = MakeBoard({{P::PedoneBiancoBlu, 3, 4}, {P::PedoneNeroRosso, 2, 4}});
  const auto r = Utili::SpostamentoPezziMovimento(b, 0, 3, 4, 2, 5, "2624 ");
  EXPECT_EQ(r->cronologia, "2624 3425 ");
  EXPECT_EQ(r->casellaPezzoMangiato, Casella(P::PedoneNeroRosso, S::NeroRosso));
  EXPECT_EQ(b[2][4], Casella());
  EXPECT_EQ(b[2][5], Casella(P::PedoneBiancoBlu, S::BiancoBlu));
  EXPECT_EQ(b[3][4], Casella());
}

TEST(RulesExecution, StraightPawnMovesNeverCapture) {
  Board b = MakeBoard({{P::PedoneBianco, 3, 1}, {P::PedoneNeroBlu, 3, 4}});
  const auto r = Utili::SpostamentoPezziMovimento(b, 0, 3, 1, 3, 3, "");
  EXPECT_EQ(r->casellaPezzoMangiato, Casella());
  EXPECT_EQ(b[3][4].pezzo, P::PedoneNeroBlu);
}

TEST(RulesExecution, CaptureReturnsTheWholeSquare) {
  Board b = MakeBoard({{P::AlfiereBiancoRosso, 1, 1}, {P::TorreNeraRossa, 5, 5}});
  // Both squares carry the marker before the move. The captured square has to be saved before 5,5
  // is overwritten, so that it comes back as it stood.
  b[5][5].cerchioPerSpostamenti = true;
  b[1][1].cerchioPerSpostamenti = true;
  const auto r = Utili::SpostamentoPezziMovimento(b, 2, 1, 1, 5, 5, "1113 ");
  Casella expected(P::TorreNeraRossa, S::NeroRosso);
  expected.cerchioPerSpostamenti = true;
  EXPECT_EQ(r->casellaPezzoMangiato, expected);
  EXPECT_EQ(r->cronologia, "1113 1155 ");
  // The whole cell moves, marker included.
  EXPECT_EQ(b[5][5].pezzo, P::AlfiereBiancoRosso);
  EXPECT_TRUE(b[5][5].cerchioPerSpostamenti);
  EXPECT_EQ(b[1][1], Casella());
}

TEST(RulesExecution, FirstPawnMoveGivesThePawnToTheMover) {
  struct Case {
    int turn;
    Pezzi pawn;
    Pezzi becomes;
    Squadra team;
  };
  // An unmoved pawn has an army-wide code, and the turn decides its owner: 0 white-blue, 1
  // black-blue, 2 white-red, 3 black-red.
  const std::vector<Case> cases = {
      {0, P::PedoneBianco, P::PedoneBiancoBlu, S::BiancoBlu},
      {1, P::PedoneNero, P::PedoneNeroBlu, S::NeroBlu},
      {2, P::PedoneBianco, P::PedoneBiancoRosso, S::BiancoRosso},
      {3, P::PedoneNero, P::PedoneNeroRosso, S::NeroRosso},
      {2, P::PedoneBiancoBlu, P::PedoneBiancoBlu, S::BiancoBlu},  // a moved pawn keeps its owner
  };
  for (const Case& c : cases) {
    Board b = MakeBoard({{c.pawn, 4, 3}});
    b[4][3].cerchioPerSpostamenti = true;
    // The black pawns go up the board here, from rank 3 to 4, which no legal black pawn move does:
    // execution applies the move without judging it, so callers must choose legal moves
    // themselves.
    ASSERT_TRUE(Utili::SpostamentoPezziMovimento(b, c.turn, 4, 3, 4, 4, ""));
    EXPECT_EQ(b[4][4].pezzo, c.becomes) << "turn " << c.turn;
    EXPECT_EQ(b[4][4].squadra, c.team) << "turn " << c.turn;
  }
}

TEST(RulesExecution, CastlingMovesWhateverRookStandsInTheCorner) {
  struct Case {
    Pezzi king;
    int y, toX;
    Pezzi rook;
    int rookFrom, rookTo;
  };
  // A king going to file 6 brings the rook from 7 to 5, and a king going to file 2 brings it from
  // 0 to 3.
  const std::vector<Case> cases = {
      {P::ReBianco, 0, 6, P::TorreBiancaRossa, 7, 5}, {P::ReBianco, 0, 6, P::TorreBiancaBlu, 7, 5},
      {P::ReBianco, 0, 2, P::TorreBiancaBlu, 0, 3},   {P::ReNero, 7, 6, P::TorreNeraRossa, 7, 5},
      {P::ReNero, 7, 2, P::TorreNeraRossa, 0, 3},
  };
  for (const Case& c : cases) {
    Board b = MakeBoard({{c.king, 4, c.y}, {c.rook, c.rookFrom, c.y}});
    // White castles at turn 2 and Black at turn 1, so the second row has white-red castling with
    // white-blue's rook, which keeps its owner.
    const auto r = Utili::SpostamentoPezziMovimento(b, c.y == 0 ? 2 : 1, 4, c.y, c.toX, c.y, "");
    // Two pieces move but the history gets one entry, the king's; a replay has to derive the
    // rook's move from it.
    EXPECT_EQ(History::EntryCount(r->cronologia), 1);
    EXPECT_EQ(b[c.toX][c.y].pezzo, c.king);
    EXPECT_EQ(b[c.toX][c.y].squadra, RulesTest::TeamOfCode(c.king)) << "the king stays army-wide";
    EXPECT_EQ(b[c.rookTo][c.y], Casella(c.rook, RulesTest::TeamOfCode(c.rook)));
    EXPECT_EQ(b[c.rookFrom][c.y], Casella());
  }
  // A king step from home moves no rook.
  Board b = MakeBoard({{P::ReBianco, 4, 0}, {P::TorreBiancaRossa, 7, 0}});
  // One file, 4 to 5, is a plain step; the rook moves only when the king goes two files.
  ASSERT_TRUE(Utili::SpostamentoPezziMovimento(b, 0, 4, 0, 5, 0, ""));
  EXPECT_EQ(b[7][0].pezzo, P::TorreBiancaRossa);
  EXPECT_EQ(b[5][0].pezzo, P::ReBianco);
}

TEST(RulesExecution, SquaresOffTheBoardAreRefused) {
  Board b = RulesTest::StartBoard();
  // Coordinates run from 0 to 7, so 8 and -1 give a failed result, and the board must stay as it
  // was.
  EXPECT_FALSE(Utili::SpostamentoPezziMovimento(b, 0, 1, 1, 1, 8, "").Ok());
  EXPECT_FALSE(Utili::SpostamentoPezziMovimento(b, 0, -1, 1, 1, 2, "").Ok());
  EXPECT_EQ(b, RulesTest::StartBoard());
}

// ---- promotion ----

TEST(RulesPromotion, ThePawnBecomesTheChosenPieceOfItsOwner) {
  struct Case {
    Pezzi pawn;
    int x, y;
    Pezzi generic;
    Pezzi becomes;
    char letter;
  };
  // The caller passes a generic code and the pawn supplies the owner. White pawns promote on rank
  // 7, black ones on rank 0.
  const std::vector<Case> cases = {
      {P::PedoneNeroBlu, 5, 0, P::Cavallo, P::CavalloNeroBlu, 'C'},
      {P::PedoneNeroRosso, 0, 0, P::Regina, P::ReginaNeraRossa, 'R'},
      {P::PedoneBiancoBlu, 6, 7, P::Torre, P::TorreBiancaBlu, 'T'},
      {P::PedoneBiancoRosso, 2, 7, P::Alfiere, P::AlfiereBiancoRosso, 'A'},
      {P::PedoneBiancoRosso, 2, 7, P::Regina, P::ReginaBiancaRossa, 'R'},
  };
  for (const Case& c : cases) {
    Board b = MakeBoard({{c.pawn, c.x, c.y}});
    b[c.x][c.y].cerchioPerSpostamenti = true;
    // The letter takes the place of the last character of the history, so "6667 " becomes "6667C".
    // That entry is not compared with the square: the first row promotes on 5,0.
    const std::string h = Utili::PromozionePedone(b, c.x, c.y, c.generic, "6667 ");
    EXPECT_EQ(h, std::string("6667") + c.letter);
    EXPECT_EQ(b[c.x][c.y].pezzo, c.becomes);
    EXPECT_EQ(b[c.x][c.y].squadra, RulesTest::TeamOfCode(c.pawn));
    EXPECT_TRUE(b[c.x][c.y].cerchioPerSpostamenti) << "only the piece code changes";
  }
}

TEST(RulesPromotion, AnythingElseLeavesTheBoardAndWritesASpace) {
  struct Case {
    std::string name;
    Board board;
    int x, y;
    Pezzi generic;
  };
  // Each row breaks one condition for a promotion. PedoneBianco is refused even on rank 7, since
  // its code names no owner whose piece it could become.
  const std::vector<Case> cases = {
      {"not a pawn", MakeBoard({{P::TorreBiancaBlu, 3, 7}}), 3, 7, P::Regina},
      {"an unmoved pawn", MakeBoard({{P::PedoneBianco, 3, 7}}), 3, 7, P::Regina},
      {"not on its last rank", MakeBoard({{P::PedoneBiancoBlu, 3, 6}}), 3, 6, P::Regina},
      {"a Black pawn on White's last rank", MakeBoard({{P::PedoneNeroBlu, 3, 7}}), 3, 7, P::Regina},
      {"not a generic code", MakeBoard({{P::PedoneBiancoBlu, 3, 7}}), 3, 7, P::ReginaBiancaBlu},
      {"off the board", MakeBoard({{P::PedoneBiancoBlu, 3, 7}}), 3, 8, P::Regina},
  };
  for (const Case& c : cases) {
    Board b = c.board;
    // A refusal is not an error result: the returned history still changes, its last character R
    // giving way to a space.
    EXPECT_EQ(Utili::PromozionePedone(b, c.x, c.y, c.generic, "3637R"), "3637 ") << c.name;
    EXPECT_EQ(b, c.board) << c.name;
  }
}

// ---- rebuild ----

// White-blue's a-pawn takes on b7 and stands before an empty b8.
const std::string kToPromotion =
    "0103 1725 7172 7675 0304 2544 7273 7574 0405 4465 6162 5655 0516 6544 6263 5554 ";

TEST(RulesRebuild, EmptyHistoryIsTheStartPosition) {
  Board b{};
  const auto r = Utili::RiformareCasellaDaCronologia(b, "0123", "0123", "");
  EXPECT_EQ(b, RulesTest::StartBoard());
  EXPECT_EQ(r->turno, 0);
  EXPECT_TRUE(r->casellaPezzoMangiato.empty());
}

TEST(RulesRebuild, TurnIsTheEntryCountModuloFour) {
  const std::string moves = "1113 6664 0102 7675 2123 ";
  // Counts 0 to 5 give the turns 0, 1, 2, 3, 0, 1, so the wrap after the fourth entry is covered.
  for (int n = 0; n <= 5; ++n) {
    Board b{};
    EXPECT_EQ(
        Utili::RiformareCasellaDaCronologia(b, "0123", "0123", History::Prefix(moves, n))->turno,
        n % 4);
  }
}

TEST(RulesRebuild, ReplaysCapturesEnPassantCastlingAndPromotion) {
  struct Case {
    std::string name;
    std::string history;
    std::vector<std::pair<std::pair<int, int>, Casella>> squares;
    std::vector<Pezzi> captured;
  };
  // In the first row 3133 at turn 0 makes the pawn white-blue, and it stays so when turn 2 pushes
  // it with 3334; 2624 at turn 3 makes the other pawn black-red, the code expected among the
  // captures. Castling is the ninth entry, so turn 0 moves white-red's rook. The captured
  // PedoneNero has the army-wide code because it was taken on b7 before it ever moved.
  const std::vector<Case> cases = {
      {"en passant",
       "3133 0605 3334 2624 3425 ",
       {{{2, 5}, Casella(P::PedoneBiancoBlu, S::BiancoBlu)},
        {{2, 4}, Casella()},
        {{3, 4}, Casella()}},
       {P::PedoneNeroRosso}},
      {"castling",
       "6162 6665 6052 7675 1112 0605 5061 1615 4060 ",
       {{{6, 0}, Casella(P::ReBianco, S::Bianco)},
        {{5, 0}, Casella(P::TorreBiancaRossa, S::BiancoRosso)},
        {{7, 0}, Casella()},
        {{4, 0}, Casella()}},
       {}},
      {"promotion to a knight",
       kToPromotion + "1617C",
       {{{1, 7}, Casella(P::CavalloBiancoBlu, S::BiancoBlu)}, {{1, 6}, Casella()}},
       {P::PedoneNero}},
      {"a pawn on its last rank with a space stays a pawn",
       kToPromotion + "1617 ",
       {{{1, 7}, Casella(P::PedoneBiancoBlu, S::BiancoBlu)}},
       {P::PedoneNero}},
  };
  for (const Case& c : cases) {
    Board b{};
    const auto r = Utili::RiformareCasellaDaCronologia(b, "0123", "0123", c.history);
    for (const auto& [sq, cell] : c.squares)
      EXPECT_EQ(b[sq.first][sq.second], cell)
          << c.name << " at " << sq.first << "," << sq.second << "\n"
          << RulesTest::Show(b);
    std::vector<Pezzi> captured;
    for (const Casella& cell : r->casellaPezzoMangiato) captured.push_back(cell.pezzo);
    EXPECT_EQ(captured, c.captured) << c.name;
    // The rows name only a few squares; the reference's board covers the rest of the position.
    Board rb{};
    const auto rr = Reference::RiformareCasellaDaCronologia(rb, "0123", "0123", c.history);
    EXPECT_EQ(rb, b) << c.name;
    EXPECT_EQ(rr.casellaPezzoMangiato, r->casellaPezzoMangiato) << c.name;
  }
}

TEST(RulesRebuild, SameTextsSamePositionOnAnyBoard) {
  const std::string h = "3133 6664 4143 5655 3344 6644 ";
  // What the board held before must make no difference: the rebuild runs on an empty one, on one
  // set up from other formations with an extra king on 3,3, and on the one just rebuilt.
  Board first{}, second = RulesTest::StartBoard("", "456");
  second[3][3] = Casella(P::ReNero, S::Nero);
  const auto a = Utili::RiformareCasellaDaCronologia(first, "1236", "0", h);
  const auto b = Utili::RiformareCasellaDaCronologia(second, "1236", "0", h);
  const auto c = Utili::RiformareCasellaDaCronologia(first, "1236", "0", h);
  EXPECT_EQ(first, second);
  EXPECT_EQ(a->turno, b->turno);
  EXPECT_EQ(a->casellaPezzoMangiato, b->casellaPezzoMangiato);
  EXPECT_EQ(a->casellaPezzoMangiato, c->casellaPezzoMangiato);
}

TEST(RulesRebuild, PrefixGivesThePositionAfterThatMove) {
  RulesTest::Game g;
  // The third and sixth entries capture, both on 4,4, so the captured list grows on the way. The
  // text 4644 occurs twice and moves a pawn first and the piece from 3,7 later: an entry alone
  // does not say what moves.
  const std::vector<std::string> entries = {"3133 ", "4644 ", "3344 ", "3746 ", "5153 ", "4644 "};
  for (std::size_t n = 0; n < entries.size(); ++n) {
    g.Play(entries[n]);
    Board b{};
    const auto r = Utili::RiformareCasellaDaCronologia(b, "0123", "0123", g.history);
    EXPECT_EQ(b, g.board) << "after " << n + 1 << " moves";
    EXPECT_EQ(r->casellaPezzoMangiato, g.captured);
    EXPECT_EQ(r->turno, g.turn);
  }
}

TEST(RulesRebuild, MalformedHistoryIsReportedAndTheBoardKeptAsFarAsItGot) {
  struct Case {
    std::string history;
    int goodEntries;
    std::string mentions;
  };
  // A wrong length is found before any entry is played, so "1113 666" keeps the start position
  // despite its good first entry. Otherwise the entries are played up to the bad one, which is not
  // applied in part. Entries and characters are numbered from 0: in "1113 66 4 " the stray space
  // is character 7.
  const std::vector<Case> cases = {
      {"1113", 0, "multiple of 5"}, {"1113 666", 0, "multiple of 5"},
      {"8113 ", 0, "'8'"},          {"1113 6664 01x2 ", 2, "entry 2"},
      {"1113 6-64 ", 1, "'-'"},     {"1113 66 4 ", 1, "character 7"},
  };
  for (const Case& c : cases) {
    Board b{};
    const auto r = Utili::RiformareCasellaDaCronologia(b, "0123", "0123", c.history);
    ASSERT_FALSE(r.Ok()) << '"' << c.history << "\" was accepted";
    EXPECT_NE(r.Reason().find(c.mentions), std::string::npos) << r.Reason();
    Board expected{};
    ASSERT_TRUE(Utili::RiformareCasellaDaCronologia(expected, "0123", "0123",
                                                    History::Prefix(c.history, c.goodEntries)));
    EXPECT_EQ(b, expected) << '"' << c.history << '"';
  }
}

}  // namespace
