/*
 * Plays and judges a chess variant in which four turns, 0 to 3, alternate White and Black and each
 * turn commands one coloured army plus its side's uncoloured pieces. MovimentoPezzi lists moves by
 * pattern, TogliereDaiMovimentiIMovimentiCheCausanoScacco plays each one on trial and drops those
 * that expose the king, and CheckScaccoScaccoMattoStallo uses both to judge a position. Board and
 * history must describe the same game, because en passant and castling are read from the history.
 * A history is a run of five-character entries: start x and y, end x and y, then a space or
 * promotion letter. A move is played first, then judged, then promoted and judged again.
 */
#pragma once
// The rules written out step by step, the slow and obvious way: every trial
// move on a fresh copy of the board, every enemy piece's moves generated in
// full, the history read as text. The tests hold the fast production code
// to exactly these answers.
//
// One deliberate difference from the plainest reading: en passant is offered
// only when the piece standing on the last move's destination is a pawn of
// the other army, so a rook that slid two squares is never taken en passant.
#include <string>
#include <string_view>

#include "rules/codes.h"
#include "rules/utili.h"

namespace Reference {

inline bool InBoard(int x, int y) { return x >= 0 && x <= 7 && y >= 0 && y <= 7; }

// A pawn has three codes: the uncoloured one it starts with, and the blue or red one
// SpostamentoPezziMovimento gives it on its first move. A test against PedoneBianco alone would
// miss pawns that have already moved.
inline bool IsWhitePawn(Pezzi p) {
  return p == Pezzi::PedoneBianco || p == Pezzi::PedoneBiancoBlu || p == Pezzi::PedoneBiancoRosso;
}
inline bool IsBlackPawn(Pezzi p) {
  return p == Pezzi::PedoneNero || p == Pezzi::PedoneNeroBlu || p == Pezzi::PedoneNeroRosso;
}
inline bool IsRook(Pezzi p) {
  return p == Pezzi::TorreBiancaBlu || p == Pezzi::TorreBiancaRossa || p == Pezzi::TorreNeraBlu ||
         p == Pezzi::TorreNeraRossa;
}
inline bool IsKnight(Pezzi p) {
  return p == Pezzi::CavalloBiancoBlu || p == Pezzi::CavalloBiancoRosso ||
         p == Pezzi::CavalloNeroBlu || p == Pezzi::CavalloNeroRosso;
}
inline bool IsBishop(Pezzi p) {
  return p == Pezzi::AlfiereBiancoBlu || p == Pezzi::AlfiereBiancoRosso ||
         p == Pezzi::AlfiereNeroBlu || p == Pezzi::AlfiereNeroRosso;
}
inline bool IsQueen(Pezzi p) {
  return p == Pezzi::ReginaBiancaBlu || p == Pezzi::ReginaBiancaRossa ||
         p == Pezzi::ReginaNeraBlu || p == Pezzi::ReginaNeraRossa;
}

// Each argument must be 0 to 9 to come out as one digit character. Digits(4, 1, 4, 3) gives
// "4143", the first four characters of a history entry.
inline std::string Digits(int a, int b, int c, int d) {
  return std::string{static_cast<char>('0' + a), static_cast<char>('0' + b),
                     static_cast<char>('0' + c), static_cast<char>('0' + d)};
}

// Coordinates are small whole numbers held as floats, which represent them exactly, so comparing
// with == is reliable here.
inline bool Contains(const ListaMovimenti& l, float x, float y) {
  for (const Vector2& v : l)
    if (v.x == x && v.y == y) return true;
  return false;
}

inline void RemoveFirst(ListaMovimenti& l, float x, float y) {
  for (auto it = l.begin(); it != l.end(); ++it)
    if (it->x == x && it->y == y) {
      // The loop must end here, since the erased iterator can't be advanced.
      l.erase(it);
      return;
    }
}

// The digits in w and k describe each side's set-up: 0 for rooks, 1 for knights, 2 for bishops, 3
// for the queen. A digit that is present puts the blue piece of the pair on the lower x; a missing
// one swaps the pair. With k = "13", Black's blue knight stands on x 1 and the queen is blue,
// while the red rook takes x 0 and the red bishop x 2. Every square is overwritten, so the board's
// earlier content doesn't matter.
inline void PosizioneIniziale(Board& b, std::string_view w, std::string_view k) {
  auto has = [](std::string_view t, char c) { return t.find(c) != std::string_view::npos; };
  using P = Pezzi;
  using S = Squadra;
  if (has(w, '0')) {
    b[0][0] = Casella(P::TorreBiancaBlu, S::BiancoBlu);
    b[7][0] = Casella(P::TorreBiancaRossa, S::BiancoRosso);
  } else {
    b[0][0] = Casella(P::TorreBiancaRossa, S::BiancoRosso);
    b[7][0] = Casella(P::TorreBiancaBlu, S::BiancoBlu);
  }
  if (has(w, '1')) {
    b[1][0] = Casella(P::CavalloBiancoBlu, S::BiancoBlu);
    b[6][0] = Casella(P::CavalloBiancoRosso, S::BiancoRosso);
  } else {
    b[1][0] = Casella(P::CavalloBiancoRosso, S::BiancoRosso);
    b[6][0] = Casella(P::CavalloBiancoBlu, S::BiancoBlu);
  }
  if (has(w, '2')) {
    b[2][0] = Casella(P::AlfiereBiancoBlu, S::BiancoBlu);
    b[5][0] = Casella(P::AlfiereBiancoRosso, S::BiancoRosso);
  } else {
    b[2][0] = Casella(P::AlfiereBiancoRosso, S::BiancoRosso);
    b[5][0] = Casella(P::AlfiereBiancoBlu, S::BiancoBlu);
  }
  // There is one queen a side, so the digit chooses her colour instead of swapping two squares.
  b[3][0] = has(w, '3') ? Casella(P::ReginaBiancaBlu, S::BiancoBlu)
                        : Casella(P::ReginaBiancaRossa, S::BiancoRosso);
  b[4][0] = Casella(P::ReBianco, S::Bianco);
  for (int x = 0; x < 8; ++x) b[x][1] = Casella(P::PedoneBianco, S::Bianco);
  if (has(k, '0')) {
    b[0][7] = Casella(P::TorreNeraBlu, S::NeroBlu);
    b[7][7] = Casella(P::TorreNeraRossa, S::NeroRosso);
  } else {
    b[0][7] = Casella(P::TorreNeraRossa, S::NeroRosso);
    b[7][7] = Casella(P::TorreNeraBlu, S::NeroBlu);
  }
  if (has(k, '1')) {
    b[1][7] = Casella(P::CavalloNeroBlu, S::NeroBlu);
    b[6][7] = Casella(P::CavalloNeroRosso, S::NeroRosso);
  } else {
    b[1][7] = Casella(P::CavalloNeroRosso, S::NeroRosso);
    b[6][7] = Casella(P::CavalloNeroBlu, S::NeroBlu);
  }
  if (has(k, '2')) {
    b[2][7] = Casella(P::AlfiereNeroBlu, S::NeroBlu);
    b[5][7] = Casella(P::AlfiereNeroRosso, S::NeroRosso);
  } else {
    b[2][7] = Casella(P::AlfiereNeroRosso, S::NeroRosso);
    b[5][7] = Casella(P::AlfiereNeroBlu, S::NeroBlu);
  }
  b[3][7] = has(k, '3') ? Casella(P::ReginaNeraBlu, S::NeroBlu)
                        : Casella(P::ReginaNeraRossa, S::NeroRosso);
  b[4][7] = Casella(P::ReNero, S::Nero);
  for (int x = 0; x < 8; ++x) b[x][6] = Casella(P::PedoneNero, S::Nero);
  for (int x = 0; x < 8; ++x)
    for (int y = 2; y <= 5; ++y) b[x][y] = Casella();
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) b[x][y].cerchioPerSpostamenti = false;
}

