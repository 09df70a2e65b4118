#pragma once
// The move history (five characters a move: x1 y1 x2 y2 and a promotion letter)
// and the clock history (milliseconds per move joined by "&") as small text
// operations. Only these functions produce histories.
#include <optional>
#include <string>
#include <string_view>

#include "rules/codes.h"
#include "rules/result.h"

namespace History {

struct Entry {
  int x1, y1, x2, y2;
  Pezzi promozione;  // a generic code (Regina, Cavallo, Alfiere, Torre) or None
};

std::string Append(std::string_view cronologia, int x1, int y1, int x2, int y2);
std::string SetPromotionLetter(std::string_view cronologia, char letter);
std::string RemoveLast(std::string_view cronologia);         // "" stays ""
std::string Prefix(std::string_view cronologia, int moves);  // clamped to the length
int EntryCount(std::string_view cronologia);
int TurnToMove(std::string_view cronologia);
std::string_view LastEntry(std::string_view cronologia);  // "" when empty
// Entry k of a valid history.
Entry ParseEntry(std::string_view cronologia, int k);
// Refused with the reason when the text is not a valid history.
Status Validate(std::string_view cronologia);
// Empty when `text` is a formation text the game writes, or one with slots
// left out: ascending slot digits 0..6, at most one of each split pair;
// otherwise what is wrong with it, to follow the text in a message.
std::string FormationProblem(std::string_view text);
char PromotionLetter(Pezzi generic);  // 'R','C','A','T' or ' '

std::string AppendClock(std::string_view cronologiaTempi, int32_t millis);
void AppendClockTo(std::string& cronologiaTempi, int32_t millis);
int ClockEntryCount(std::string_view cronologiaTempi);
// Clock entry k as it stands in the text, or nothing when there is no entry k.
std::optional<std::string> ClockEntry(std::string_view cronologiaTempi, int k);
// Drops clock entries beyond the first `count`.
std::string ClockPrefix(std::string_view cronologiaTempi, int count);

}  // namespace History
