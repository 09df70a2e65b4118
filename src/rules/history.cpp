/*
 * Keeps a match's moves as one flat text of five-character entries, so entry k starts at character
 * 5k and the number of moves follows from the length alone. The functions that change a history
 * return a new string and leave the caller's text untouched, while the readers slice or decode it
 * in place. Validate and ReadEntry report malformed text; counting and slicing by index go by
 * length and do not look at the characters.
 */
#include "rules/history.h"

namespace History {

namespace {

bool IsCoordinate(char c) { return c >= '0' && c <= '7'; }

char Digit(int v) { return static_cast<char>('0' + v); }

}  // namespace

// Coordinates are file then rank, both from 0: a move from file 4, rank 1 to file 4, rank 3
// without promotion becomes "4143 ", the trailing space holding the promotion place.
std::string EntryText(int from, int to, Pezzi promotion) {
  return {Digit(rules::FileOf(from)), Digit(rules::RankOf(from)), Digit(rules::FileOf(to)),
          Digit(rules::RankOf(to)), PromotionLetter(promotion)};
}

std::string Append(std::string_view cronologia, int x1, int y1, int x2, int y2) {
  std::string out;
  out.reserve(cronologia.size() + 5);
  out.append(cronologia);
  out += EntryText(rules::Sq(x1, y1), rules::Sq(x2, y2));
  return out;
}

// Overwrites the final character, which Append left as a space: "6667 " with 'R' becomes "6667R".
// The length stays the same, so the turn does not advance.
std::string SetPromotionLetter(std::string_view cronologia, char letter) {
  // An empty history has no last entry to rewrite.
  if (cronologia.empty()) return std::string();
  std::string out(cronologia.substr(0, cronologia.size() - 1));
  out += letter;
  return out;
}

std::string RemoveLast(std::string_view cronologia) {
  // Also keeps the unsigned subtraction below from wrapping on a short text.
  if (cronologia.size() < 5) return std::string();
  return std::string(cronologia.substr(0, cronologia.size() - 5));
}

std::string Prefix(std::string_view cronologia, int moves) {
  if (moves <= 0) return std::string();
  const std::size_t n = static_cast<std::size_t>(moves) * 5;
  return std::string(cronologia.substr(0, n < cronologia.size() ? n : cronologia.size()));
}

int EntryCount(std::string_view cronologia) { return static_cast<int>(cronologia.size() / 5); }

// Four players move in rotation, one entry a turn: after 6 entries player 2 is to move.
int TurnToMove(std::string_view cronologia) { return EntryCount(cronologia) % 4; }

// The result points into the caller's characters and must not outlive them.
std::string_view LastEntry(std::string_view cronologia) {
  if (cronologia.size() < 5) return {};
  return cronologia.substr(cronologia.size() - 5);
}

Entry ParseEntry(std::string_view cronologia, int k) {
  const std::size_t at = static_cast<std::size_t>(k) * 5;
  Entry e{0, 0, 0, 0, Pezzi::None};
  if (k < 0 || at + 5 > cronologia.size()) return e;
  e.x1 = cronologia[at] - '0';
  e.y1 = cronologia[at + 1] - '0';
  e.x2 = cronologia[at + 2] - '0';
  e.y2 = cronologia[at + 3] - '0';
  e.promozione = GenericOfLetter(cronologia[at + 4]);
  return e;
}

std::optional<Entry> EntrySquares(std::string_view entry) {
  if (entry.size() < 4) return std::nullopt;
  for (int i = 0; i < 4; ++i)
    if (!IsCoordinate(entry[static_cast<std::size_t>(i)])) return std::nullopt;
  return Entry{entry[0] - '0', entry[1] - '0', entry[2] - '0', entry[3] - '0', Pezzi::None};
}

Result<Entry> ReadEntry(std::string_view entry) {
  if (entry.size() != 5) return Refuse("an entry has five characters");
  std::optional<Entry> e = EntrySquares(entry);
  if (!e) return Refuse("an entry's squares are digits 0 to 7");
  e->promozione = GenericOfLetter(entry[4]);
  // GenericOfLetter gives None both for a space and for an unknown letter, so the raw character
  // tells them apart.
  if (entry[4] != ' ' && e->promozione == Pezzi::None) return Refuse("unknown promotion letter");
  return *e;
}

Status Validate(std::string_view cronologia) {
  if (cronologia.size() % 5 != 0) {
    return Refuse("history length " + std::to_string(cronologia.size()) +
                  " is not a multiple of 5");
  }
  for (std::size_t i = 0; i < cronologia.size(); ++i) {
    // Characters 4, 9, 14 and so on hold promotion letters, not coordinates.
    if (i % 5 == 4) continue;
    if (!IsCoordinate(cronologia[i])) {
      const unsigned char c = static_cast<unsigned char>(cronologia[i]);
      std::string shown = (c >= 0x20 && c < 0x7f) ? std::string("'") + cronologia[i] + "'"
                                                  : "byte " + std::to_string(c);
      return Refuse("history entry " + std::to_string(i / 5) + " has " + shown + " at character " +
                    std::to_string(i) + " where a coordinate 0..7 belongs");
    }
  }
  return Ok();
}

// These are the stored letters, not those of algebraic notation: 'R' here is Regina, written 'Q'
// in a move, while a written 'R' is Torre.
char PromotionLetter(Pezzi generic) {
  switch (generic) {
    case Pezzi::Regina:
      return 'R';
    case Pezzi::Cavallo:
      return 'C';
    case Pezzi::Alfiere:
      return 'A';
    case Pezzi::Torre:
      return 'T';
    default:
      return ' ';
  }
}

Pezzi GenericOfLetter(char letter) {
  switch (letter) {
    case 'R':
      return Pezzi::Regina;
    case 'C':
      return Pezzi::Cavallo;
    case 'A':
      return Pezzi::Alfiere;
    case 'T':
      return Pezzi::Torre;
    default:
      return Pezzi::None;
  }
}

std::string FormationProblem(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '6') {
      // Shown so that it fits one line of a message, whatever the byte.
      static constexpr char kHex[] = "0123456789abcdef";
      std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, text[i])
                                                : std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
      return "holds '" + shown + "', not a slot digit 0 to 6";
    }
    // Strict ascent refuses repeats too: "11" fails as "21" does.
    if (i > 0 && text[i] <= text[i - 1]) return "is not in ascending order";
  }
  for (const char* pair : {"06", "15", "24"})
    if (text.find(pair[0]) != std::string_view::npos &&
        text.find(pair[1]) != std::string_view::npos)
      return std::string("gives both pieces of the pair ") + pair[0] + "/" + pair[1] +
             " to the blue player";
  return {};
}

}  // namespace History