// Lists where the piece can go by its pattern alone; whether its own king is left in check is for
// TogliereDaiMovimentiIMovimentiCheCausanoScacco to settle. The start square must be on the board,
// and an empty one yields an empty list. Only pawns read the last history entry, and only kings
// read the whole history and checkState.
inline ListaMovimenti MovimentoPezzi(const Board& b, int startX, int startY,
                                     std::string_view cronologia, CheckState checkState) {
  ListaMovimenti out;
  const Casella& me = b[startX][startY];
  const bool white = IsWhiteTeam(me.squadra);
  const bool black = IsBlackTeam(me.squadra);
  auto empty = [&](int x, int y) { return b[x][y].pezzo == Pezzi::None; };
  auto enemy = [&](int x, int y) {
    return (white && IsBlackTeam(b[x][y].squadra)) || (black && IsWhiteTeam(b[x][y].squadra));
  };
  auto add = [&](int x, int y) {
    out.push_back(Vector2{static_cast<float>(x), static_cast<float>(y)});
  };
  // Walks until the edge or the first occupied square, which is added only if an enemy stands
  // there. A rook on (0, 0) with its own pawn on (0, 1) gets nothing from ray(0, 1).
  auto ray = [&](int dx, int dy) {
    for (int x = startX + dx, y = startY + dy; InBoard(x, y); x += dx, y += dy) {
      if (empty(x, y)) {
        add(x, y);
        continue;
      }
      if (enemy(x, y)) add(x, y);
      break;
    }
  };
  auto step = [&](int dx, int dy) {
    const int x = startX + dx, y = startY + dy;
    if (InBoard(x, y) && (empty(x, y) || enemy(x, y))) add(x, y);
  };
  // Gives the last entry without its fifth character: "4143 4644 " yields "4644". Callers check
  // for at least five characters first, because size() - 5 is unsigned and would wrap on a shorter
  // history.
  auto lastFour = [&]() -> std::string {
    return std::string(cronologia.substr(cronologia.size() - 5, 4));
  };
  const Pezzi p = me.pezzo;
  const int x = startX, y = startY;
  if (IsWhitePawn(p)) {
    // A pawn can stand here while a position is judged between its move and its promotion, as
    // Perft does. Without this return, y + 1 would index past the board.
    if (y == 7) return out;
    if (empty(x, y + 1)) {
      add(x, y + 1);
      // Nested in the one-square test, so a piece directly in front blocks the double step too.
      if (y == 1 && empty(x, 3)) add(x, 3);
    }
    if (x + 1 <= 7 && IsBlackTeam(b[x + 1][y + 1].squadra)) add(x + 1, y + 1);
    if (x - 1 >= 0 && IsBlackTeam(b[x - 1][y + 1].squadra)) add(x - 1, y + 1);
    // En passant needs the last entry to be a double step on a neighbouring column. A white pawn
    // on (4, 4) after "5654 " may go to (5, 5), behind the black pawn that now stands on (5, 4).
    if (y == 4 && cronologia.size() >= 5) {
      const std::string e = lastFour();
      if (x - 1 >= 0 && e == Digits(x - 1, 6, x - 1, 4) && IsBlackPawn(b[x - 1][4].pezzo))
        add(x - 1, 5);
      if (x + 1 <= 7 && e == Digits(x + 1, 6, x + 1, 4) && IsBlackPawn(b[x + 1][4].pezzo))
        add(x + 1, 5);
    }
  } else if (IsBlackPawn(p)) {
    if (y == 0) return out;
    if (empty(x, y - 1)) {
      add(x, y - 1);
      if (y == 6 && empty(x, 4)) add(x, 4);
    }
    if (x + 1 <= 7 && IsWhiteTeam(b[x + 1][y - 1].squadra)) add(x + 1, y - 1);
    if (x - 1 >= 0 && IsWhiteTeam(b[x - 1][y - 1].squadra)) add(x - 1, y - 1);
    if (y == 3 && cronologia.size() >= 5) {
      const std::string e = lastFour();
      if (x - 1 >= 0 && e == Digits(x - 1, 1, x - 1, 3) && IsWhitePawn(b[x - 1][3].pezzo))
        add(x - 1, 2);
      if (x + 1 <= 7 && e == Digits(x + 1, 1, x + 1, 3) && IsWhitePawn(b[x + 1][3].pezzo))
        add(x + 1, 2);
    }
  } else if (IsRook(p)) {
    ray(1, 0), ray(-1, 0), ray(0, 1), ray(0, -1);
  } else if (IsBishop(p)) {
    ray(1, 1), ray(1, -1), ray(-1, -1), ray(-1, 1);
  } else if (IsQueen(p)) {
    ray(1, 0), ray(-1, 0), ray(0, 1), ray(0, -1);
    ray(1, 1), ray(1, -1), ray(-1, -1), ray(-1, 1);
  } else if (IsKnight(p)) {
    step(-1, 2), step(1, 2), step(2, 1), step(2, -1);
    step(-1, -2), step(1, -2), step(-2, 1), step(-2, -1);
  } else if (p == Pezzi::ReBianco || p == Pezzi::ReNero) {
    step(0, 1), step(1, 1), step(1, 0), step(1, -1);
    step(0, -1), step(-1, -1), step(-1, 0), step(-1, 1);
    const bool w = p == Pezzi::ReBianco;
    // Castling out of check is ruled out by the state passed in, not by looking at the board, so
    // callers must supply the state that belongs to this position when they want exact king moves.
    const bool skip =
        w ? (checkState == CheckState::ScaccoBianco || checkState == CheckState::ScaccoMattoBianco)
          : (checkState == CheckState::ScaccoNero || checkState == CheckState::ScaccoMattoNero);
    if (!skip) {
      const std::string_view king = w ? "40" : "47";
      const std::string_view rookK = w ? "70" : "77";
      const std::string_view rookQ = w ? "00" : "07";
      bool kingSide = true, queenSide = true;
      // A castling right is lost for good once any entry leaves the king's or that rook's home
      // square, or lands on the rook's. The landing test covers a rook captured at home: an entry
      // ending in "70" clears White's king side even though no white piece moved.
      for (std::size_t i = 0; i + 5 <= cronologia.size(); i += 5) {
        const std::string_view origin = cronologia.substr(i, 2);
        const std::string_view dest = cronologia.substr(i + 2, 2);
        if (origin == king || origin == rookK || dest == rookK) kingSide = false;
        if (origin == king || origin == rookQ || dest == rookQ) queenSide = false;
      }
      const int hy = w ? 0 : 7;
      // Only emptiness is checked here; attacked squares are handled by the later filter. The
      // queen side also needs x 1 free, since the rook passes over it although the king does not.
      if (kingSide && empty(5, hy) && empty(6, hy)) add(6, hy);
      if (queenSide && empty(3, hy) && empty(2, hy) && empty(1, hy)) add(2, hy);
    }
  }
  return out;
}

