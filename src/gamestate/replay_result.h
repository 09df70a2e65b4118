#pragma once
// The results of saved matches, kept in "ReplayResults.txt" beside the replay
// file so that "Replay.txt" keeps its ten fields a line and every reader of
// that format reads it as before. A results line is the ending's code, "/",
// and the replay's own line; the line without its name is the key, which a
// rename keeps. Reading matches the results lines to the replays in order by
// key (the name decides between equal replays), so a
// replay file changed by a program that knows nothing of results (a line
// deleted, renamed or added) loses no result and gives none to the wrong
// replay.
#include <string>
#include <string_view>
#include <vector>

#include "gamestate/replay.h"

class Partita;

inline constexpr const char* kReplayResultsFileName = "ReplayResults.txt";

// What a match's ending keeps: nothing for a mate, a stalemate, a draw by
// material (the moves tell those) or a match still going on.
StoredEnding StoredEndingOf(const Partita& match);

// "-" for none, "resigned-white", "resigned-black", "draw-agreed",
// "time-white", "time-black" (whose flag fell); an unknown code reads as none.
std::string_view StoredEndingCode(StoredEnding ending);
StoredEnding StoredEndingFromCode(std::string_view code);

// The replay's line without its name.
std::string ResultKey(const Replay& replay);
std::string ResultLine(const Replay& replay);
// One line for every replay, each ended by "\n", in the list's order.
std::string ResultsToText(const std::vector<Replay>& replays);
// Gives the replays the endings a results file's text holds for them.
void AttachResults(std::vector<Replay>& replays, std::string_view resultsText);

// What the replay list says of a replay: its result (the stored one, else
// the one its moves reach: a mate, a stalemate, a draw by material, else
// "Unfinished") and the number of its moves.
struct ReplaySummary {
  std::string result;
  std::string moves;  // "1 move", "42 moves"
};
ReplaySummary SummarizeReplay(const Replay& replay);

// Applies a stored ending to the match standing after all of a replay's
// moves, so it reads as the match did when it was saved.
void ApplyStoredEnding(Partita& match, StoredEnding ending);
