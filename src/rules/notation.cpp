/*
 * Translates between five-character history entries and algebraic notation for a four-player
 * match, in both directions. Writing goes through San, which first tests the move and works out
 * the resulting verdict on a copy of the position, then builds the text and adds the check mark.
 * HistorySan checks the formations and the history, then replays the entries on its own match,
 * writing each from the position before it. Reading goes through EntryOfSan, which parses the text
 * into a pattern, matches that against the legal moves of the player to move, and calls San again
 * to compare the mark. The matches passed in are left unchanged.
 */
#include "rules/notation.h"

#include <utility>

#include "rules/engine.h"
#include "rules/history.h"

namespace Notation {

namespace {

using rules::FileOf;
using rules::RankOf;
using rules::Sq;

// Indexed by turn: even turns are White and odd ones Black, which is also how Promotes picks the
// last rank.
constexpr const char* kPlayerNames[4] = {"White-blue", "Black-blue", "White-red", "Black-red"};

char FileLetter(int s) { return static_cast<char>('a' + FileOf(s)); }
char RankDigit(int s) { return static_cast<char>('1' + RankOf(s)); }

char PieceLetter(rules::Kind k) {
  switch (k) {
    case rules::kKing:
      return 'K';
    case rules::kQueen:
      return 'Q';
    case rules::kRook:
      return 'R';
    case rules::kBishop:
      return 'B';
    case rules::kKnight:
      return 'N';
    default:
      return 0;
  }
}

// Case matters: 'B' is a bishop, while the 'b' of "bxc3" is not a piece letter and stays for Read
// to take as a file.
rules::Kind KindOfLetter(char c) {
  switch (c) {
    case 'K':
      return rules::kKing;
    case 'Q':
      return rules::kQueen;
    case 'R':
      return rules::kRook;
    case 'B':
      return rules::kBishop;
    case 'N':
      return rules::kKnight;
    default:
      return rules::kEmpty;
  }
}

// Zero means there is nothing to write, and Body then leaves out the "=" part.
char PromotionPieceLetter(Pezzi generic) {
  switch (generic) {
    case Pezzi::Regina:
      return 'Q';
    case Pezzi::Torre:
      return 'R';
    case Pezzi::Alfiere:
      return 'B';
    case Pezzi::Cavallo:
      return 'N';
    default:
      return 0;
  }
}

// Takes notation letters, so 'R' is Torre here; History::GenericOfLetter reads the same character
// as Regina.
Pezzi GenericOfPieceLetter(char c) {
  switch (c) {
    case 'Q':
      return Pezzi::Regina;
    case 'R':
      return Pezzi::Torre;
    case 'B':
      return Pezzi::Alfiere;
    case 'N':
      return Pezzi::Cavallo;
    default:
      return Pezzi::None;
  }
}

uint8_t CodeAt(const Partita& p, int s) { return p.Position().pc[s]; }

bool Movable(const Partita& p, int s) {
  const uint8_t code = CodeAt(p, s);
  return code != 0 && TurnMayMove(p.Turn(), static_cast<Squadra>(rules::TeamOf(code)));
}

// The king's two-square step from its home square, which also moves the rook.
bool IsCastling(const Partita& p, int from, int to) {
  // Tests the shape of the move alone, not whether castling is allowed; callers pair it with
  // Destinations. A code other than the two kings gives -1 and so never matches.
  const uint8_t code = CodeAt(p, from);
  const int home = code == rules::kReBianco ? 0 : code == rules::kReNero ? 7 : -1;
  return home >= 0 && from == Sq(4, home) && (to == Sq(6, home) || to == Sq(2, home));
}

// Must be asked of the position before the move, while the pawn still stands on its starting
// square.
bool Promotes(const Partita& p, int from, int to) {
  return rules::KindOf(CodeAt(p, from)) == rules::kPawn && RankOf(to) == ((p.Turn() & 1) ? 0 : 7);
}

// A pawn changing file onto an empty square takes en passant.
bool Captures(const Partita& p, int from, int to) {
  if (CodeAt(p, to) != 0) return true;
  return rules::KindOf(CodeAt(p, from)) == rules::kPawn && FileOf(from) != FileOf(to);
}

std::string Entry(int from, int to, Pezzi promotion) {
  return History::EntryText(from, to, promotion);
}

// "+" or "#" as the verdict after the move stands, "" when it is no check.
std::string Mark(CheckState v) {
  switch (v) {
    case CheckState::ScaccoBianco:
    case CheckState::ScaccoNero:
      return "+";
    case CheckState::ScaccoMattoBianco:
    case CheckState::ScaccoMattoNero:
      return "#";
    default:
      return "";
  }
}

// The notation without its mark; the move is known to be legal.
std::string Body(const Partita& before, int from, int to, Pezzi promotion) {
  if (IsCastling(before, from, to)) return FileOf(to) == 6 ? "O-O" : "O-O-O";
  const rules::Kind kind = rules::KindOf(CodeAt(before, from));
  const bool capture = Captures(before, from, to);
  std::string out;
  if (kind == rules::kPawn) {
    if (capture) out += FileLetter(from);
  } else {
    out += PieceLetter(kind);
    // Only pieces of the same player count: the partner is not the one moving.
    bool any = false, sameFile = false, sameRank = false;
    for (int s = 0; s < 64; ++s) {
      if (s == from || rules::KindOf(CodeAt(before, s)) != kind || !Movable(before, s)) continue;
      // A castling step to the same square is no rival, since it is written O-O or O-O-O and
      // cannot be confused with a plain king move.
      if (!before.Destinations(s).Contains(to) || IsCastling(before, s, to)) continue;
      any = true;
      sameFile |= FileOf(s) == FileOf(from);
      sameRank |= RankOf(s) == RankOf(from);
    }
    if (any) {
      // The file is preferred, then the rank, then both. Knights on b1 and f3 that reach d2 give
      // "Nbd2"; rooks on a1 and a5 that reach a3 give "R1a3" for the first. A queen on h4 with
      // others on e4 and h1, all reaching e1, shares a rank with one and a file with the other, so
      // it needs "Qh4e1".
      if (!sameFile) {
        out += FileLetter(from);
      } else if (!sameRank) {
        out += RankDigit(from);
      } else {
        out += FileLetter(from);
        out += RankDigit(from);
      }
    }
  }
  if (capture) out += 'x';
  out += FileLetter(to);
  out += RankDigit(to);
  // A pawn reaching its last rank with the piece still unchosen is written without a suffix, as in
  // "e8".
  if (const char letter = PromotionPieceLetter(promotion); letter && Promotes(before, from, to)) {
    out += '=';
    out += letter;
  }
  return out;
}

// The verdict after the move, as the match would stand with the next player to move.
// Played on a copy of the position alone: a copy of the match would copy its
// whole history, and a list written a move at a time would cost the square
// of its length.
Result<CheckState> VerdictAfter(const Partita& before, int from, int to, Pezzi promotion) {
  // Legality comes first, so Make is reached only with a destination the match itself lists.
  if (!before.Destinations(from).Contains(to)) return Refuse("not a legal move");
  const bool promotes = Promotes(before, from, to);
  if (promotion != Pezzi::None && !promotes) return Refuse("this move promotes no pawn");
  rules::Pos pos = before.Position();
  rules::Ctx ctx = before.Context();
  rules::Undo undo{};
  // Make requires an undo record, but nothing is taken back here because the copy is simply
  // dropped.
  rules::Make(pos, before.Turn(), from, to, undo);
  ctx.After(from, to);
  // A promotion left open is judged with the pawn on its last rank, as the match does.
  if (promotes && promotion != Pezzi::None) (void)rules::Promote(pos, to, promotion);
  // The position and context are those after the move, while the turn and the earlier verdict
  // passed along are still the mover's.
  return rules::Verdict(pos, ctx, before.Turn(), before.Verdict());
}

bool IsFile(char c) { return c >= 'a' && c <= 'h'; }
bool IsRank(char c) { return c >= '1' && c <= '8'; }

// A move as written, before it is looked for among the legal ones.
struct Written {
  bool castling = false;
  bool kingSide = false;
  rules::Kind kind = rules::kPawn;
  // -1 means not written, since 0 is already file a or rank 1.
  int fromFile = -1, fromRank = -1;
  bool capture = false;
  int to = -1;
  Pezzi promotion = Pezzi::None;
};

// Reads the notation without its mark; nothing when it is not notation.
bool Read(std::string_view t, Written& w) {
  // Returns with the kind still at its pawn default, so callers must look at the castling flag
  // before the kind.
  if (t == "O-O" || t == "0-0") {
    w.castling = w.kingSide = true;
    return true;
  }
  if (t == "O-O-O" || t == "0-0-0") {
    w.castling = true;
    return true;
  }
  if (!t.empty() && KindOfLetter(t.front()) != rules::kEmpty) {
    w.kind = KindOfLetter(t.front());
    t.remove_prefix(1);
  }
  if (t.size() >= 2 && t[t.size() - 2] == '=') {
    if (w.kind != rules::kPawn) return false;
    w.promotion = GenericOfPieceLetter(t.back());
    if (w.promotion == Pezzi::None) return false;
    t.remove_suffix(2);
  }
  // The destination has to be removed before the origin is looked for, or the 'e' of "e4" would be
  // taken as an origin file.
  if (t.size() < 2 || !IsFile(t[t.size() - 2]) || !IsRank(t.back())) return false;
  w.to = Sq(t[t.size() - 2] - 'a', t.back() - '1');
  t.remove_suffix(2);
  if (!t.empty() && t.back() == 'x') {
    w.capture = true;
    t.remove_suffix(1);
  }
  if (!t.empty() && IsFile(t.front())) {
    w.fromFile = t.front() - 'a';
    t.remove_prefix(1);
  }
  if (!t.empty() && IsRank(t.front())) {
    w.fromRank = t.front() - '1';
    t.remove_prefix(1);
  }
  // Leftover characters mean the text held more than one origin and one destination.
  if (!t.empty()) return false;
  // A pawn names its file exactly when it takes.
  if (w.kind == rules::kPawn && w.capture != (w.fromFile >= 0)) return false;
  return true;
}

std::string_view Trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// Unprintable bytes become '?', which keeps a refusal message on one line whatever was typed.
std::string Quoted(std::string_view t) {
  std::string out = "'";
  for (const char c : t)
    out +=
        (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) ? c : '?';
  return out + "'";
}

}  // namespace

std::string San(const Partita& before, int from, int to, Pezzi promotion) {
  // Squares index the board directly, so the range is tested before anything reads it. An empty
  // result means the move could not be written.
  if (from < 0 || from > 63 || to < 0 || to > 63) return {};
  // Checked before the position is read for the move's shape.
  const Result<CheckState> verdict = VerdictAfter(before, from, to, promotion);
  if (!verdict) return {};
  return Body(before, from, to, promotion) + Mark(*verdict);
}

std::string SanOfEntry(const Partita& before, std::string_view entry) {
  const Result<History::Entry> e = History::ReadEntry(entry);
  if (!e) return {};
  return San(before, e->From(), e->To(), e->promozione);
}

Result<std::vector<std::string>> HistorySan(std::string_view formazioneBianchi,
                                            std::string_view formazioneNeri,
                                            std::string_view history) {
  for (const auto& [army, text] :
       {std::pair{"White", formazioneBianchi}, std::pair{"Black", formazioneNeri}})
    if (std::string problem = History::FormationProblem(text); !problem.empty())
      return Refuse(std::string(army) + "'s formation " + Quoted(text) + " " + problem);
  if (Status valid = History::Validate(history); !valid)
    return Refuse("malformed history: " + valid.Reason());
  MatchStart start;
  start.formazioneBianchi = std::string(formazioneBianchi);
  start.formazioneNeri = std::string(formazioneNeri);
  start.cronologiaMovimenti = std::string(history);
  // Replays the whole history before any text is produced, so a bad entry yields a refusal and not
  // a partial list.
  const HistoryCheck check = Partita::Check(start);
  if (!check.problem.empty()) {
    // The count of good moves is also the index of the first bad entry: with 3 good moves it is
    // characters 15 to 19.
    const std::string_view entry = history.substr(static_cast<std::size_t>(check.goodMoves) * 5, 5);
    return Refuse("entry '" + std::string(entry) + "' is not a legal move (" + check.problem + ")");
  }
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(History::EntryCount(history)));
  Partita p(formazioneBianchi, formazioneNeri);
  for (std::size_t at = 0; at + 5 <= history.size(); at += 5) {
    const std::string_view entry = history.substr(at, 5);
    // Must come before PlayEntry, because San describes a move from the position it starts in.
    out.push_back(SanOfEntry(p, entry));
    // As the check plays it: a promotion left open passes the turn.
    Result<Played> r = p.PlayEntry(entry);
    if (r && r->promotionPending) (void)p.LeavePromotionOpen();
  }
  return out;
}