// Plays the move on b in place without asking whether it is legal, and returns the history with
// the new entry added plus the captured square, which stays a default Casella if nothing was
// taken. The value of turno must be 0 to 3, as it indexes the pawn tables.
inline OutputUtiliSpostamentoPezziMovimentoMetodo SpostamentoPezziMovimento(
    Board& b, int turno, int startX, int startY, int endX, int endY, std::string_view cronologia) {
  Casella captured;
  // A pawn that changes column onto an empty square can only be taking en passant, so the victim
  // is beside its start: (4, 4) to (5, 5) clears (5, 4). This has to run before the move, while
  // the destination is still empty.
  if (IsPawn(b[startX][startY].pezzo) && b[endX][endY].pezzo == Pezzi::None && endX != startX) {
    captured = b[endX][startY];
    b[endX][startY] = Casella();
  } else if (b[endX][endY].pezzo != Pezzi::None) {
    captured = b[endX][endY];
  }
  b[endX][endY] = b[startX][startY];
  b[startX][startY] = Casella();
  Casella& d = b[endX][endY];
  // An uncoloured pawn joins the army of the turn that first moves it, whichever square it goes
  // to. On turn 2 a PedoneBianco becomes PedoneBiancoRosso, and from then on MayMove refuses it to
  // turn 0.
  if (d.pezzo == Pezzi::PedoneBianco || d.pezzo == Pezzi::PedoneNero) {
    static constexpr Pezzi kPawns[4] = {Pezzi::PedoneBiancoBlu, Pezzi::PedoneNeroBlu,
                                        Pezzi::PedoneBiancoRosso, Pezzi::PedoneNeroRosso};
    static constexpr Squadra kTeams[4] = {Squadra::BiancoBlu, Squadra::NeroBlu,
                                          Squadra::BiancoRosso, Squadra::NeroRosso};
    d = Casella(kPawns[turno], kTeams[turno]);
  }
  // A king reaches x 6 or 2 from x 4 only by castling, so the rook is brought across without a
  // further test. The capture and history code sees just the king's move.
  if (d.pezzo == Pezzi::ReBianco && startX == 4 && startY == 0) {
    if (endX == 6 && endY == 0) {
      b[5][0] = b[7][0];
      b[7][0] = Casella();
    } else if (endX == 2 && endY == 0) {
      b[3][0] = b[0][0];
      b[0][0] = Casella();
    }
  }
  if (d.pezzo == Pezzi::ReNero && startX == 4 && startY == 7) {
    if (endX == 6 && endY == 7) {
      b[5][7] = b[7][7];
      b[7][7] = Casella();
    } else if (endX == 2 && endY == 7) {
      b[3][7] = b[0][7];
      b[0][7] = Casella();
    }
  }
  std::string h(cronologia);
  h += Digits(startX, startY, endX, endY);
  // The space holds the fifth place of the entry, which PromozionePedone later replaces with a
  // letter.
  h += ' ';
  return OutputUtiliSpostamentoPezziMovimentoMetodo(h, captured);
}

