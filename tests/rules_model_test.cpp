// Codes, squares, turns, the start position from formation texts, and the
// history and clock-history text operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "rules/codes.h"
#include "rules/engine.h"
#include "rules/history.h"
#include "rules/utili.h"
#include "rules_helpers.h"

namespace {

using P = Pezzi;
using S = Squadra;

// ---- codes ----

TEST(RulesCodes, PieceCodesKeepTheirNumbersAndNames) {
  // The number in each row is both the code expected from the cast and the index into names below,
  // so the two tables have to stay in step: Torre is 7, and names[7] is "Torre".
  const std::vector<std::pair<Pezzi, int>> codes = {
      {P::None, 0},
      {P::PedoneBianco, 1},
      {P::PedoneNero, 2},
      {P::PedoneBiancoBlu, 3},
      {P::PedoneBiancoRosso, 4},
      {P::PedoneNeroBlu, 5},
      {P::PedoneNeroRosso, 6},
      {P::Torre, 7},
      {P::TorreBiancaBlu, 8},
      {P::TorreBiancaRossa, 9},
      {P::TorreNeraBlu, 10},
      {P::TorreNeraRossa, 11},
      {P::Cavallo, 12},
      {P::CavalloBiancoBlu, 13},
      {P::CavalloBiancoRosso, 14},
      {P::CavalloNeroBlu, 15},
      {P::CavalloNeroRosso, 16},
      {P::Alfiere, 17},
      {P::AlfiereBiancoBlu, 18},
      {P::AlfiereBiancoRosso, 19},
      {P::AlfiereNeroBlu, 20},
      {P::AlfiereNeroRosso, 21},
      {P::Regina, 22},
      {P::ReginaBiancaBlu, 23},
      {P::ReginaBiancaRossa, 24},
      {P::ReginaNeraBlu, 25},
      {P::ReginaNeraRossa, 26},
      {P::ReBianco, 27},
      {P::ReNero, 28},
  };
  // Indexed by code value, not by row of the table above. It holds 29 names for the codes 0 to 28;
  // a new code needs its name at the matching index, or the lookup in the loop reads the wrong
  // name or runs past the end.
  const char* names[] = {"None",
                         "PedoneBianco",
                         "PedoneNero",
                         "PedoneBiancoBlu",
                         "PedoneBiancoRosso",
                         "PedoneNeroBlu",
                         "PedoneNeroRosso",
                         "Torre",
                         "TorreBiancaBlu",
                         "TorreBiancaRossa",
                         "TorreNeraBlu",
                         "TorreNeraRossa",
                         "Cavallo",
                         "CavalloBiancoBlu",
                         "CavalloBiancoRosso",
                         "CavalloNeroBlu",
                         "CavalloNeroRosso",
                         "Alfiere",
                         "AlfiereBiancoBlu",
                         "AlfiereBiancoRosso",
                         "AlfiereNeroBlu",
                         "AlfiereNeroRosso",
                         "Regina",
                         "ReginaBiancaBlu",
                         "ReginaBiancaRossa",
                         "ReginaNeraBlu",
                         "ReginaNeraRossa",
                         "ReBianco",
                         "ReNero"};
  for (const auto& [code, value] : codes) {
    EXPECT_EQ(static_cast<int>(code), value);
    EXPECT_EQ(PezziName(code), names[value]);
  }
  EXPECT_EQ(PezziName(static_cast<Pezzi>(29)), "?");
}

TEST(RulesCodes, TeamAndVerdictCodesKeepTheirNumbersAndNames) {
  const std::vector<std::tuple<Squadra, int, const char*>> teams = {
      {S::None, 0, "None"},
      {S::Bianco, 1, "Bianco"},
      {S::Nero, 2, "Nero"},
      {S::BiancoBlu, 3, "BiancoBlu"},
      {S::BiancoRosso, 4, "BiancoRosso"},
      {S::NeroBlu, 5, "NeroBlu"},
      {S::NeroRosso, 6, "NeroRosso"}};
  for (const auto& [team, value, name] : teams) {
    EXPECT_EQ(static_cast<int>(team), value);
    EXPECT_EQ(SquadraName(team), name);
  }
  // Each army has check and mate as neighbours, mate one higher: 2 and 3 for Black, 4 and 5 for
  // White. The army in the name is the one in check, as the verdict tests expect ScaccoBianco when
  // White's king is attacked.
  const std::vector<std::tuple<CheckState, int, const char*>> verdicts = {
      {CheckState::None, 0, "None"},
      {CheckState::Stallo, 1, "Stallo"},
      {CheckState::ScaccoNero, 2, "ScaccoNero"},
      {CheckState::ScaccoMattoNero, 3, "ScaccoMattoNero"},
      {CheckState::ScaccoBianco, 4, "ScaccoBianco"},
      {CheckState::ScaccoMattoBianco, 5, "ScaccoMattoBianco"}};
  for (const auto& [v, value, name] : verdicts) {
    EXPECT_EQ(static_cast<int>(v), value);
    EXPECT_EQ(CheckStateName(v), name);
  }
}

// The four coloured codes of a kind directly follow its generic code, and the coloured teams run
// from 3 to 6, hence the minus two. For a rook, 7 + 3 - 2 = 8 is TorreBiancaBlu and 7 + 6 - 2 = 11
// is TorreNeraRossa. Inserting a code in between would break the sum.
TEST(RulesCodes, ColouredCodeIsGenericPlusTeamMinusTwo) {
  for (P generic : {P::Torre, P::Cavallo, P::Alfiere, P::Regina})
    for (S team : {S::BiancoBlu, S::BiancoRosso, S::NeroBlu, S::NeroRosso}) {
      const auto coloured = static_cast<P>(static_cast<int>(generic) + static_cast<int>(team) - 2);
      EXPECT_EQ(RulesTest::TeamOfCode(coloured), team) << PezziName(coloured);
    }
}

TEST(RulesCodes, ConstructedSquareHasNoMarker) {
  const Casella c(P::ReginaNeraBlu, S::NeroBlu);
  EXPECT_EQ(c.pezzo, P::ReginaNeraBlu);
  EXPECT_EQ(c.squadra, S::NeroBlu);
  EXPECT_FALSE(c.cerchioPerSpostamenti);
  const Casella empty;
  EXPECT_EQ(empty.pezzo, P::None);
  EXPECT_EQ(empty.squadra, S::None);
  EXPECT_FALSE(empty.cerchioPerSpostamenti);
}

// Turns 0 and 2 are White's, 1 and 3 Black's. Each may move its army-wide pieces, which both
// partners share, and those of its own colour, but not the partner's: turn 0 accepts BiancoBlu and
// refuses BiancoRosso.
TEST(RulesCodes, EachTurnMovesItsArmyWidePiecesAndItsOwnColour) {
  struct Case {
    int turn;
    std::vector<S> may;
    S own;
  };
  const std::vector<Case> cases = {
      {0, {S::Bianco, S::BiancoBlu}, S::BiancoBlu},
      {1, {S::Nero, S::NeroBlu}, S::NeroBlu},
      {2, {S::Bianco, S::BiancoRosso}, S::BiancoRosso},
      {3, {S::Nero, S::NeroRosso}, S::NeroRosso},
  };
  const S all[] = {S::None,        S::Bianco,  S::Nero,     S::BiancoBlu,
                   S::BiancoRosso, S::NeroBlu, S::NeroRosso};
  for (const Case& c : cases) {
    EXPECT_EQ(TurnTeam(c.turn), c.own);
    for (S s : all) {
      // Every team is tried on every turn, so refusals are checked as well as permissions. S::None
      // has to be refused, since RulesTest::LegalEntries relies on that to skip empty squares.
      const bool expected = std::find(c.may.begin(), c.may.end(), s) != c.may.end();
      EXPECT_EQ(TurnMayMove(c.turn, s), expected)
          << "turn " << c.turn << " team " << SquadraName(s);
    }
  }
}

TEST(RulesCodes, PreviousTurnWrapsFromZeroToThree) {
  // Turn 0 is the case that matters: subtracting one would give -1, while the answer has to be 3,
  // the last of the four turns.
  const std::pair<int, int> cases[] = {{0, 3}, {1, 0}, {2, 1}, {3, 2}};
  for (const auto& [turn, previous] : cases) EXPECT_EQ(PreviousTurn(turn), previous) << turn;
}

TEST(RulesCodes, OnBoardIsTheEightByEightSquare) {
  for (int x = -2; x <= 9; ++x)
    for (int y = -2; y <= 9; ++y)
      EXPECT_EQ(rules::OnBoard(x, y), x >= 0 && x < 8 && y >= 0 && y < 8) << x << "," << y;
}

// ---- start position ----

TEST(RulesStartPosition, DefaultFormationsGiveTheStandardLayout) {
  // Each digit 0 to 3 names a file whose piece goes to blue, and the twin on file 7 - x goes to
  // red: digit 0 puts the blue rook on x = 0 and the red one on x = 7. Digit 3 decides who holds
  // the queen, as file 4 has the king.
  const Board b = RulesTest::StartBoard("0123", "0123");
  const P white[8] = {P::TorreBiancaBlu,     P::CavalloBiancoBlu, P::AlfiereBiancoBlu,
                      P::ReginaBiancaBlu,    P::ReBianco,         P::AlfiereBiancoRosso,
                      P::CavalloBiancoRosso, P::TorreBiancaRossa};
  const P black[8] = {P::TorreNeraBlu, P::CavalloNeroBlu,   P::AlfiereNeroBlu,   P::ReginaNeraBlu,
                      P::ReNero,       P::AlfiereNeroRosso, P::CavalloNeroRosso, P::TorreNeraRossa};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(b[x][0], Casella(white[x], RulesTest::TeamOfCode(white[x]))) << x;
    EXPECT_EQ(b[x][7], Casella(black[x], RulesTest::TeamOfCode(black[x]))) << x;
    EXPECT_EQ(b[x][1], Casella(P::PedoneBianco, S::Bianco));
    EXPECT_EQ(b[x][6], Casella(P::PedoneNero, S::Nero));
    for (int y = 2; y <= 5; ++y) EXPECT_EQ(b[x][y], Casella()) << x << "," << y;
  }
  EXPECT_EQ(b[4][0].squadra, S::Bianco);
  EXPECT_EQ(b[4][7].squadra, S::Nero);
}

