#pragma once
// A saved match and the line format of the replay file: ten fields joined by
// "/" (name, day, month, year, the two formations, the move history, the
// starting time, the time added each move, the clock history).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Date {
  int32_t day = 1;
  int32_t month = 1;
  int32_t year = 2000;
  bool operator==(const Date&) const = default;
};

// How a saved match ended when its moves alone cannot tell: an army
// resigned, a draw was agreed, a flag fell. Kept beside the replay file, not
// in it (see replay_result.h).
enum class StoredEnding : int32_t {
  None = 0,
  WhiteResigned = 1,
  BlackResigned = 2,
  DrawAgreed = 3,
  WhiteTimeUp = 4,
  BlackTimeUp = 5,
};

struct Replay {
  std::string nome;
  Date data;
  std::string formazioneBianchi;
  std::string formazioneNeri;
  std::string cronologiaMovimenti;
  std::string timeStart = "0";         // "0": the match kept no clock record
  std::string timeAddedInATurn = "0";  // milliseconds
  std::string cronologiaTempi;
  // A line of more than ten fields (a newer format): its text after the
  // history, from the separator on, written back as it was.
  std::string laterFields;
  // Not part of its line: the results file holds it.
  StoredEnding ending = StoredEnding::None;
  bool operator==(const Replay&) const = default;
};

// True for a real calendar day (years 1 to 9999).
bool IsValidDate(const Date& d);

// One line of the file, without its line terminator.
std::string ReplayToLine(const Replay& replay);
// Reads one line (one trailing "\r" is taken for a CRLF ending; two or more
// belong to the line). Lines of exactly 10 fields keep their clock fields; any
// other count of 7 or more is read as a match without clock record, and more
// than 10 keep their text after the history in `laterFields`. Nothing when the
// line cannot be read: fewer than 7 fields, or a day, month or year that is
// not a number or not a real date.
std::optional<Replay> ReplayFromLine(std::string_view line);

// The whole file: every replay on its own line, each ended by "\n".
std::string ReplaysToText(const std::vector<Replay>& replays);

struct ReplayFileContent {
  std::vector<Replay> replays;
  int skippedLines = 0;  // non-empty lines that could not be read
};
// Reads a whole file; lines that cannot be read are skipped and counted.
ReplayFileContent ReplaysFromText(std::string_view text);

// The lines of a file's text, each without its "\n" or the "\r" of a CRLF
// ending (a line ending in two or more keeps them all).
std::vector<std::string_view> SplitLines(std::string_view text);