// Must follow the move that brought the pawn to its last rank, because it rewrites the final
// character of the history: "0607 " with Regina becomes "0607R". Only the piece code changes; the
// pawn took its army when it first moved. If the square holds no coloured pawn on its last rank,
// or pezzo is another code, the board stays as it is and a space is written.
inline std::string PromozionePedone(Board& b, int x, int y, Pezzi pezzo,
                                    std::string_view cronologia) {
  char letter = ' ';
  Casella& c = b[x][y];
  auto pick = [&](Pezzi torre, Pezzi cavallo, Pezzi alfiere, Pezzi regina) {
    switch (pezzo) {
      case Pezzi::Torre:
        c.pezzo = torre, letter = 'T';
        break;
      case Pezzi::Cavallo:
        c.pezzo = cavallo, letter = 'C';
        break;
      case Pezzi::Alfiere:
        c.pezzo = alfiere, letter = 'A';
        break;
      case Pezzi::Regina:
        c.pezzo = regina, letter = 'R';
        break;
      default:
        break;
    }
  };
  if (y == 7 && c.pezzo == Pezzi::PedoneBiancoBlu) {
    pick(Pezzi::TorreBiancaBlu, Pezzi::CavalloBiancoBlu, Pezzi::AlfiereBiancoBlu,
         Pezzi::ReginaBiancaBlu);
  } else if (y == 7 && c.pezzo == Pezzi::PedoneBiancoRosso) {
    pick(Pezzi::TorreBiancaRossa, Pezzi::CavalloBiancoRosso, Pezzi::AlfiereBiancoRosso,
         Pezzi::ReginaBiancaRossa);
  } else if (y == 0 && c.pezzo == Pezzi::PedoneNeroBlu) {
    pick(Pezzi::TorreNeraBlu, Pezzi::CavalloNeroBlu, Pezzi::AlfiereNeroBlu, Pezzi::ReginaNeraBlu);
  } else if (y == 0 && c.pezzo == Pezzi::PedoneNeroRosso) {
    pick(Pezzi::TorreNeraRossa, Pezzi::CavalloNeroRosso, Pezzi::AlfiereNeroRosso,
         Pezzi::ReginaNeraRossa);
  }
  // The empty case is tested separately because size() - 1 would wrap; an empty history comes back
  // empty.
  std::string h(cronologia.substr(0, cronologia.empty() ? 0 : cronologia.size() - 1));
  if (!cronologia.empty()) h += letter;
  return h;
}