TEST(RulesStartPosition, EmptyFormationGivesRedTheQueenSideAndTheQueen) {
  const Board b = RulesTest::StartBoard("", "");
  const P white[8] = {P::TorreBiancaRossa,  P::CavalloBiancoRosso, P::AlfiereBiancoRosso,
                      P::ReginaBiancaRossa, P::ReBianco,           P::AlfiereBiancoBlu,
                      P::CavalloBiancoBlu,  P::TorreBiancaBlu};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(b[x][0].pezzo, white[x]) << x;
  EXPECT_EQ(b[0][7].pezzo, P::TorreNeraRossa);
  EXPECT_EQ(b[7][7].pezzo, P::TorreNeraBlu);
  EXPECT_EQ(b[3][7].pezzo, P::ReginaNeraRossa);
}

TEST(RulesStartPosition, OnlyTheDigitsZeroToThreeMatter) {
  // Each group holds texts with the same set of digits 0 to 3: the full set, none, and the set
  // without 0. Order, repeats, letters and digits from 4 up must not change the board, so "3210",
  // "x0y1z2w3" and "33221100" all read as "0123".
  const std::vector<std::vector<std::string>> sameLayouts = {
      {"3210", "0123", "0123456", "x0y1z2w3", "33221100"},
      {"456", "", "4", "abc"},
      {"1236", "6321", "123"},
  };
  for (const auto& group : sameLayouts)
    for (const std::string& f : group) {
      EXPECT_EQ(RulesTest::StartBoard(f, f), RulesTest::StartBoard(group[0], group[0]))
          << '"' << f << '"';
    }
  // "1236": the rook on x = 7 is blue and the one on x = 0 red, the rest as the default.
  const Board b = RulesTest::StartBoard("1236", "0123");
  EXPECT_EQ(b[7][0].pezzo, P::TorreBiancaBlu);
  EXPECT_EQ(b[0][0].pezzo, P::TorreBiancaRossa);
  EXPECT_EQ(b[1][0].pezzo, P::CavalloBiancoBlu);
  EXPECT_EQ(b[3][0].pezzo, P::ReginaBiancaBlu);
}

