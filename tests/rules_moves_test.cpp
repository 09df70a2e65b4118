// Move generation, the check filter and the verdict on small prepared boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_rules.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

using P = Pezzi;
using RulesTest::MakeBoard;
using RulesTest::Show;
using RulesTest::Squares;

// Both kings have left home and come back: no castling rights remain.
const std::string kKingsMoved = "4041 4746 4140 4647 ";

// One piece on one board and the squares the generator has to list for it, before the king's
// safety is considered. The verdict is the one standing before the move; it matters for castling.
struct MoveCase {
  std::string name;
  Board board;
  std::string history;
  CheckState verdict;
  int x, y;
  // Order is part of the expectation: the lists are compared as text written square by square, so
  // the same squares in another order fail.
  ListaMovimenti expected;
};

// Lays changes over the start position. P::None clears a square; other codes take the team that
// the code implies, so a change cannot give a piece another army's team.
Board StartWith(std::initializer_list<std::pair<std::pair<int, int>, Pezzi>> changes) {
  Board b = RulesTest::StartBoard();
  for (const auto& [sq, p] : changes)
    b[sq.first][sq.second] = p == P::None ? Casella() : Casella(p, RulesTest::TeamOfCode(p));
  return b;
}

// Pawns list the step, the double step, the capture towards higher x and then lower x. Rooks run
// towards higher x, lower x, higher y, lower y; a queen has the rook's rays first. Kings add
// castling after the steps, x = 6 before x = 2. The boards hold just what a row needs, often
// without kings.
TEST(RulesMoveGeneration, ListsDestinationsInTheirOrder) {
  const Board lonelyRook = MakeBoard({{P::TorreBiancaBlu, 0, 0}});
  // En passant reads the last entry of the history: after "2624 " the pawn on 2,4 has just passed
  // 2,5, so the white pawn on 3,4 gets 2,5 as a target. One later entry ends that, and a rook
  // having made the same move does not count. Castling rights come from the history too: the
  // target squares are listed even with no rook on the board, so Black's row needs its knight on
  // 1,7 to keep 2,7 out. An entry landing on 0,0 ends that side and leaves 6,0.
  std::vector<MoveCase> cases = {
      {"pawn single then double step", RulesTest::StartBoard(), "", CheckState::None, 4, 1,
       Squares({{4, 2}, {4, 3}})},
      {"pawn blocked one ahead lists no forward square", StartWith({{{4, 2}, P::CavalloNeroBlu}}),
       "", CheckState::None, 4, 1, Squares({})},
      {"pawn blocked two ahead lists the single step", StartWith({{{4, 3}, P::CavalloNeroBlu}}), "",
       CheckState::None, 4, 1, Squares({{4, 2}})},
      {"pawn never captures straight nor steps diagonally onto empty squares",
       MakeBoard({{P::PedoneBiancoBlu, 3, 3}, {P::TorreNeraBlu, 3, 4}}), "", CheckState::None, 3, 3,
       Squares({})},
      {"white pawn captures right then left",
       MakeBoard({{P::PedoneBiancoBlu, 3, 3}, {P::TorreNeraBlu, 2, 4}, {P::TorreNeraRossa, 4, 4}}),
       "", CheckState::None, 3, 3, Squares({{3, 4}, {4, 4}, {2, 4}})},
      {"pawn does not capture a friend of the other colour",
       MakeBoard({{P::PedoneBiancoBlu, 3, 3}, {P::TorreBiancaRossa, 2, 4}}), "", CheckState::None,
       3, 3, Squares({{3, 4}})},
      {"black pawn forward, double, right, left",
       MakeBoard({{P::PedoneNero, 3, 6}, {P::TorreBiancaBlu, 2, 5}, {P::TorreBiancaRossa, 4, 5}}),
       "", CheckState::None, 3, 6, Squares({{3, 5}, {3, 4}, {4, 5}, {2, 5}})},
      {"pawns on their last rank list nothing",
       MakeBoard({{P::PedoneBiancoBlu, 3, 7}, {P::PedoneNeroBlu, 5, 0}}), "", CheckState::None, 3,
       7, Squares({})},
      {"en passant after the double step beside it",
       MakeBoard({{P::PedoneBiancoBlu, 3, 4}, {P::PedoneNeroBlu, 2, 4}}), "1113 2624 ",
       CheckState::None, 3, 4, Squares({{3, 5}, {2, 5}})},
      {"en passant only right after the double step",
       MakeBoard({{P::PedoneBiancoBlu, 3, 4}, {P::PedoneNeroBlu, 2, 4}}), "2624 0001 ",
       CheckState::None, 3, 4, Squares({{3, 5}})},
      {"a rook that slid two squares is not taken en passant",
       MakeBoard({{P::PedoneBiancoBlu, 3, 4}, {P::TorreNeraBlu, 2, 4}}), "2624 ", CheckState::None,
       3, 4, Squares({{3, 5}})},
      {"black en passant to the right",
       MakeBoard({{P::PedoneNeroRosso, 4, 3}, {P::PedoneBiancoBlu, 5, 3}}), "5153 ",
       CheckState::None, 4, 3, Squares({{4, 2}, {5, 2}})},
      {"rook on an empty board: rightwards first", lonelyRook, "", CheckState::None, 0, 0,
       Squares({{1, 0},
                {2, 0},
                {3, 0},
                {4, 0},
                {5, 0},
                {6, 0},
                {7, 0},
                {0, 1},
                {0, 2},
                {0, 3},
                {0, 4},
                {0, 5},
                {0, 6},
                {0, 7}})},
      {"rook stops at a friend, takes an enemy",
       MakeBoard({{P::TorreBiancaBlu, 3, 3}, {P::PedoneBiancoRosso, 5, 3}, {P::ReNero, 3, 5}}), "",
       CheckState::None, 3, 3,
       Squares({{4, 3}, {2, 3}, {1, 3}, {0, 3}, {3, 4}, {3, 5}, {3, 2}, {3, 1}, {3, 0}})},
      {"bishop rays in order", MakeBoard({{P::AlfiereNeroBlu, 1, 1}}), "", CheckState::None, 1, 1,
       Squares({{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {2, 0}, {0, 0}, {0, 2}})},
      {"queen: rook rays then bishop rays",
       MakeBoard({{P::ReginaBiancaRossa, 0, 0}, {P::PedoneBianco, 0, 1}, {P::PedoneBianco, 2, 0}}),
       "", CheckState::None, 0, 0,
       Squares({{1, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}})},
      {"knight in the corner", MakeBoard({{P::CavalloBiancoBlu, 0, 0}}), "", CheckState::None, 0, 0,
       Squares({{1, 2}, {2, 1}})},
      {"knight in the middle, all eight in order", MakeBoard({{P::CavalloNeroRosso, 4, 4}}), "",
       CheckState::None, 4, 4,
       Squares({{3, 6}, {5, 6}, {6, 5}, {6, 3}, {3, 2}, {5, 2}, {2, 5}, {2, 3}})},
      {"king in the start position lists nothing", RulesTest::StartBoard(), "", CheckState::None, 4,
       0, Squares({})},
      {"king steps in order", MakeBoard({{P::ReBianco, 4, 4}}), kKingsMoved, CheckState::None, 4, 4,
       Squares({{4, 5}, {5, 5}, {5, 4}, {5, 3}, {4, 3}, {3, 3}, {3, 4}, {3, 5}})},
      {"castling rights come from the history alone, wherever the king stands",
       MakeBoard({{P::ReBianco, 4, 4}}), "", CheckState::None, 4, 4,
       Squares({{4, 5}, {5, 5}, {5, 4}, {5, 3}, {4, 3}, {3, 3}, {3, 4}, {3, 5}, {6, 0}, {2, 0}})},
      {"king's side castling after the step", StartWith({{{5, 0}, P::None}, {{6, 0}, P::None}}), "",
       CheckState::None, 4, 0, Squares({{5, 0}, {6, 0}})},
      {"both castlings, king's side first",
       MakeBoard({{P::ReBianco, 4, 0}, {P::TorreBiancaBlu, 0, 0}, {P::TorreBiancaRossa, 7, 0}}), "",
       CheckState::None, 4, 0, Squares({{4, 1}, {5, 1}, {5, 0}, {3, 0}, {3, 1}, {6, 0}, {2, 0}})},
      {"no castling after the king left home, even when back",
       StartWith({{{5, 0}, P::None}, {{6, 0}, P::None}}), "4050 6665 5040 6564 ", CheckState::None,
       4, 0, Squares({{5, 0}})},
      {"the rook captured at home ends that side only",
       MakeBoard({{P::ReBianco, 4, 0}, {P::TorreNeraBlu, 0, 0}, {P::TorreBiancaRossa, 7, 0}}),
       "1155 5500 ", CheckState::None, 4, 0,
       Squares({{4, 1}, {5, 1}, {5, 0}, {3, 0}, {3, 1}, {6, 0}})},
      {"no castling for White while White is in check",
       MakeBoard({{P::ReBianco, 4, 0}, {P::TorreBiancaBlu, 0, 0}, {P::TorreBiancaRossa, 7, 0}}), "",
       CheckState::ScaccoBianco, 4, 0, Squares({{4, 1}, {5, 1}, {5, 0}, {3, 0}, {3, 1}})},
      {"Black's castling ignores White's check",
       MakeBoard({{P::ReNero, 4, 7}, {P::TorreNeraRossa, 7, 7}, {P::CavalloNeroBlu, 1, 7}}), "",
       CheckState::ScaccoMattoBianco, 4, 7,
       Squares({{5, 7}, {5, 6}, {4, 6}, {3, 6}, {3, 7}, {6, 7}})},
      {"surrounded by friends", RulesTest::StartBoard(), "", CheckState::None, 0, 0, Squares({})},
      {"the enemy king's square is listed",
       MakeBoard({{P::TorreNeraBlu, 0, 7}, {P::ReBianco, 0, 0}}), "", CheckState::None, 0, 7,
       Squares({{1, 7},
                {2, 7},
                {3, 7},
                {4, 7},
                {5, 7},
                {6, 7},
                {7, 7},
                {0, 6},
                {0, 5},
                {0, 4},
                {0, 3},
                {0, 2},
                {0, 1},
                {0, 0}})},
      {"empty square", RulesTest::StartBoard(), "", CheckState::None, 4, 4, Squares({})},
  };
  Board generic{};
  // Built by hand because MakeBoard takes the team from the piece code. Here a generic queen
  // stands on a square of a coloured team, and the code without a colour still has to list
  // nothing.
  generic[3][3] = Casella(P::Regina, Squadra::BiancoBlu);
  cases.push_back({"a generic code", generic, "", CheckState::None, 3, 3, Squares({})});
  for (const MoveCase& c : cases) {
    EXPECT_EQ(Show(Utili::MovimentoPezzi(c.board, c.x, c.y, c.history, c.verdict)),
              Show(c.expected))
        << c.name;
    // The reference rules get the same arguments and the same expected list. A row failing in both
    // points at the table; a row failing in one points at that implementation.
    EXPECT_EQ(Show(Reference::MovimentoPezzi(c.board, c.x, c.y, c.history, c.verdict)),
              Show(c.expected))
        << "reference: " << c.name;
  }
  // x = 8 and y = -1 lie just outside the board, where there is no square to read; the answer has
  // to be an empty list.
  EXPECT_TRUE(Utili::MovimentoPezzi(RulesTest::StartBoard(), 8, 0, "", CheckState::None).empty());
  EXPECT_TRUE(Utili::MovimentoPezzi(RulesTest::StartBoard(), 0, -1, "", CheckState::None).empty());
}

// Pawns start with the army-wide team, so turns 0 and 2 may both move the one on 3,1. Moving it
// rewrites piece and team to the mover's colour, and from then on the partner is refused.
TEST(RulesMoveGeneration, UnmovedPawnBelongsToWhicheverPlayerMovesItFirst) {
  RulesTest::Game g;
  EXPECT_TRUE(TurnMayMove(0, g.board[3][1].squadra));
  EXPECT_TRUE(TurnMayMove(2, g.board[3][1].squadra));
  g.Play("3133 ");  // White-blue
  EXPECT_EQ(g.board[3][3], Casella(P::PedoneBiancoBlu, Squadra::BiancoBlu));
  EXPECT_FALSE(TurnMayMove(2, g.board[3][3].squadra));
  // Black's move is here to bring the turn round to 2; Game::Play takes the mover from its own
  // turn counter, not from the entry.
  g.Play("6665 ");
  g.Play("4143 ");  // White-red
  EXPECT_EQ(g.board[4][3], Casella(P::PedoneBiancoRosso, Squadra::BiancoRosso));
  EXPECT_EQ(g.board[4][0].squadra, Squadra::Bianco) << "the king stays army-wide";
}

// ---- check filter ----

struct FilterCase {
  std::string name;
  Board board;
  std::string history;
  CheckState verdict;
  int turn, x, y;
  ListaMovimenti expected;
};

// A destination goes when playing it leaves the mover's own king attackable. The bishop on 4,1
// shields 4,0 from the rook on 4,7, so each diagonal step is dropped. The rook on 4,2 keeps to the
// file and may go as far as 4,5, taking the attacker. In check from 4,5, the bishop on 2,3 keeps
// the two squares on that file it can reach: 4,5 to capture and 4,1 to block.
TEST(RulesCheckFilter, RemovesMovesThatLeaveTheKingListed) {
  // En passant clears two squares of a rank at once: with the king on 0,4 and a rook on 7,4,
  // taking on 2,5 removes both pawns between them, while the step to 3,5 leaves the black pawn as
  // a shield. Castling hangs on the square the king crosses: a rook on 5,7 takes away 5,0 and 6,0
  // with it, though 6,0 is not attacked, while a rook on 1,7 changes nothing, as the king does not
  // cross 1,0. The knights on 1,0, 6,0 and 6,7 block the castling that a row does not test.
  const std::vector<FilterCase> cases = {
      {"a pinned bishop may not leave the line",
       MakeBoard({{P::ReBianco, 4, 0}, {P::AlfiereBiancoBlu, 4, 1}, {P::TorreNeraBlu, 4, 7}}), "",
       CheckState::None, 0, 4, 1, Squares({})},
      {"a pinned rook moves along the line and takes the pinner",
       MakeBoard({{P::ReBianco, 4, 0}, {P::TorreBiancaBlu, 4, 2}, {P::TorreNeraBlu, 4, 5}}), "",
       CheckState::None, 0, 4, 2, Squares({{4, 3}, {4, 4}, {4, 5}, {4, 1}})},
      {"in check: capture the checker or block",
       MakeBoard({{P::ReBianco, 4, 0}, {P::TorreNeraBlu, 4, 5}, {P::AlfiereBiancoBlu, 2, 3}}), "",
       CheckState::ScaccoBianco, 0, 2, 3, Squares({{4, 5}, {4, 1}})},
      {"the same for White-red's bishop on turn 2",
       MakeBoard({{P::ReBianco, 4, 0}, {P::TorreNeraBlu, 4, 5}, {P::AlfiereBiancoRosso, 2, 3}}), "",
       CheckState::ScaccoBianco, 2, 2, 3, Squares({{4, 5}, {4, 1}})},
      {"the king may not step next to the enemy king",
       MakeBoard({{P::ReBianco, 4, 3}, {P::ReNero, 4, 5}}), kKingsMoved, CheckState::None, 0, 4, 3,
       Squares({{5, 3}, {5, 2}, {4, 2}, {3, 2}, {3, 3}})},
      {"en passant that opens the rank to an enemy rook",
       MakeBoard({{P::ReBianco, 0, 4},
                  {P::PedoneBiancoBlu, 3, 4},
                  {P::PedoneNeroBlu, 2, 4},
                  {P::TorreNeraRossa, 7, 4}}),
       "2624 ", CheckState::None, 0, 3, 4, Squares({{3, 5}})},
      {"en passant out of check, taking the checking pawn",
       MakeBoard({{P::ReBianco, 3, 3}, {P::PedoneBiancoBlu, 3, 4}, {P::PedoneNeroBlu, 2, 4}}),
       "2624 ", CheckState::ScaccoBianco, 0, 3, 4, Squares({{2, 5}})},
      {"castling across an attacked square goes with the step",
       MakeBoard({{P::ReBianco, 4, 0},
                  {P::TorreBiancaRossa, 7, 0},
                  {P::TorreNeraBlu, 5, 7},
                  {P::CavalloBiancoBlu, 1, 0}}),
       "", CheckState::None, 0, 4, 0, Squares({{4, 1}, {3, 0}, {3, 1}})},
      {"castling is only refused over [3,0], not [1,0]",
       MakeBoard({{P::ReBianco, 4, 0},
                  {P::TorreBiancaBlu, 0, 0},
                  {P::TorreNeraBlu, 1, 7},
                  {P::CavalloBiancoRosso, 6, 0}}),
       "", CheckState::None, 0, 4, 0, Squares({{4, 1}, {5, 1}, {5, 0}, {3, 0}, {3, 1}, {2, 0}})},
      {"castling into check",
       MakeBoard({{P::ReNero, 4, 7},
                  {P::TorreNeraBlu, 0, 7},
                  {P::AlfiereBiancoBlu, 5, 4},
                  {P::CavalloNeroRosso, 6, 7}}),
       "", CheckState::None, 1, 4, 7, Squares({{5, 7}, {5, 6}, {4, 6}, {3, 7}})},
  };
  for (const FilterCase& c : cases) {
    const ListaMovimenti raw = Utili::MovimentoPezzi(c.board, c.x, c.y, c.history, c.verdict);
    EXPECT_EQ(Show(Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(
                  c.board, raw, c.turn, c.x, c.y, c.history, c.verdict)),
              Show(c.expected))
        << c.name;
    EXPECT_EQ(Show(Reference::TogliereDaiMovimentiIMovimentiCheCausanoScacco(
                  c.board, raw, c.turn, c.x, c.y, c.history, c.verdict)),
              Show(c.expected))
        << "reference: " << c.name;
  }
}

TEST(RulesCheckFilter, KeepsInputOrderAndCopesWithOddLists) {
  // With no enemy piece on the board nothing can attack the king, so whatever is dropped below is
  // dropped for another reason.
  const Board b = MakeBoard({{P::ReBianco, 4, 0}, {P::TorreBiancaBlu, 2, 2}});
  EXPECT_TRUE(
      Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, {}, 0, 2, 2, "", CheckState::None)
          .empty());
  // The filter plays whatever list it gets, in its order; squares off the board are dropped.
  const ListaMovimenti odd = Squares({{7, 2}, {2, 7}, {0, 2}, {9, 9}, {2, 3}});
  EXPECT_EQ(Show(Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, odd, 0, 2, 2, "",
                                                                       CheckState::None)),
            Show(Squares({{7, 2}, {2, 7}, {0, 2}, {2, 3}})));
  EXPECT_TRUE(
      Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, odd, 0, -1, 2, "", CheckState::None)
          .empty());
}