// Keeps the order of the list and drops each move after which some enemy piece could land on the
// mover's king. Pass all of a king's moves together, since the castling test at the end looks for
// his one-square steps in the same result.
inline ListaMovimenti TogliereDaiMovimentiIMovimentiCheCausanoScacco(
    const Board& b, const ListaMovimenti& list, int turno, int startX, int startY,
    std::string_view cronologia, CheckState checkState) {
  const bool whiteMover = (turno | 2) == 2;  // 2 means White, 3 means Black
  const Pezzi king = whiteMover ? Pezzi::ReBianco : Pezzi::ReNero;
  ListaMovimenti out;
  for (const Vector2& d : list) {
    Board copy;
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) copy[x][y] = b[x][y];
    // The returned history is ignored, so enemy replies are generated from the history before the
    // trial move. That is enough here, as castling and en passant end on empty squares and can't
    // hit a king.
    SpostamentoPezziMovimento(copy, turno, startX, startY, static_cast<int>(d.x),
                              static_cast<int>(d.y), cronologia);
    bool refused = false;
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        const Squadra s = copy[x][y].squadra;
        if (!(whiteMover ? IsBlackTeam(s) : IsWhiteTeam(s))) continue;
        for (const Vector2& t : MovimentoPezzi(copy, x, y, cronologia, checkState))
          if (copy[static_cast<int>(t.x)][static_cast<int>(t.y)].pezzo == king) refused = true;
      }
    if (!refused) out.push_back(d);
  }
  // A king may not castle across an attacked square. Castling to x 6 stays only if the step to x 5
  // survived the trial above, and x 2 only if x 3 did; if a rook covers (5, 0), White loses both
  // (5, 0) and (6, 0).
  for (int pass = 0; pass < 2; ++pass) {
    const int y = pass == 0 ? 0 : 7;
    const Pezzi k = pass == 0 ? Pezzi::ReBianco : Pezzi::ReNero;
    if (startX == 4 && startY == y && b[4][y].pezzo == k) {
      if (Contains(out, 2, static_cast<float>(y)) && !Contains(out, 3, static_cast<float>(y)))
        RemoveFirst(out, 2, static_cast<float>(y));
      if (Contains(out, 6, static_cast<float>(y)) && !Contains(out, 5, static_cast<float>(y)))
        RemoveFirst(out, 6, static_cast<float>(y));
    }
  }
  return out;
}