TEST(RulesStartPosition, WritesEverySquareWhateverTheBoardHeld) {
  Board b{};
  for (auto& file : b)
    for (auto& c : file) {
      // Fills every square with a piece and a set marker, so that a square the call fails to write
      // shows up, even one that should end empty.
      c = Casella(P::ReginaNeraRossa, S::NeroRosso);
      c.cerchioPerSpostamenti = true;
    }
  Utili::PosizioneIniziale(b, "0123", "0123");
  EXPECT_EQ(b, RulesTest::StartBoard());
  // The marker is checked on its own, so the test holds whether or not comparing two boards looks
  // at it.
  for (auto& file : b)
    for (auto& c : file) EXPECT_FALSE(c.cerchioPerSpostamenti);
}

// ---- move history ----

TEST(RulesHistory, TextOperations) {
  // An entry is five characters: x and y of the start, x and y of the target, then a promotion
  // letter or a space. The width is fixed, so 1,1 to 1,3 becomes "1113 " and entries start at
  // multiples of five.
  EXPECT_EQ(History::Append("", 1, 1, 1, 3), "1113 ");
  EXPECT_EQ(History::Append("1113 ", 6, 6, 6, 4), "1113 6664 ");
  // The letter overwrites the space that ends the last entry; the length stays the same, so the
  // count of entries does not change. With no entry there is nothing to overwrite and the text
  // stays empty.
  EXPECT_EQ(History::SetPromotionLetter("1113 6667 ", 'C'), "1113 6667C");
  EXPECT_EQ(History::SetPromotionLetter("", 'C'), "");
  EXPECT_EQ(History::RemoveLast("1113 "), "");
  EXPECT_EQ(History::RemoveLast("1113 6664 "), "1113 ");
  EXPECT_EQ(History::RemoveLast(""), "");
  EXPECT_EQ(History::Prefix("1113 6664 4143 ", 2), "1113 6664 ");
  EXPECT_EQ(History::Prefix("1113 6664 ", 0), "");
  EXPECT_EQ(History::Prefix("1113 6664 ", 9), "1113 6664 ");
  EXPECT_EQ(History::LastEntry("1113 6664 "), "6664 ");
  EXPECT_EQ(History::LastEntry(""), "");
}

