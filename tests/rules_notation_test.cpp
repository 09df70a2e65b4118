// Algebraic notation of moves and histories, and its reading back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rules/engine.h"
#include "rules/history.h"
#include "rules/notation.h"
#include "rules/partita.h"
#include "rules_helpers.h"

namespace {

using rules::Sq;
using RulesTest::MakeBoard;

// A square named as players name it: "e4" is [4, 3].
int At(const char* name) { return Sq(name[0] - 'a', name[1] - '1'); }

// Replays a recorded history on the two formations and hands back the position it leads to.
// Partita::Check fills `played` through the pointer. The problem is tested with EXPECT, because
// gtest's ASSERT macros return without a value and so cannot be used in a function that returns a
// Partita; a refused history therefore marks the test failed but still returns.
Partita FromHistory(std::string_view fw, std::string_view fb, std::string_view h) {
  MatchStart start;
  start.formazioneBianchi = std::string(fw);
  start.formazioneNeri = std::string(fb);
  start.cronologiaMovimenti = std::string(h);
  Partita played;
  const HistoryCheck check = Partita::Check(start, &played);
  EXPECT_TRUE(check.problem.empty()) << h << ": " << check.problem;
  return played;
}

// A move by square indexes from 0 to 63. `promotion` is None both for a move that does not promote
// and for a promotion left open.
struct Move {
  int from, to;
  Pezzi promotion;
};

// Every legal move of the player to move through the public operations; a
// promotion four times, and once more left open.
std::vector<Move> LegalMoves(const Partita& p) {
  std::vector<Move> out;
  for (int s = 0; s < 64; ++s)
    for (const uint8_t to : p.Destinations(s)) {
      // A hand-set king beside g1 with its castling rights lists g1 twice: one move.
      if (std::any_of(out.begin(), out.end(),
                      [&](const Move& m) { return m.from == s && m.to == to; }))
        continue;
      // Turns run from 0 to 3 with White on the even ones, so a pawn promotes on rank index 7 when
      // the turn is even and on 0 when it is odd.
      const bool promotes = IsPawn(p.At(s).pezzo) && rules::RankOf(to) == ((p.Turn() & 1) ? 0 : 7);
      // The entry with None goes in for promoting moves too: there it stands for the promotion
      // left open, which has its own text ("e8" beside "e8=Q").
      out.push_back({s, to, Pezzi::None});
      if (promotes)
        for (Pezzi g : {Pezzi::Regina, Pezzi::Torre, Pezzi::Alfiere, Pezzi::Cavallo})
          out.push_back({s, to, g});
    }
  return out;
}

// Builds the five characters of a history entry: file and rank digits of the origin, the same for
// the destination, then the promotion letter. e2 to e4 gives "4143 ", the last character being a
// blank when nothing is promoted; b7 to a8 with a knight gives "1607C". It is built here apart
// from Notation, so that the reader's results have something to be compared with.
std::string EntryOf(const Move& m) {
  return {static_cast<char>('0' + rules::FileOf(m.from)),
          static_cast<char>('0' + rules::RankOf(m.from)),
          static_cast<char>('0' + rules::FileOf(m.to)),
          static_cast<char>('0' + rules::RankOf(m.to)), History::PromotionLetter(m.promotion)};
}

// Kings kept far from the action so that only the pieces under test matter.
constexpr RulesTest::Placed kWhiteKing{Pezzi::ReBianco, 7, 0};  // h1
constexpr RulesTest::Placed kBlackKing{Pezzi::ReNero, 7, 7};    // h8

// One row of the table: a position, a move in it and the text expected. The position is a
// function, so the board or history is built only when the row is run.
struct Case {
  const char* what;
  std::function<Partita()> position;
  const char* from;
  const char* to;
  Pezzi promotion;
  const char* san;
};

// Runs a table of positions in both directions: the move must give the expected text, and that
// text must give back the entry of the same move.
TEST(RulesNotation, WritesEachKindOfMove) {
  // Two knights both reaching d2 (from b1 and f3), as a board of the given owners.
  const auto knights = [](Pezzi b1, Pezzi f3, int turn) {
    // Captures by copy, since the returned function is called long after the parameters of the
    // outer lambda are gone.
    return [=] {
      return Partita::FromBoard(MakeBoard({kWhiteKing, kBlackKing, {b1, 1, 0}, {f3, 5, 2}}), turn);
    };
  };
  const auto board = [](std::initializer_list<RulesTest::Placed> pieces, int turn) {
    // The board is built now and captured by value. Capturing `pieces` instead would not do: an
    // initializer_list does not own its elements, and those of a list written inside the table are
    // gone by the time the row is run.
    const Board b = MakeBoard(pieces);
    return [=] { return Partita::FromBoard(b, turn); };
  };
  // Only the pointers are captured, which is enough because the rows pass string literals. The
  // entries also decide who moves: players take turns in the order 0 to 3, so two entries leave
  // White-red to move and four bring the turn back to White-blue.
  const auto history = [](const char* fw, const char* fb, const char* h) {
    return [=] { return FromHistory(fw, fb, h); };
  };
  // White-blue's queens on a1, a3 and c1 all reach b2; White-red's on c3 as well.
  const std::initializer_list<RulesTest::Placed> queens = {kWhiteKing,
                                                           {Pezzi::ReNero, 6, 5},
                                                           {Pezzi::ReginaBiancaBlu, 0, 0},
                                                           {Pezzi::ReginaBiancaBlu, 0, 2},
                                                           {Pezzi::ReginaBiancaBlu, 2, 0},
                                                           {Pezzi::ReginaBiancaRossa, 2, 2}};
  // A White-blue pawn on e7 beside a Black rook on f8, Black's king on a8.
  const std::initializer_list<RulesTest::Placed> seventh = {kWhiteKing,
                                                            {Pezzi::ReNero, 0, 7},
                                                            {Pezzi::PedoneBiancoBlu, 4, 6},
                                                            {Pezzi::TorreNeraBlu, 5, 7}};
  // White's king and both rooks home, the squares between them empty.
  const std::initializer_list<RulesTest::Placed> castling = {
      {Pezzi::ReBianco, 4, 0}, {Pezzi::TorreBiancaBlu, 0, 0}, {Pezzi::TorreBiancaRossa, 7, 0},
      {Pezzi::ReNero, 4, 7},   {Pezzi::TorreNeraBlu, 0, 7},   {Pezzi::TorreNeraRossa, 7, 7}};
  // The origin is the file if that singles out the piece among the player's own that can make the
  // move, else the rank, else both. With the queens: the one on a1 shares file a with a3 and rank
  // 1 with c1, so it needs "Qa1b2"; the one on a3 shares only the file, hence "Q3b2"; the one on
  // c1 has its file to itself, hence "Qcb2", for c3 is the partner's. In the check and mate rows
  // the formation "012" lacks the 3, which leaves the queen to the second player of that colour.
  const std::vector<Case> cases = {
      // Whose pieces count.
      {"the partner's knight reaching d2 does not count",
       knights(Pezzi::CavalloBiancoBlu, Pezzi::CavalloBiancoRosso, 0), "b1", "d2", Pezzi::None,
       "Nd2"},
      {"nor for the partner moving it",
       knights(Pezzi::CavalloBiancoBlu, Pezzi::CavalloBiancoRosso, 2), "f3", "d2", Pezzi::None,
       "Nd2"},
      {"the same player's two knights: the file",
       knights(Pezzi::CavalloBiancoBlu, Pezzi::CavalloBiancoBlu, 0), "b1", "d2", Pezzi::None,
       "Nbd2"},
      {"the other of them", knights(Pezzi::CavalloBiancoBlu, Pezzi::CavalloBiancoBlu, 0), "f3",
       "d2", Pezzi::None, "Nfd2"},
      {"Black-red's two knights", knights(Pezzi::CavalloNeroRosso, Pezzi::CavalloNeroRosso, 3),
       "f3", "d2", Pezzi::None, "Nfd2"},
      {"a knight the player may not move for a pin does not count",
       board({kWhiteKing,
              kBlackKing,
              {Pezzi::CavalloBiancoBlu, 1, 0},
              {Pezzi::CavalloBiancoBlu, 5, 2},
              {Pezzi::AlfiereNeroBlu, 3, 4}},
             0),
       "b1", "d2", Pezzi::None, "Nd2"},
      // File, rank, both.
      {"two rooks on one file: the rank",
       board({kWhiteKing, kBlackKing, {Pezzi::TorreBiancaBlu, 0, 0}, {Pezzi::TorreBiancaBlu, 0, 4}},
             0),
       "a1", "a3", Pezzi::None, "R1a3"},
      {"the other rook, taking",
       board({kWhiteKing,
              kBlackKing,
              {Pezzi::TorreBiancaBlu, 0, 0},
              {Pezzi::TorreBiancaBlu, 0, 4},
              {Pezzi::CavalloNeroBlu, 0, 2}},
             0),
       "a5", "a3", Pezzi::None, "R5xa3"},
      {"queens on its file and its rank: both", board(queens, 0), "a1", "b2", Pezzi::None, "Qa1b2"},
      {"a3 shares a file only", board(queens, 0), "a3", "b2", Pezzi::None, "Q3b2"},
      {"c1 shares a rank only", board(queens, 0), "c1", "b2", Pezzi::None, "Qcb2"},
      {"the partner's queen is alone among its own", board(queens, 2), "c3", "b2", Pezzi::None,
       "Qb2"},
      // Castling.
      {"castling king side", board(castling, 0), "e1", "g1", Pezzi::None, "O-O"},
      {"castling queen side", board(castling, 2), "e1", "c1", Pezzi::None, "O-O-O"},
      {"Black castling king side", board(castling, 1), "e8", "g8", Pezzi::None, "O-O"},
      {"Black castling queen side", board(castling, 3), "e8", "c8", Pezzi::None, "O-O-O"},
      {"castling whose rook gives check",
       board({{Pezzi::ReBianco, 4, 0}, {Pezzi::TorreBiancaRossa, 7, 0}, {Pezzi::ReNero, 5, 5}}, 0),
       "e1", "g1", Pezzi::None, "O-O+"},
      {"a king step beside castling", board(castling, 0), "e1", "f1", Pezzi::None, "Kf1"},
      // Promotions.
      {"promotion to a queen, checking along the rank", board(seventh, 0), "e7", "e8",
       Pezzi::Regina, "e8=Q+"},
      {"promotion to a rook, checking", board(seventh, 0), "e7", "e8", Pezzi::Torre, "e8=R+"},
      {"promotion to a bishop", board(seventh, 0), "e7", "e8", Pezzi::Alfiere, "e8=B"},
      {"promotion to a knight", board(seventh, 0), "e7", "e8", Pezzi::Cavallo, "e8=N"},
      {"a promotion left open", board(seventh, 0), "e7", "e8", Pezzi::None, "e8"},
      {"capture and promotion", board(seventh, 0), "e7", "f8", Pezzi::Cavallo, "exf8=N"},
      {"capture and promotion to a queen, checking", board(seventh, 0), "e7", "f8", Pezzi::Regina,
       "exf8=Q+"},
      {"Black-red promoting", board({kWhiteKing, kBlackKing, {Pezzi::PedoneNeroRosso, 2, 1}}, 3),
       "c2", "c1", Pezzi::Regina, "c1=Q+"},
      // Pawns and captures.
      {"a pawn's double step", history("0123", "0123", ""), "e2", "e4", Pezzi::None, "e4"},
      {"White-red's knight from home", history("0123", "0123", "4143 4644 "), "g1", "f3",
       Pezzi::None, "Nf3"},
      {"a pawn capture", history("0123", "0123", "4143 3634 1112 6665 "), "e4", "d5", Pezzi::None,
       "exd5"},
      {"en passant", history("0123", "0123", "4143 0605 7172 7675 4344 0504 7273 3634 "), "e5",
       "d6", Pezzi::None, "exd6"},
      {"a piece capture",
       board(
           {kWhiteKing, kBlackKing, {Pezzi::CavalloBiancoBlu, 2, 2}, {Pezzi::PedoneNeroBlu, 3, 4}},
           0),
       "c3", "d5", Pezzi::None, "Nxd5"},
      {"a knight from home", history("0123", "0123", ""), "b1", "c3", Pezzi::None, "Nc3"},
      // Check and mate.
      {"check", history("012", "0123", "4143 5654 "), "d1", "h5", Pezzi::None, "Qh5+"},
      {"mate", history("0123", "012", "5152 4644 6163 "), "d8", "h4", Pezzi::None, "Qh4#"},
  };
  for (const Case& c : cases) {
    const Partita p = c.position();
    // EXPECT lets the reading below run even when the text is wrong, so one run shows which of the
    // two directions fails.
    EXPECT_EQ(Notation::San(p, At(c.from), At(c.to), c.promotion), c.san) << c.what;
    // Read back to the same move.
    const Result<std::string> entry = Notation::EntryOfSan(p, c.san);
    // Must be ASSERT: the next line dereferences the result, which holds an entry only on success.
    ASSERT_TRUE(entry.Ok()) << c.what << ": " << entry.Reason();
    EXPECT_EQ(*entry, EntryOf({At(c.from), At(c.to), c.promotion})) << c.what;
  }
}

// A move that cannot be played is answered with an empty string, whether it is given as squares or
// as a history entry.
TEST(RulesNotation, IllegalMovesHaveNoNotation) {
  const Partita start;
  EXPECT_EQ(Notation::San(start, At("e2"), At("e5")), "");
  EXPECT_EQ(Notation::San(start, At("e7"), At("e5")), "");  // not White-blue's
  // The step itself is legal; naming a promotion piece for a pawn that does not reach its last
  // rank makes it illegal.
  EXPECT_EQ(Notation::San(start, At("e2"), At("e4"), Pezzi::Regina), "");
  // Squares outside 0 to 63 are also answered with the empty text, so a caller need not check the
  // range first.
  EXPECT_EQ(Notation::San(start, -1, 64), "");
  EXPECT_EQ(Notation::SanOfEntry(start, "4143 "), "e4");
  // In turn: the fifth character missing, a last character that is no promotion letter, a rank
  // digit beyond 7, nothing at all, and a well-formed entry for a step of four ranks.
  for (const char* bad : {"4143", "4143X", "4943 ", "", "4145 "})
    EXPECT_EQ(Notation::SanOfEntry(start, bad), "") << bad;
}

// Turns whole histories into lists of texts, one for each entry, and checks that a bad formation
// or entry is refused with a reason that points at it.
TEST(RulesNotation, HistoryInNotation) {
  // The last entry, 4435, takes en passant: the pawn on e5 goes to the empty d6 just after 3634
  // brought a Black pawn from d7 to d5. It must be written "exd6" although no piece stands on the
  // destination.
  const Result<std::vector<std::string>> en =
      Notation::HistorySan("0123", "0123", "4143 0605 7172 7675 4344 0504 7273 3634 4435 ");
  ASSERT_TRUE(en.Ok()) << en.Reason();
  EXPECT_EQ(*en,
            (std::vector<std::string>{"e4", "a6", "h3", "h6", "e5", "a5", "h4", "d5", "exd6"}));
  // No moves is a valid history and gives an empty list, not an error; empty formation strings are
  // accepted here as well.
  const Result<std::vector<std::string>> none = Notation::HistorySan("", "", "");
  ASSERT_TRUE(none.Ok());
  EXPECT_TRUE(none->empty());
  // A promotion left open, with play going on after it.
  const std::string toPromote =
      "0103 1725 7172 7675 0304 2544 7273 7574 0405 4465 6162 5655 0516 6544 6263 5554 ";
  // The sixteen entries of `toPromote` bring a White-blue pawn by a4, a5 and a6 to b7 and leave
  // White-blue to move. Entry 16, counted from 0, is then 1607, b7 taking on a8. Its closing blank
  // leaves the promotion open, so the text has no "=", and Black's 0605 can still follow.
  const Result<std::vector<std::string>> left =
      Notation::HistorySan("0123", "0123", toPromote + "1607 0605 ");
  ASSERT_TRUE(left.Ok()) << left.Reason();
  EXPECT_EQ(left->at(16), "bxa8");
  EXPECT_EQ(left->at(17), "a6");
  // The same capture with the promotion letter C, which is written "=N".
  const Result<std::vector<std::string>> knight =
      Notation::HistorySan("0123", "0123", toPromote + "1607C");
  ASSERT_TRUE(knight.Ok()) << knight.Reason();
  EXPECT_EQ(knight->back(), "bxa8=N");

  // `mentions` is a fragment the reason must contain, so the rest of the message can be reworded
  // without breaking the test.
  struct Refused {
    const char *fw, *fb, *history, *mentions;
  };
  // Text that does not split into entries is reported as a malformed history, while a well-formed
  // entry that cannot be played is quoted. In "4143 4644 4144 " the third entry starts from e2,
  // which the first one has emptied. "4143R" names a promotion on a step to the fourth rank, and
  // "0000 " goes nowhere.
  const std::vector<Refused> refused = {
      {"0163", "0123", "", "White's formation"},      {"0123", "06", "", "Black's formation"},
      {"0123", "0123", "41x3 ", "malformed history"}, {"0123", "0123", "4143", "malformed history"},
      {"0123", "0123", "4143 4644 4144 ", "'4144 '"}, {"0123", "0123", "4143R", "'4143R'"},
      {"0123", "0123", "0000 ", "'0000 '"},
  };
  for (const Refused& r : refused) {
    const Result<std::vector<std::string>> got = Notation::HistorySan(r.fw, r.fb, r.history);
    ASSERT_FALSE(got.Ok()) << r.history;
    EXPECT_NE(got.Reason().find(r.mentions), std::string::npos) << got.Reason();
  }
}

// The reader takes more than the writer produces: blanks around the text, an origin that was not
// needed, a missing check or mate mark, and zeros for castling. All of these must still lead to
// the one entry meant.
TEST(RulesNotation, ReadsWhatPlayersWrite) {
  const Partita start;
  struct Accepted {
    const char* san;
    const char* entry;
  };
  // From the start only the knight on b1 (file 1, rank 0) reaches c3 (2, 2), so the plain text and
  // the three with an origin all give "1022 ".
  for (const Accepted& a : std::vector<Accepted>{{"e4", "4143 "},
                                                 {" Nc3 ", "1022 "},
                                                 {"Nbc3", "1022 "},
                                                 {"Nb1c3", "1022 "},
                                                 {"N1c3", "1022 "},
                                                 {"a3", "0102 "}}) {
    const Result<std::string> e = Notation::EntryOfSan(start, a.san);
    ASSERT_TRUE(e.Ok()) << a.san << ": " << e.Reason();
    EXPECT_EQ(*e, a.entry) << a.san;
  }
  // A mark may be left out, not misstated.
  const Partita mate = FromHistory("0123", "012", "5152 4644 6163 ");
  EXPECT_EQ(*Notation::EntryOfSan(mate, "Qh4"), "3773 ");
  EXPECT_EQ(*Notation::EntryOfSan(mate, "Qh4#"), "3773 ");
  // A mark that is present must be the right one: "+" is refused on a mate, and on the next line
  // on a move that gives no check.
  EXPECT_FALSE(Notation::EntryOfSan(mate, "Qh4+").Ok());
  EXPECT_FALSE(Notation::EntryOfSan(start, "e4+").Ok());
  const Partita castle = Partita::FromBoard(
      MakeBoard({{Pezzi::ReBianco, 4, 0}, {Pezzi::TorreBiancaBlu, 7, 0}, {Pezzi::ReNero, 0, 7}}),
      0);
  EXPECT_EQ(*Notation::EntryOfSan(castle, "0-0"), "4060 ");
  EXPECT_EQ(*Notation::EntryOfSan(castle, "O-O"), "4060 ");
  // The partner's knights do not make White-red's ambiguous.
  const Partita partner = Partita::FromBoard(MakeBoard({kWhiteKing,
                                                        kBlackKing,
                                                        {Pezzi::CavalloBiancoBlu, 1, 0},
                                                        {Pezzi::CavalloBiancoBlu, 5, 2},
                                                        {Pezzi::CavalloBiancoRosso, 1, 2}}),
                                             2);
  // Three knights on the board reach d2, but only the one on b3 is White-red's, so "Nd2" is
  // complete and reads as b3 (1, 2) to d2 (3, 1).
  EXPECT_EQ(*Notation::EntryOfSan(partner, "Nd2"), "1231 ");
}

// Checks that the reader refuses rather than guesses, and that the reason tells the cases apart:
// text that is not notation, notation that fits no legal move, a move that fits several, a
// promotion still to be chosen, and a game that is over.
TEST(RulesNotation, RefusesWhatIsNotExactlyOneLegalMove) {
  const Partita start;
  const Board twoKnights = MakeBoard({kWhiteKing,
                                      kBlackKing,
                                      {Pezzi::CavalloBiancoBlu, 1, 0},
                                      {Pezzi::CavalloBiancoBlu, 5, 2},
                                      {Pezzi::CavalloBiancoRosso, 1, 2}});
  // One board seen by two players. White-blue has the knights on b1 and f3, White-red the one on
  // b3, so the same text can be good for one and refused for the other.
  const Partita knights = Partita::FromBoard(twoKnights, 0);
  const Partita partner = Partita::FromBoard(twoKnights, 2);
  Partita pending =
      Partita::FromBoard(MakeBoard({kWhiteKing, kBlackKing, {Pezzi::PedoneBiancoBlu, 0, 6}}), 0);
  // Played without a promotion piece, the move is accepted but leaves the promotion pending, and
  // until that is settled no other move is read, not even a king step like Kg1.
  ASSERT_TRUE(pending.Play(At("a7"), At("a8")).Ok());
  struct Refused {
    const char* what;
    Partita position;  // a copy: some are built in place
    const char* san;
    const char* mentions;
  };
  // The split between "notation" and "no legal move" is that of form and position. "e4=Q" is well
  // formed but fits no move, while "e8=K" can never be one. "Nfd4" is refused to White-red though
  // its knight on b3 does reach d4, because the origin written is the partner's. Blanks around a
  // text are dropped, but a line break is not.
  const std::vector<Refused> refused = {
      {"ambiguous", knights, "Nd2", "Nbd2 or Nfd2"},
      {"ambiguous taking too", knights, "Nxd2", "no legal move"},
      {"the partner's knight is not the player's", knights, "Nc5", "no legal move of White-blue"},
      {"the player's knight is not the partner's", partner, "Nfd4", "no legal move of White-red"},
      {"illegal for the player to move", start, "e5", "no legal move"},
      {"a Black move on White-blue's turn", start, "e6", "no legal move"},
      {"a capture of nothing", start, "Nxc3", "no legal move"},
      {"a pawn's step written as a capture", start, "exe4", "no legal move"},
      {"a pawn's capture without its file", FromHistory("0123", "0123", "4143 3634 1112 6665 "),
       "xd5", "notation"},
      {"a pawn's capture without x", FromHistory("0123", "0123", "4143 3634 1112 6665 "), "ed5",
       "notation"},
      {"castling through pieces", start, "O-O", "no legal move"},
      {"a bishop that cannot go", start, "Bb5", "no legal move"},
      {"a promotion that does not promote", start, "e4=Q", "no legal move"},
      {"a pawn named with a letter", start, "Pe4", "notation"},
      {"a long move", start, "e2e4", "notation"},
      {"nothing", start, "", "notation"},
      {"blanks", start, "   ", "notation"},
      {"a word", start, "hello", "notation"},
      {"off the board", start, "Nz9", "notation"},
      {"rank nine", start, "e9", "notation"},
      {"doubled capture", start, "Nxxf3", "notation"},
      {"a king from a promotion", start, "e8=K", "notation"},
      {"a piece promoting", start, "Ne8=Q", "notation"},
      {"a letter alone", start, "N", "notation"},
      {"marks alone", start, "++", "notation"},
      {"lower-case castling", start, "o-o", "notation"},
      {"too many castlings", start, "O-O-O-O", "notation"},
      {"a control byte", start, "e4\n", "notation"},
      {"no move until the promotion is chosen", pending, "Kg1", "promotion"},
      {"no move after the mate", FromHistory("0123", "012", "5152 4644 6163 3773 "), "a3", "over"},
  };
  for (const Refused& r : refused) {
    const Result<std::string> got = Notation::EntryOfSan(r.position, r.san);
    // The message may dereference `got` because gtest evaluates it only when the assertion fails,
    // which is when there is an entry to show.
    ASSERT_FALSE(got.Ok()) << r.what << ": " << *got;
    EXPECT_NE(got.Reason().find(r.mentions), std::string::npos) << r.what << ": " << got.Reason();
  }
}

// A formation the editor could write: one piece of each pair blue, the queen either way.
std::string RandomFormation(std::mt19937& rng) {
  std::string f;
  // pick[i] decides the pair made of slots i and 6 - i: true gives the lower slot to blue, false
  // the upper one. The elements of a braced list are evaluated left to right, so a given seed
  // yields the same formation.
  const bool pick[3] = {rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0};
  for (int slot = 0; slot < 3; ++slot)
    if (pick[slot]) f += static_cast<char>('0' + slot);
  if (rng() % 2) f += '3';
  // Goes upwards so that the digits come out in ascending order. Picks of true, false, true give
  // "02", then perhaps "3", then "5", as slot 5 is the other half of pair 1.
  for (int slot = 4; slot < 7; ++slot)
    if (!pick[6 - slot]) f += static_cast<char>('0' + slot);
  return f;
}

// Counts what the random games came across. The tests compare the totals with minimums at the end,
// since a run that never met a promotion or an ambiguity would pass without having tested it.
struct Seen {
  int positions = 0, disambiguated = 0, bothOrigins = 0, promotions = 0, castlings = 0, mates = 0;
};

// Every legal move of the position has its own text, the text reads back to
// that move, and an origin is written only where leaving it out (or keeping
// only the part that was not chosen) makes the text ambiguous.
void CheckEveryMove(const Partita& p, Seen& seen) {
  ++seen.positions;
  std::set<std::string> texts;
  for (const Move& m : LegalMoves(p)) {
    const std::string san = Notation::San(p, m.from, m.to, m.promotion);
    ASSERT_FALSE(san.empty()) << EntryOf(m) << " after '" << p.Cronologia() << "'";
    // insert reports false when the text is already there, that is, when two different moves were
    // written alike.
    EXPECT_TRUE(texts.insert(san).second)
        << "two moves written " << san << " after '" << p.Cronologia() << "'";
    const Result<std::string> back = Notation::EntryOfSan(p, san);
    ASSERT_TRUE(back.Ok()) << san << " after '" << p.Cronologia() << "': " << back.Reason();
    EXPECT_EQ(*back, EntryOf(m)) << san << " after '" << p.Cronologia() << "'";
    // Leaves pawn moves and castling aside. The letter has to be at position 0: "e8=Q" has its Q
    // at 3 and is skipped too.
    if (san.find_first_of("KQRBN") != 0) continue;
    // A piece's text is its letter, the origin, x and the destination.
    std::string core = san;
    while (core.back() == '+' || core.back() == '#') core.pop_back();
    // With the marks gone, "Qa1xb2+" is "Qa1xb2"; without the x it is "Qa1b2", five characters, so
    // the origin is the 2 after the letter, "a1", and the destination "b2". "Nd2" leaves an origin
    // of length 0. The x is remembered, as the shortened texts below need it to be refused for
    // ambiguity and not for a missing capture.
    const bool capture = core.find('x') != std::string::npos;
    if (capture) core.erase(core.find('x'), 1);
    const std::string origin = core.substr(1, core.size() - 3), dest = core.substr(core.size() - 2);
    const std::string letter = core.substr(0, 1), x = capture ? "x" : "";
    if (origin.empty()) continue;
    ++seen.disambiguated;
    EXPECT_FALSE(Notation::EntryOfSan(p, letter + x + dest).Ok())
        << san << " needs no origin after '" << p.Cronologia() << "'";
    if (origin.size() == 2) {
      ++seen.bothOrigins;
      // Both parts are justified only if neither the file nor the rank would do alone, so each is
      // tried without the other.
      EXPECT_FALSE(Notation::EntryOfSan(p, letter + origin[0] + x + dest).Ok()) << san;
      EXPECT_FALSE(Notation::EntryOfSan(p, letter + origin[1] + x + dest).Ok()) << san;
    } else if (origin[0] >= '1' && origin[0] <= '8') {
      // The rank only where the file does not tell them apart.
      const char file = static_cast<char>('a' + rules::FileOf(m.from));
      // For "Q3b2" from a3 this tries "Qab2", which must be refused because another queen of the
      // player stands on file a.
      EXPECT_FALSE(Notation::EntryOfSan(p, letter + file + x + dest).Ok()) << san;
    }
  }
}

// Plays random legal moves, checking every position on the way; returns the
// texts of the moves played.
std::vector<std::string> PlayRandomly(Partita& p, std::mt19937& rng, int plies, Seen& seen) {
  std::vector<std::string> written;
  // Ends after `plies` moves, or sooner when the game is over or no move is left.
  for (int ply = 0; ply < plies && !p.Over(); ++ply) {
    const std::vector<Move> moves = LegalMoves(p);
    if (moves.empty()) break;
    CheckEveryMove(p, seen);
    // Lean towards castling, captures, promotions and pawns so that they all happen.
    std::vector<Move> rare, castling;
    for (const Move& m : moves) {
      const Pezzi piece = p.At(m.from).pezzo;
      const bool king = piece == Pezzi::ReBianco || piece == Pezzi::ReNero;
      // Castling is recognised by the king going two files at once, which no ordinary king step
      // does.
      if (king && std::abs(rules::FileOf(m.to) - rules::FileOf(m.from)) == 2) castling.push_back(m);
      if (m.promotion != Pezzi::None || p.At(m.to).pezzo != Pezzi::None ||
          (IsPawn(piece) && rng() % 2))
        rare.push_back(m);
    }
    // When castling is possible it is chosen half the time; otherwise two times in three the move
    // comes from `rare`, if that has any, and in the remaining cases from all the moves. The tests
    // for empty lists come first, so there is no remainder by zero.
    const Move m = !castling.empty() && rng() % 2 ? castling[rng() % castling.size()]
                   : !rare.empty() && rng() % 3   ? rare[rng() % rare.size()]
                                                  : moves[rng() % moves.size()];
    // Written before the move is played, since the text depends on the position the move starts
    // from.
    written.push_back(Notation::San(p, m.from, m.to, m.promotion));
    // rfind with position 0 tests only the beginning, so this counts both "O-O" and "O-O-O", with
    // or without a mark.
    seen.castlings += written.back().rfind("O-O", 0) == 0;
    seen.promotions += m.promotion != Pezzi::None;
    EXPECT_TRUE(p.Play(m.from, m.to, m.promotion).Ok());
    // A promotion chosen with None is still pending after Play. It has to be declared open, or the
    // next move of the game would be refused.
    if (p.PromotionPending()) {
      EXPECT_TRUE(p.LeavePromotionOpen().Ok());
    }
  }
  seen.mates += p.WhyOver() == Outcome::Checkmate;
  return written;
}

// Random games from the formations: the checks above on every position, and
// the history reads as its moves were written.
TEST(RulesNotation, RoundTripsOverRandomGames) {
  // A fixed seed makes a failure repeatable. The standard fixes the sequence of mt19937, and the
  // draws are reduced with % instead of the library's distributions, whose results may differ
  // between implementations.
  std::mt19937 rng(20261223);
  Seen seen;
  for (int game = 0; game < 40; ++game) {
    const std::string fw = RandomFormation(rng), fb = RandomFormation(rng);
    Partita p(fw, fb);
    const std::vector<std::string> written = PlayRandomly(p, rng, 300, seen);
    // Replays the recorded history from the same two formations. The list must equal the texts
    // collected during play, one for each ply, including those of promotions left open.
    const Result<std::vector<std::string>> history = Notation::HistorySan(fw, fb, p.Cronologia());
    ASSERT_TRUE(history.Ok()) << history.Reason();
    EXPECT_EQ(*history, written) << fw << " " << fb << " '" << p.Cronologia() << "'";
  }
  // The games reached what they were meant to exercise.
  EXPECT_GT(seen.positions, 4000);
  // Such minimums depend on the seed and on the way moves are drawn: a change to either, or to the
  // order of LegalMoves, gives other games and other totals.
  EXPECT_GT(seen.promotions, 10);
  EXPECT_GT(seen.castlings, 5);
  EXPECT_GT(seen.mates, 0);
}

// Random boards crowded with pieces of few kinds, so that one player's pieces
// often share a destination, on files, ranks and both.
TEST(RulesNotation, RoundTripsOnCrowdedBoards) {
  std::mt19937 rng(1312);
  Seen seen;
  int boards = 0;
  // Boards given up by a `continue` are not counted, so the loop draws until 150 have been played.
  while (boards < 150) {
    Board b{};
    const int wk = static_cast<int>(rng() % 64), bk = static_cast<int>(rng() % 64);
    // Rejects kings on neighbouring squares and, as both differences are then 0, kings drawn on
    // the same square.
    if (std::abs(rules::FileOf(wk) - rules::FileOf(bk)) <= 1 &&
        std::abs(rules::RankOf(wk) - rules::RankOf(bk)) <= 1)
      continue;
    b[rules::FileOf(wk)][rules::RankOf(wk)] = Casella(Pezzi::ReBianco, Squadra::Bianco);
    b[rules::FileOf(bk)][rules::RankOf(bk)] = Casella(Pezzi::ReNero, Squadra::Nero);
    // Two kinds per board, of every owner, and pawns of every owner off their last ranks.
    const int kinds[2] = {7 + 5 * static_cast<int>(rng() % 4), 7 + 5 * static_cast<int>(rng() % 4)};
    const int count = 8 + static_cast<int>(rng() % 12);
    for (int i = 0; i < count; ++i) {
      const int s = static_cast<int>(rng() % 64);
      Casella& c = b[rules::FileOf(s)][rules::RankOf(s)];
      // Keeps what is already there, above all the two kings. The draw is not repeated, so a board
      // may hold fewer than `count` pieces.
      if (c.pezzo != Pezzi::None) continue;
      Pezzi code;
      if (rng() % 4 == 0) {
        if (rules::RankOf(s) == 0 || rules::RankOf(s) == 7) continue;
        code = static_cast<Pezzi>(1 + rng() % 6);
      } else {
        code = static_cast<Pezzi>(kinds[rng() % 2] + 1 + static_cast<int>(rng() % 4));
      }
      c = Casella(code, RulesTest::TeamOfCode(code));
    }
    const int turn = static_cast<int>(rng() % 4);
    rules::Pos pos = rules::Pos::FromBoard(b);
    // The army that has just moved cannot stand in check.
    if (rules::KingAttacked(pos, (turn & 1) ? rules::kReBianco : rules::kReNero)) continue;
    // (turn + 3) & 3 is the player before `turn`, so 0 gives 3. The verdict is worked out as if
    // that player had just moved and is handed to FromBoard, so that a board that begins in check
    // or already decided is played as such.
    const CheckState verdict = rules::Verdict(pos, rules::Ctx{}, (turn + 3) & 3, CheckState::None);
    ++boards;
    Partita p = Partita::FromBoard(b, turn, verdict);
    (void)PlayRandomly(p, rng, 30, seen);
  }
  // What these boards are for: full games seldom have one player's pieces sharing a destination,
  // least of all so that both file and rank are needed.
  EXPECT_GT(seen.disambiguated, 200);
  EXPECT_GT(seen.bothOrigins, 5);
}

}  // namespace