// Uncoloured pieces, the king and unmoved pawns, answer to both turns of their side, coloured ones
// to a single turn. Any n other than 0, 1 or 2 is treated as 3.
inline bool MayMove(int n, Squadra s) {
  switch (n) {
    case 0:
      return s == Squadra::Bianco || s == Squadra::BiancoBlu;
    case 1:
      return s == Squadra::Nero || s == Squadra::NeroBlu;
    case 2:
      return s == Squadra::Bianco || s == Squadra::BiancoRosso;
    default:
      return s == Squadra::Nero || s == Squadra::NeroRosso;
  }
}

// Judges the position after turno has moved, so b and cronologia must already include that move.
// Check concerns the other side's king, but mate and stalemate depend only on what the next turn
// may move: the side's other army may have a saving move and it still counts as mate.
inline CheckState CheckScaccoScaccoMattoStallo(const Board& b, int turno,
                                               std::string_view cronologia, CheckState checkState) {
  const bool aWhite = (turno | 2) == 2;  // the turn with its bit of value 2 set: 2 White, 3 Black
  const Pezzi bKing = aWhite ? Pezzi::ReNero : Pezzi::ReBianco;
  bool bInCheck = false;
  for (int x = 0; x < 8 && !bInCheck; ++x)
    for (int y = 0; y < 8 && !bInCheck; ++y) {
      const Squadra s = b[x][y].squadra;
      if (!(aWhite ? IsWhiteTeam(s) : IsBlackTeam(s))) continue;
      for (const Vector2& t : MovimentoPezzi(b, x, y, cronologia, checkState))
        if (b[static_cast<int>(t.x)][static_cast<int>(t.y)].pezzo == bKing) bInCheck = true;
    }
  const int n = turno == 3 ? 0 : turno + 1;
  bool hasMove = false;
  for (int x = 0; x < 8 && !hasMove; ++x)
    for (int y = 0; y < 8 && !hasMove; ++y) {
      if (!MayMove(n, b[x][y].squadra)) continue;
      const ListaMovimenti raw = MovimentoPezzi(b, x, y, cronologia, checkState);
      // The checkState here may date from before the move. Only castling reads it, and a castling
      // move passes the filter only beside a one-square king step, so it can't change hasMove.
      if (!TogliereDaiMovimentiIMovimentiCheCausanoScacco(b, raw, n, x, y, cronologia, checkState)
               .empty())
        hasMove = true;
    }
  CheckState v;
  if (bInCheck && !hasMove)
    v = aWhite ? CheckState::ScaccoMattoNero : CheckState::ScaccoMattoBianco;
  else if (bInCheck)
    v = aWhite ? CheckState::ScaccoNero : CheckState::ScaccoBianco;
  else if (!hasMove)
    v = CheckState::Stallo;
  else
    v = CheckState::None;
  // A pawn, rook or queen anywhere returns the verdict already reached. Otherwise the position is
  // a draw when each side has at most one bishop or knight: bishop against knight gives Stallo,
  // even if v was a check, while two knights on one side leave v as it is.
  int whiteMinor = 0, blackMinor = 0;
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      const Pezzi p = b[x][y].pezzo;
      if (p == Pezzi::None || p == Pezzi::ReBianco || p == Pezzi::ReNero) continue;
      if (p == Pezzi::AlfiereBiancoBlu || p == Pezzi::AlfiereBiancoRosso ||
          p == Pezzi::CavalloBiancoBlu || p == Pezzi::CavalloBiancoRosso) {
        ++whiteMinor;
      } else if (p == Pezzi::AlfiereNeroBlu || p == Pezzi::AlfiereNeroRosso ||
                 p == Pezzi::CavalloNeroBlu || p == Pezzi::CavalloNeroRosso) {
        ++blackMinor;
      } else {
        return v;
      }
    }
  if (whiteMinor <= 1 && blackMinor <= 1) return CheckState::Stallo;
  return v;
}

