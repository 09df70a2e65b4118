#pragma once
// The rules operations of the game: move generation, the check filter and
// verdict, move execution, promotion and the rebuild from a history.
// A facade on the execution of the fast position (engine.h); the match
// itself plays through Partita. These functions trust their input, except
// the rebuild, which refuses a history it cannot read, and the execution,
// which refuses squares off the board.
#include <string>
#include <string_view>

#include "rules/codes.h"
#include "rules/result.h"

struct OutputUtiliSpostamentoPezziMovimentoMetodo {
  std::string cronologia;
  Casella casellaPezzoMangiato;
  OutputUtiliSpostamentoPezziMovimentoMetodo(std::string c, Casella p)
      : cronologia(std::move(c)), casellaPezzoMangiato(p) {}
};

struct OutputUtiliRiformareCasellaDaCronologia {
  int32_t turno;
  ListaCaselle casellaPezzoMangiato;
  OutputUtiliRiformareCasellaDaCronologia(int32_t t, ListaCaselle p)
      : turno(t), casellaPezzoMangiato(std::move(p)) {}
};

namespace Utili {

// Lays out the start position from two formation texts; every square is written.
void PosizioneIniziale(Board& scacchiera, std::string_view formazioneBianchi,
                       std::string_view formazioneNeri);

// A square off the board gives an empty list.
ListaMovimenti MovimentoPezzi(const Board& scacchiera, int startX, int startY,
                              std::string_view cronologia, CheckState checkState);

// Destinations off the board are dropped; an origin off the board gives an empty list.
ListaMovimenti TogliereDaiMovimentiIMovimentiCheCausanoScacco(
    const Board& scacchiera, const ListaMovimenti& arrayPossibiliMovimenti, int turno, int startX,
    int startY, std::string_view cronologia, CheckState checkState);

CheckState CheckScaccoScaccoMattoStallo(const Board& scacchiera, int turno,
                                        std::string_view cronologia, CheckState checkState);

// A square off the board is refused before anything changes.
Result<OutputUtiliSpostamentoPezziMovimentoMetodo> SpostamentoPezziMovimento(
    Board& scacchiera, int turno, int startX, int startY, int endX, int endY,
    std::string_view cronologia);

// A square that holds no coloured pawn on its last rank (or lies off the board)
// leaves the board alone and writes a space.
std::string PromozionePedone(Board& scacchiera, int x, int y, Pezzi pezzo,
                             std::string_view cronologia);

// A history that cannot be read is refused with what is wrong; the board is
// left as far as it got.
Result<OutputUtiliRiformareCasellaDaCronologia> RiformareCasellaDaCronologia(
    Board& scacchiera, std::string_view formazioneBianchi, std::string_view formazioneNeri,
    std::string_view cronologia);

}  // namespace Utili