Result<std::string> EntryOfSan(const Partita& position, std::string_view san) {
  std::string_view t = Trimmed(san);
  const std::string shown = Quoted(t);
  if (position.PromotionPending()) return Refuse("a promotion is waiting for its piece");
  if (position.Over()) return Refuse("the match is over");
  std::string mark;
  // The mark is split off because Read does not accept one; it is kept to be compared once the
  // move is known.
  if (!t.empty() && (t.back() == '+' || t.back() == '#')) {
    mark = std::string(1, t.back());
    t.remove_suffix(1);
  }
  Written w;
  if (t.empty() || !Read(t, w)) return Refuse(shown + " is not a move in algebraic notation");

  struct Candidate {
    int from, to;
    Pezzi promotion;
  };
  std::vector<Candidate> found;
  for (int s = 0; s < 64; ++s) {
    if (!Movable(position, s)) continue;
    const rules::Kind kind = rules::KindOf(CodeAt(position, s));
    // Skipped for castling, where the parsed kind is only the default; the next line asks for a
    // king instead.
    if (!w.castling && kind != w.kind) continue;
    if (w.castling && kind != rules::kKing) continue;
    if (w.fromFile >= 0 && FileOf(s) != w.fromFile) continue;
    if (w.fromRank >= 0 && RankOf(s) != w.fromRank) continue;
    for (const uint8_t to : position.Destinations(s)) {
      const bool castling = IsCastling(position, s, to);
      // Castling and plain moves match only their own form, so "Kg1" does not find the king's
      // castling step from e1.
      if (castling != w.castling) continue;
      // Castling is matched by its side, since the text names no square. Other moves must agree on
      // destination and on capture, so a missing or needless 'x' finds nothing.
      if (castling ? (FileOf(to) == 6) != w.kingSide
                   : (to != w.to || Captures(position, s, to) != w.capture))
        continue;
      // A named piece needs a promoting move, but not the reverse: "e8" alone is accepted and
      // gives an entry ending in a space, with the choice still open.
      if (w.promotion != Pezzi::None && !Promotes(position, s, to)) continue;
      // A king set by hand beside g1 with castling rights lists g1 twice.
      if (!found.empty() && found.back().from == s && found.back().to == to) continue;
      found.push_back({s, to, w.promotion});
    }
  }
  const char* player = kPlayerNames[position.Turn() & 3];
  if (found.empty()) return Refuse(shown + " is no legal move of " + player);
  if (found.size() > 1) {
    std::string which;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (i) which += i + 1 == found.size() ? " or " : ", ";
      // San adds the origin file or rank needed, so the message shows how to write each possible
      // move.
      which += San(position, found[i].from, found[i].to, found[i].promotion);
    }
    return Refuse(shown + " is ambiguous: " + which);
  }
  const Candidate& c = found.front();
  // Not empty, because the candidate has already passed the Destinations and Promotes tests San
  // makes; reading its last character below relies on that.
  const std::string written = San(position, c.from, c.to, c.promotion);
  // A missing mark is fine; a wrong one says something false about the move.
  if (!mark.empty()) {
    const char actual = written.back() == '+' || written.back() == '#' ? written.back() : 0;
    // "Qh7+" for a move that mates is refused as "'Qh7+' is Qh7#, a mate"; a '+' or '#' on a quiet
    // move is refused with "no check".
    if (actual != mark[0])
      return Refuse(shown + " is " + written +
                    (actual == '#' ? ", a mate"
                     : actual      ? ", a check"
                                   : ", no check"));
  }
  return Entry(c.from, c.to, c.promotion);
}

}  // namespace Notation