// Rebuilds the position by replaying the entries from the start, and returns the turn to move next
// with the captured pieces in order of capture. Two entries give turn 2. Characters are turned
// into indexes unchecked, so the entries must be well formed; an incomplete one at the end is
// ignored.
inline OutputUtiliRiformareCasellaDaCronologia RiformareCasellaDaCronologia(
    Board& b, std::string_view w, std::string_view k, std::string_view cronologia) {
  ListaCaselle captured;
  PosizioneIniziale(b, w, k);
  int t = 0;
  for (std::size_t i = 0; i + 5 <= cronologia.size(); i += 5) {
    const int x1 = cronologia[i] - '0', y1 = cronologia[i + 1] - '0';
    const int x2 = cronologia[i + 2] - '0', y2 = cronologia[i + 3] - '0';
    // The full history is passed each time, which does no harm because only the board change and
    // the captured piece are used.
    const auto r = SpostamentoPezziMovimento(b, t, x1, y1, x2, y2, cronologia);
    if (r.casellaPezzoMangiato.pezzo != Pezzi::None) captured.push_back(r.casellaPezzoMangiato);
    Pezzi g = Pezzi::None;
    switch (cronologia[i + 4]) {
      case 'R':
        g = Pezzi::Regina;
        break;
      case 'C':
        g = Pezzi::Cavallo;
        break;
      case 'A':
        g = Pezzi::Alfiere;
        break;
      case 'T':
        g = Pezzi::Torre;
        break;
      default:
        break;
    }
    // Called for its effect on the board; the text it returns is dropped, as the letter is already
    // in the history.
    if (g != Pezzi::None) PromozionePedone(b, x2, y2, g, cronologia);
    t = t == 3 ? 0 : t + 1;
  }
  return OutputUtiliRiformareCasellaDaCronologia(t, std::move(captured));
}

