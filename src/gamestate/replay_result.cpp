/*
 * Carries the way a match ended between the live match, the results file and the text shown to the
 * player. An ending is taken from the finished match, written as a code in front of the replay's
 * line, and later handed back to the replay whose line matches. For display a stored ending comes
 * first; without one the moves are played through again to find the result. Both the file's keys
 * and the lookup keys come from ReplayToLine, so a change to that format affects the matching.
 */
#include "gamestate/replay_result.h"

#include <optional>
#include <unordered_map>

#include "rules/partita.h"

namespace {

struct Code {
  StoredEnding ending;
  const char* text;
};
// Both lookups search this table by value, so the order of its rows does not matter. The texts are
// literals, so a view of one stays valid for the whole run.
constexpr Code kCodes[] = {
    {StoredEnding::None, "-"},
    {StoredEnding::WhiteResigned, "resigned-white"},
    {StoredEnding::BlackResigned, "resigned-black"},
    {StoredEnding::DrawAgreed, "draw-agreed"},
    {StoredEnding::WhiteTimeUp, "time-white"},
    {StoredEnding::BlackTimeUp, "time-black"},
};

}  // namespace

StoredEnding StoredEndingOf(const Partita& match) {
  switch (match.WhyOver()) {
    case Outcome::Resigned:
      return match.Resigned() == Army::White ? StoredEnding::WhiteResigned
                                             : StoredEnding::BlackResigned;
    case Outcome::DrawAgreed:
      return StoredEnding::DrawAgreed;
    case Outcome::FlagFall:
      // The verdict names the losing side: ScaccoMattoBianco here means that White's flag fell.
      return match.Verdict() == CheckState::ScaccoMattoBianco ? StoredEnding::WhiteTimeUp
                                                              : StoredEnding::BlackTimeUp;
    default:
      return StoredEnding::None;
  }
}

std::string_view StoredEndingCode(StoredEnding ending) {
  for (const Code& c : kCodes)
    if (c.ending == ending) return c.text;
  return "-";
}

StoredEnding StoredEndingFromCode(std::string_view code) {
  for (const Code& c : kCodes)
    if (code == c.text) return c.ending;
  return StoredEnding::None;
}

std::string ResultKey(const Replay& replay) {
  const std::string line = ReplayToLine(replay);
  // Cuts at the first "/": "Finale/3/4/2024/..." gives "3/4/2024/...".
  const size_t slash = line.find('/');
  return slash == std::string::npos ? std::string() : line.substr(slash + 1);
}

std::string ResultLine(const Replay& replay) {
  return std::string(StoredEndingCode(replay.ending)) + "/" + ReplayToLine(replay);
}

std::string ResultsToText(const std::vector<Replay>& replays) {
  std::string text;
  for (const Replay& r : replays) {
    text += ResultLine(r);
    text += '\n';
  }
  return text;
}

void AttachResults(std::vector<Replay>& replays, std::string_view resultsText) {
  struct Entry {
    std::string_view name, key;
    StoredEnding ending;
  };
  std::vector<Entry> entries;
  for (std::string_view line : SplitLines(resultsText)) {
    // For "resigned-white/Finale/3/4/..." the two slashes are at 14 and 21, so the name is the 6
    // characters between them and the key is all that follows. A line with fewer than two slashes
    // is skipped.
    const size_t code = line.find('/');
    const size_t name = code == std::string_view::npos ? code : line.find('/', code + 1);
    if (name == std::string_view::npos) continue;
    entries.push_back({line.substr(code + 1, name - code - 1), line.substr(name + 1),
                       StoredEndingFromCode(line.substr(0, code))});
  }
  // Each replay takes an entry of its key after the one the replay before it
  // took, the one of its own name if there is one: lines deleted elsewhere
  // are skipped, lines added elsewhere find nothing, and equal replays keep
  // their own results.
  std::unordered_map<std::string_view, std::vector<size_t>> byKey;
  // Indices go in ascending order, so the scan below meets the earliest free entry first.
  for (size_t i = 0; i < entries.size(); ++i) byKey[entries[i].key].push_back(i);
  size_t next = 0;
  for (Replay& r : replays) {
    const auto it = byKey.find(ResultKey(r));
    if (it == byKey.end()) continue;
    std::optional<size_t> chosen;
    // Say entries 0, 1 and 2 share a key under the names a, b and c, and a was deleted from the
    // replay file. Replay b passes over 0 and takes 1, `next` becomes 2, and c takes 2. A renamed
    // replay finds no equal name and keeps the first entry not before `next`.
    for (size_t i : it->second) {
      if (i < next) continue;
      if (!chosen) chosen = i;
      if (entries[i].name == r.nome) {
        chosen = i;
        break;
      }
    }
    if (!chosen) continue;
    r.ending = entries[*chosen].ending;
    next = *chosen + 1;
  }
}

namespace {

const char* Other(Army a) { return a == Army::White ? "Black" : "White"; }

std::string ResultOfStored(StoredEnding e) {
  switch (e) {
    case StoredEnding::WhiteResigned:
      return "Black wins: White resigned";
    case StoredEnding::BlackResigned:
      return "White wins: Black resigned";
    case StoredEnding::DrawAgreed:
      return "Draw by agreement";
    case StoredEnding::WhiteTimeUp:
      return "Black wins on time";
    case StoredEnding::BlackTimeUp:
      return "White wins on time";
    case StoredEnding::None:
      break;
  }
  // The empty text tells SummarizeReplay to work the result out from the moves.
  return {};
}

std::string ResultOfMoves(const Replay& replay) {
  MatchStart start;
  start.formazioneBianchi = replay.formazioneBianchi;
  start.formazioneNeri = replay.formazioneNeri;
  start.cronologiaMovimenti = replay.cronologiaMovimenti;
  const Partita match = Partita::Build(start);
  switch (match.WhyOver()) {
    case Outcome::Checkmate: {
      // The verdict names the mated army, so the winner is the other one.
      const Army mated =
          match.Verdict() == CheckState::ScaccoMattoBianco ? Army::White : Army::Black;
      return std::string(Other(mated)) + " wins by checkmate";
    }
    case Outcome::Stalemate:
      return "Draw by stalemate";
    case Outcome::InsufficientMaterial:
      return "Draw: insufficient material";
    default:
      return "Unfinished";
  }
}

}  // namespace

ReplaySummary SummarizeReplay(const Replay& replay) {
  ReplaySummary s;
  s.result = ResultOfStored(replay.ending);
  if (s.result.empty()) s.result = ResultOfMoves(replay);
  // A move takes five characters of the history: 10 characters make "2 moves", 5 make "1 move",
  // and an incomplete tail is not counted.
  const size_t n = replay.cronologiaMovimenti.size() / 5;
  s.moves = std::to_string(n) + (n == 1 ? " move" : " moves");
  return s;
}

void ApplyStoredEnding(Partita& match, StoredEnding ending) {
  // The reverse of StoredEndingOf: the army passed on is the one that resigned or ran out of time,
  // not the winner.
  switch (ending) {
    case StoredEnding::WhiteResigned:
      (void)match.Resign(Army::White);
      break;
    case StoredEnding::BlackResigned:
      (void)match.Resign(Army::Black);
      break;
    case StoredEnding::DrawAgreed:
      (void)match.AgreeDraw();
      break;
    case StoredEnding::WhiteTimeUp:
      match.FlagFall(Army::White);
      break;
    case StoredEnding::BlackTimeUp:
      match.FlagFall(Army::Black);
      break;
    case StoredEnding::None:
      break;
  }
}
