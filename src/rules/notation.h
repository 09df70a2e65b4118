#pragma once
// Standard algebraic notation for this game's moves: piece letters K, Q, R, B,
// N (none for a pawn), x for a capture with a pawn's file before it, O-O and
// O-O-O, =Q/=R/=B/=N, and + or # from the verdict after the move. A piece's
// origin is written only when another piece of the same kind that the same
// player may move reaches the same square: the file, else the rank, else both.
// A partner's pieces never count, since the partner is not the one moving.
#include <string>
#include <string_view>
#include <vector>

#include "rules/codes.h"
#include "rules/partita.h"
#include "rules/result.h"

namespace Notation {

// The notation of one move legal in `before` (from/to squares 0..63 as
// rules::Sq(x,y)=x*8+y; promotion a generic code Regina/Torre/Alfiere/Cavallo
// or Pezzi::None), with + or # from the verdict after it. A pawn reaching its
// last rank without a promotion piece is written without =X (a promotion left
// open). Empty when the move is not legal in `before`.
std::string San(const Partita& before, int from, int to, Pezzi promotion = Pezzi::None);
// The same for a history entry (five characters) legal in `before`; empty
// when it is not.
std::string SanOfEntry(const Partita& before, std::string_view entry);
// Every move of a history from the formations, in order; refused (with the
// first entry that is not a legal move named) for a malformed formation or
// history, using the same check the replay viewer uses (Partita::Check). A
// formation is well formed as the editor writes it: slot digits 0..6 in
// ascending order, never both pieces of a split pair.
Result<std::vector<std::string>> HistorySan(std::string_view formazioneBianchi,
                                            std::string_view formazioneNeri,
                                            std::string_view history);
// The history entry of one move written in notation in `position`; refused
// unless the text is exactly one legal move of the player to move, naming the
// candidates when it is ambiguous. Spaces around it are ignored; a missing +
// or # is accepted, a wrong one refused; castling is O-O or O-O-O (0-0 and
// 0-0-0 too), never the king's two-square step;
// an origin written where none is needed is accepted ("Ngf3", "Ng1f3"). A
// pawn reaching its last rank without =X gives the entry with the promotion
// left open, as San writes it.
Result<std::string> EntryOfSan(const Partita& position, std::string_view san);

}  // namespace Notation