TEST(RulesHistory, TurnToMoveIsTheEntryCountModuloFour) {
  std::string h;
  const int expected[] = {0, 1, 2, 3, 0, 1, 2, 3, 0};
  for (int n = 0; n <= 8; ++n) {
    EXPECT_EQ(History::EntryCount(h), n);
    EXPECT_EQ(History::TurnToMove(h), expected[n]) << n << " entries";
    h = History::Append(h, 0, 1, 0, 2);
  }
}

TEST(RulesHistory, ParseEntryMapsPromotionLetters) {
  const std::vector<std::pair<char, Pezzi>> letters = {{'R', P::Regina},  {'C', P::Cavallo},
                                                       {'A', P::Alfiere}, {'T', P::Torre},
                                                       {' ', P::None},    {'Q', P::None}};
  for (const auto& [letter, piece] : letters) {
    // The entry under test is the second, and the first differs in its squares and has no letter,
    // so reading from the wrong offset cannot pass unnoticed.
    const std::string h = std::string("1113 4657") + letter;
    const History::Entry e = History::ParseEntry(h, 1);
    EXPECT_EQ(e.x1, 4);
    EXPECT_EQ(e.y1, 6);
    EXPECT_EQ(e.x2, 5);
    EXPECT_EQ(e.y2, 7);
    EXPECT_EQ(e.promozione, piece) << letter;
    // None comes from both ' ' and 'Q', so it has no single letter to go back to; the round trip
    // is checked for the four real ones.
    if (piece != P::None) {
      EXPECT_EQ(History::PromotionLetter(piece), letter);
    }
  }
  EXPECT_EQ(History::PromotionLetter(P::ReBianco), ' ');
}

TEST(RulesHistory, GenericOfLetterIsThePromotionLetterReadBack) {
  // Case counts: 'r' gives None, though 'R' is the queen. RulesTest::Game::Play turns an entry's
  // fifth character into a piece through this function.
  const std::vector<std::pair<char, Pezzi>> letters = {
      {'R', P::Regina}, {'C', P::Cavallo}, {'A', P::Alfiere}, {'T', P::Torre}, {' ', P::None},
      {'Q', P::None},   {'r', P::None},    {'N', P::None},    {'\0', P::None}};
  for (const auto& [letter, piece] : letters) EXPECT_EQ(History::GenericOfLetter(letter), piece);
}