// The legal history entries of player `turn`, promotions written four times, as
// the command-line tool prints them.
inline std::vector<std::string> LegalEntries(const Board& b, int turn, std::string_view cronologia,
                                             CheckState checkState) {
  std::vector<std::string> out;
  // Even turns are White, whose pawns promote on y 7; odd turns are Black, promoting on y 0.
  const int lastRank = turn % 2 == 0 ? 7 : 0;
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      if (!MayMove(turn, b[x][y].squadra)) continue;
      const ListaMovimenti legal = TogliereDaiMovimentiIMovimentiCheCausanoScacco(
          b, MovimentoPezzi(b, x, y, cronologia, checkState), turn, x, y, cronologia, checkState);
      for (const Vector2& d : legal) {
        std::string e = Digits(x, y, static_cast<int>(d.x), static_cast<int>(d.y)) + " ";
        if (IsPawn(b[x][y].pezzo) && static_cast<int>(d.y) == lastRank) {
          for (char l : {'R', 'T', 'A', 'C'}) {
            // The entry was built with a trailing space, so index 4 exists and the length stays
            // five: "0607 " becomes "0607R", then T, A and C.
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

// Leaf count, playing every entry as the match does.
inline uint64_t Perft(Board& b, std::string_view cronologia, int turn, CheckState v, int depth) {
  if (depth == 0) return 1;
  // Stallo also covers draws by material, where moves still exist, so it has to stop the count
  // explicitly. Mate needs no test, because its list of entries is empty.
  if (v == CheckState::Stallo) return 0;
  const std::vector<std::string> entries = LegalEntries(b, turn, cronologia, v);
  // Each entry would add exactly 1 at depth 0, so the list's size gives the same total without
  // playing the moves.
  if (depth == 1) return entries.size();
  uint64_t total = 0;
  const int next = turn == 3 ? 0 : turn + 1;
  for (const std::string& e : entries) {
    // Each entry gets its own board, since playing and promoting change it in place.
    Board copy = b;
    const int x1 = e[0] - '0', y1 = e[1] - '0', x2 = e[2] - '0', y2 = e[3] - '0';
    auto r = SpostamentoPezziMovimento(copy, turn, x1, y1, x2, y2, cronologia);
    CheckState cv = CheckScaccoScaccoMattoStallo(copy, turn, r.cronologia, v);
    std::string h = r.cronologia;
    if (e[4] != ' ') {
      Pezzi g = e[4] == 'R'   ? Pezzi::Regina
                : e[4] == 'T' ? Pezzi::Torre
                : e[4] == 'A' ? Pezzi::Alfiere
                              : Pezzi::Cavallo;
      h = PromozionePedone(copy, x2, y2, g, h);
      // Judged again because the first verdict saw a pawn on its last rank, which attacks nothing,
      // while the new piece may give check or mate.
      cv = CheckScaccoScaccoMattoStallo(copy, turn, h, cv);
    }
    total += Perft(copy, h, next, cv, depth - 1);
  }
  return total;
}

}  // namespace Reference
