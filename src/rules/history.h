#pragma once
// The move history (five characters a move: x1 y1 x2 y2 and a promotion letter)
// as small text operations. Only these functions produce histories; the clock
// history is a ClockRecord (clock_record.h).
#include <optional>
#include <string>
#include <string_view>

#include "rules/codes.h"
#include "rules/engine.h"
#include "rules/result.h"

namespace History {

struct Entry {
  int x1, y1, x2, y2;
  Pezzi promozione;  // a generic code (Regina, Cavallo, Alfiere, Torre) or None
  int From() const { return rules::Sq(x1, y1); }
  int To() const { return rules::Sq(x2, y2); }
};

// The entry of a move between squares 0..63: their four coordinates, then the
// promotion letter, or ' ' for none.
std::string EntryText(int from, int to, Pezzi promotion = Pezzi::None);
std::string Append(std::string_view cronologia, int x1, int y1, int x2, int y2);
std::string SetPromotionLetter(std::string_view cronologia, char letter);
std::string RemoveLast(std::string_view cronologia);         // "" stays ""
std::string Prefix(std::string_view cronologia, int moves);  // clamped to the length
int EntryCount(std::string_view cronologia);
int TurnToMove(std::string_view cronologia);
std::string_view LastEntry(std::string_view cronologia);  // "" when empty
// Entry k of a valid history.
Entry ParseEntry(std::string_view cronologia, int k);
// One entry's text: five characters, four coordinates 0..7, then ' ' or a
// promotion letter; refused with what is wrong otherwise.
Result<Entry> ReadEntry(std::string_view entry);
// The four coordinates an entry's text starts with, whatever follows them;
// nothing unless they are digits 0..7. The promotion is left None.
std::optional<Entry> EntrySquares(std::string_view entry);
// Refused with the reason when the text is not a valid history.
Status Validate(std::string_view cronologia);
// Empty when `text` is a formation text the game writes, or one with slots
// left out: ascending slot digits 0..6, at most one of each split pair;
// otherwise what is wrong with it, to follow the text in a message.
std::string FormationProblem(std::string_view text);
char PromotionLetter(Pezzi generic);  // 'R','C','A','T' or ' '
Pezzi GenericOfLetter(char letter);   // back from 'R','C','A','T'; None for any other

}  // namespace History