TEST(RulesHistory, ReadEntryTakesOneWholeEntryAndNamesWhatIsWrong) {
  struct Case {
    const char* text;
    const char* reason;  // empty when read
    // Square numbers are x * 8 + y, so from 1,1 to 1,3 is 9 and 11, and 4,6 to 5,7 is 38 and 47.
    int from, to;
    Pezzi promozione;
  };
  // The refusals sit on the borders: four and six characters, 8 as the first digit too high, and
  // '/' as the character just before '0'. "7777T" is read although it goes nowhere: the form is
  // checked, not the move.
  const Case cases[] = {
      {"1113 ", "", 9, 11, P::None},
      {"4657R", "", 38, 47, P::Regina},
      {"0070C", "", 0, 56, P::Cavallo},
      {"7777T", "", 63, 63, P::Torre},
      {"1113", "an entry has five characters", 0, 0, P::None},
      {"1113  ", "an entry has five characters", 0, 0, P::None},
      {"", "an entry has five characters", 0, 0, P::None},
      {"1813 ", "an entry's squares are digits 0 to 7", 0, 0, P::None},
      {"a113 ", "an entry's squares are digits 0 to 7", 0, 0, P::None},
      {"111/ ", "an entry's squares are digits 0 to 7", 0, 0, P::None},
      {"1113Q", "unknown promotion letter", 0, 0, P::None},
      {"1113x", "unknown promotion letter", 0, 0, P::None},
  };
  for (const Case& c : cases) {
    const Result<History::Entry> e = History::ReadEntry(c.text);
    EXPECT_EQ(e.Reason(), c.reason) << "'" << c.text << "'";
    if (!e) continue;
    EXPECT_EQ(e->From(), c.from) << c.text;
    EXPECT_EQ(e->To(), c.to) << c.text;
    EXPECT_EQ(e->promozione, c.promozione) << c.text;
  }
}

TEST(RulesHistory, EntrySquaresReadsTheCoordinatesWhateverFollows) {
  struct Case {
    const char* text;
    bool read;
    int x1, y1, x2, y2;
  };
  // Looser than ReadEntry: four digits are enough and the fifth character may be missing or
  // unknown, as in "0770" and "4657?". The four coordinates still have to be 0 to 7.
  const Case cases[] = {
      {"1113 ", true, 1, 1, 1, 3}, {"4657?", true, 4, 6, 5, 7},  {"0770", true, 0, 7, 7, 0},
      {"077", false, 0, 0, 0, 0},  {"0780 ", false, 0, 0, 0, 0}, {" 113 ", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<History::Entry> e = History::EntrySquares(c.text);
    ASSERT_EQ(e.has_value(), c.read) << "'" << c.text << "'";
    if (!e) continue;
    EXPECT_EQ(e->x1, c.x1);
    EXPECT_EQ(e->y1, c.y1);
    EXPECT_EQ(e->x2, c.x2);
    EXPECT_EQ(e->y2, c.y2);
    EXPECT_EQ(e->promozione, P::None);
  }
}

TEST(RulesHistory, ValidateNamesWhatIsWrong) {
  struct Case {
    std::string history;
    std::string mentions;  // empty: valid
  };
  // Entries are counted from zero, so a bad second entry is "entry 1". The control character is
  // named by its value, since printing it would be unreadable. Its literal is split in two because
  // a hex escape takes as many hex digits as follow and would swallow the 3.
  const std::vector<Case> cases = {
      {"", ""},
      {"1113 ", ""},
      {"4657R4657C4657A4657T", ""},
      {"1113 6664X", ""},  // any letter position is accepted
      {"1113", "multiple of 5"},
      {"1113 6", "multiple of 5"},
      {"1813 ", "'8'"},
      {"1113 9664 ", "entry 1"},
      {"1113 66a4 ", "'a'"},
      {"11 3 ", "' '"},
      {std::string("11\x01"
                   "3 "),
       "byte 1"},
  };
  for (const Case& c : cases) {
    const Status valid = History::Validate(c.history);
    if (c.mentions.empty()) {
      EXPECT_TRUE(valid.Ok()) << '"' << c.history << "\": " << valid.Reason();
    } else {
      ASSERT_FALSE(valid.Ok()) << '"' << c.history << '"';
      EXPECT_NE(valid.Reason().find(c.mentions), std::string::npos) << valid.Reason();
    }
  }
}

}  // namespace
