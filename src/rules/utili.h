#pragma once
// The rules operations of the game: move generation, the check filter and
// verdict, move execution, promotion and the rebuild from a history.
// These functions trust their input, except the rebuild, which validates the
// history and formation texts and throws HistoryError on a malformed one.
#include <stdexcept>
#include <string>
#include <string_view>

#include "rules/codes.h"

// A history or formation text that the rebuild cannot read.
class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
    const Board& scacchiera, const ListaMovimenti& arrayPossibiliMovimenti, int turno,
    int startX, int startY, std::string_view cronologia, CheckState checkState);

CheckState CheckScaccoScaccoMattoStallo(const Board& scacchiera, int turno,
                                        std::string_view cronologia, CheckState checkState);

// Throws std::out_of_range for a square off the board, before changing anything.
OutputUtiliSpostamentoPezziMovimentoMetodo SpostamentoPezziMovimento(
    Board& scacchiera, int turno, int startX, int startY, int endX, int endY,
    std::string_view cronologia);

// A square that holds no coloured pawn on its last rank (or lies off the board)
// leaves the board alone and writes a space.
std::string PromozionePedone(Board& scacchiera, int x, int y, Pezzi pezzo,
                             std::string_view cronologia);

// Throws HistoryError naming what is wrong; the board is left as far as it got.
OutputUtiliRiformareCasellaDaCronologia RiformareCasellaDaCronologia(
    Board& scacchiera, std::string_view formazioneBianchi, std::string_view formazioneNeri,
    std::string_view cronologia);

}  // namespace Utili