// ---- verdict ----

struct VerdictCase {
  std::string name;
  Board board;
  // The player who has just moved, not the one being judged: that is the next turn, so 3 asks
  // about turn 0, White-blue.
  int turno;
  std::string history;
  CheckState before;
  CheckState expected;
};

// Stallo covers both stalemate and a draw for lack of material. The material rule outranks check:
// with bishop against knight, the bishop on 2,2 attacks the king on 7,7 along an open diagonal and
// the result is still Stallo, not ScaccoNero. Two knights do not count as too little.
TEST(RulesVerdict, JudgesTheArmyThatMovesNext) {
  // White-blue has only a boxed-in king; White-red's pawn could move but does not count.
  const Board boxed = MakeBoard({{P::ReBianco, 7, 0},
                                 {P::PedoneBiancoRosso, 0, 3},
                                 {P::ReNero, 7, 7},
                                 {P::ReginaNeraBlu, 5, 1}});
  // The queen on 5,2 gives check through 6,1. The rook on 0,1 covers 6,1 and 7,1 and the knight on
  // 7,2 covers 6,0, so the king has no square. White-red's rook can drop from 6,5 to 6,1 and
  // block, which is why the same board is mate for turn 0 and plain check for turn 2.
  const Board boxedInCheck = MakeBoard({{P::ReBianco, 7, 0},
                                        {P::PedoneBiancoRosso, 0, 3},
                                        {P::ReNero, 7, 7},
                                        {P::ReginaNeraBlu, 5, 2},
                                        {P::TorreNeraBlu, 0, 1},
                                        {P::CavalloNeroRosso, 7, 2},
                                        {P::TorreBiancaRossa, 6, 5}});
  // The back-rank row turns on the partner rule as well: after turno 2 it is Black-red's move, and
  // the pawns on 6,6 and 7,6 are blue, so only the king could answer. Those pawns fill two of its
  // squares and the rook on 0,7 covers 6,7. kKingsMoved matters in the stalemate and mate rows:
  // with an empty history the generator can list castling squares for a king standing away from
  // home.
  const std::vector<VerdictCase> cases = {
      {"start position, empty history", RulesTest::StartBoard(), 3, "", CheckState::None,
       CheckState::None},
      {"only the next player's moves count: stalemate", boxed, 3, kKingsMoved, CheckState::None,
       CheckState::Stallo},
      {"only the next player's moves count: mate", boxedInCheck, 3, kKingsMoved, CheckState::None,
       CheckState::ScaccoMattoBianco},
      {"White-red to move can block with its rook", boxedInCheck, 1, kKingsMoved, CheckState::None,
       CheckState::ScaccoBianco},
      {"check with a way out",
       MakeBoard({{P::ReNero, 4, 7}, {P::TorreBiancaBlu, 4, 0}, {P::ReBianco, 0, 0}}), 0,
       kKingsMoved, CheckState::None, CheckState::ScaccoNero},
      {"mate on the back rank",
       MakeBoard({{P::ReNero, 7, 7},
                  {P::PedoneNeroBlu, 6, 6},
                  {P::PedoneNeroBlu, 7, 6},
                  {P::TorreBiancaBlu, 0, 7},
                  {P::ReBianco, 0, 0},
                  {P::PedoneBiancoBlu, 0, 1}}),
       2, kKingsMoved, CheckState::None, CheckState::ScaccoMattoNero},
      {"bishop against knight is a draw even with check",
       MakeBoard({{P::ReBianco, 0, 0},
                  {P::AlfiereBiancoBlu, 2, 2},
                  {P::ReNero, 7, 7},
                  {P::CavalloNeroBlu, 5, 4}}),
       0, "", CheckState::None, CheckState::Stallo},
      {"two knights against a king is not",
       MakeBoard({{P::ReBianco, 0, 0},
                  {P::CavalloBiancoBlu, 2, 2},
                  {P::CavalloBiancoRosso, 3, 3},
                  {P::ReNero, 7, 7}}),
       0, "", CheckState::None, CheckState::None},
      {"kings alone", MakeBoard({{P::ReBianco, 0, 0}, {P::ReNero, 7, 7}}), 1, "", CheckState::None,
       CheckState::Stallo},
  };
  for (const VerdictCase& c : cases) {
    EXPECT_EQ(Utili::CheckScaccoScaccoMattoStallo(c.board, c.turno, c.history, c.before),
              c.expected)
        << c.name;
    EXPECT_EQ(Reference::CheckScaccoScaccoMattoStallo(c.board, c.turno, c.history, c.before),
              c.expected)
        << "reference: " << c.name;
  }
}

TEST(RulesVerdict, CaptureLeavingBishopAgainstKnightEndsTheGame) {
  // White-blue's bishop takes the last rook and gives check at the same time.
  Board b = MakeBoard({{P::ReBianco, 0, 0},
                       {P::AlfiereBiancoBlu, 1, 1},
                       {P::TorreNeraBlu, 5, 5},
                       {P::ReNero, 7, 7},
                       {P::CavalloNeroRosso, 4, 7}});
  // The call plays the move on b itself and returns the taken square and the longer history. The
  // arguments run turn 0, from 1,1, to 5,5; the empty text is the history before the move.
  const auto r = Utili::SpostamentoPezziMovimento(b, 0, 1, 1, 5, 5, "");
  EXPECT_EQ(r->casellaPezzoMangiato.pezzo, P::TorreNeraBlu);
  // Judges the board the capture left: bishop against knight, with the bishop on 5,5 attacking 7,7
  // through 6,6. Passing turno 0 asks about Black, and the draw has to win over the check.
  EXPECT_EQ(Utili::CheckScaccoScaccoMattoStallo(b, 0, r->cronologia, CheckState::None),
            CheckState::Stallo);
}

}  // namespace
