#pragma once
// Static evaluation in centipawns from the view of the army of `turn`:
// material and piece-square tables blended between middlegame and endgame,
// pawn structure, king safety, mobility counted per player (a player moves only
// its own colour, its army's king and the army's unmoved pawns, so a player
// whose pieces are shut in is weak even when its partner's are free), and the
// drive to mate a bare king in the endgame. Pure function of the position.
#include "rules/engine.h"

namespace Bot {

constexpr int kPawnValue = 100;
// Material values the search uses for ordering and pruning, by rules::Kind.
inline constexpr int kKindValue[8] = {0, 100, 320, 330, 500, 950, 0, 0};

int Evaluate(const rules::Pos& p, int turn);

}  // namespace Bot
