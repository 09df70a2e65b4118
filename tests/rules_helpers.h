#pragma once
// Small helpers shared by the rules tests: boards from piece lists, readable
// squares and lists, the legal entries through the public operations.
#include <initializer_list>
#include <string>
#include <vector>

#include "rules/codes.h"
#include "rules/engine.h"
#include "rules/history.h"
#include "rules/utili.h"

namespace RulesTest {

inline Squadra TeamOfCode(Pezzi p) {
  return static_cast<Squadra>(rules::TeamOf(static_cast<uint8_t>(p)));
}

struct Placed {
  Pezzi piece;
  int x, y;
};

// An empty board with the given pieces, each with the team code its code implies.
inline Board MakeBoard(std::initializer_list<Placed> pieces) {
  Board b{};
  for (const Placed& p : pieces) b[p.x][p.y] = Casella(p.piece, TeamOfCode(p.piece));
  return b;
}

inline Board StartBoard(std::string_view fw = "0123", std::string_view fb = "0123") {
  Board b{};
  Utili::PosizioneIniziale(b, fw, fb);
  return b;
}

inline ListaMovimenti Squares(std::initializer_list<std::pair<int, int>> squares) {
  ListaMovimenti l;
  for (auto [x, y] : squares) l.push_back(Vector2{static_cast<float>(x), static_cast<float>(y)});
  return l;
}

inline std::string Show(const ListaMovimenti& l) {
  std::string s;
  for (const Vector2& v : l) {
    if (!s.empty()) s += ' ';
    s += '[' + std::to_string(static_cast<int>(v.x)) + ',' + std::to_string(static_cast<int>(v.y)) +
         ']';
  }
  return s.empty() ? "(none)" : s;
}

inline std::string Show(const Board& b) {
  std::string s;
  for (int y = 7; y >= 0; --y) {
    for (int x = 0; x < 8; ++x) {
      const Pezzi p = b[x][y].pezzo;
      s += p == Pezzi::None ? std::string(".") : std::string(PezziName(p));
      s += x == 7 ? '\n' : ' ';
    }
  }
  return s;
}

// The filtered destinations of one piece, as a selection in the match asks for them.
inline ListaMovimenti Legal(const Board& b, int turn, int x, int y, std::string_view h,
                            CheckState cs) {
  return Utili::TogliereDaiMovimentiIMovimentiCheCausanoScacco(
      b, Utili::MovimentoPezzi(b, x, y, h, cs), turn, x, y, h, cs);
}

// Every legal history entry of `turn` through the public operations, promotions
// written four times (the command-line tool's order).
inline std::vector<std::string> LegalEntries(const Board& b, int turn, std::string_view h,
                                             CheckState cs) {
  std::vector<std::string> out;
  const int lastRank = (turn & 1) ? 0 : 7;
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      if (!TurnMayMove(turn, b[x][y].squadra)) continue;
      for (const Vector2& d : Legal(b, turn, x, y, h, cs)) {
        std::string e{static_cast<char>('0' + x), static_cast<char>('0' + y),
                      static_cast<char>('0' + static_cast<int>(d.x)),
                      static_cast<char>('0' + static_cast<int>(d.y)), ' '};
        if (IsPawn(b[x][y].pezzo) && static_cast<int>(d.y) == lastRank) {
          for (char l : {'R', 'T', 'A', 'C'}) {
            e[4] = l;
            out.push_back(e);
          }
        } else {
          out.push_back(e);
        }
      }
    }
  return out;
}

// Plays entries as the match does: execute, verdict, promotion and verdict again.
struct Game {
  Board board{};
  std::string history;
  int turn = 0;
  CheckState verdict = CheckState::None;
  ListaCaselle captured;

  explicit Game(std::string_view fw = "0123", std::string_view fb = "0123") {
    Utili::PosizioneIniziale(board, fw, fb);
    verdict = Utili::CheckScaccoScaccoMattoStallo(board, 3, history, CheckState::None);
  }
  void Play(std::string_view entry) {
    const History::Entry e = *History::EntrySquares(entry);
    const int x1 = e.x1, y1 = e.y1, x2 = e.x2, y2 = e.y2;
    auto r = Utili::SpostamentoPezziMovimento(board, turn, x1, y1, x2, y2, history);
    history = r->cronologia;
    if (r->casellaPezzoMangiato.pezzo != Pezzi::None) captured.push_back(r->casellaPezzoMangiato);
    verdict = Utili::CheckScaccoScaccoMattoStallo(board, turn, history, verdict);
    if (entry.size() > 4 && entry[4] != ' ') {
      history = Utili::PromozionePedone(board, x2, y2, History::GenericOfLetter(entry[4]), history);
      verdict = Utili::CheckScaccoScaccoMattoStallo(board, turn, history, verdict);
    }
    turn = (turn + 1) & 3;
  }
  // Plays a whole history text entry by entry.
  void PlayAll(std::string_view h) {
    for (std::size_t i = 0; i + 5 <= h.size(); i += 5) Play(h.substr(i, 5));
  }
};

}  // namespace RulesTest
