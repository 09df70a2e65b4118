/*
 * Each operation here rebuilds a fast position from the caller's board, runs the engine on it and
 * copies back only what must change, so the board stays the one lasting state. Listing moves takes
 * two calls: MovimentoPezzi gives a piece's destinations, and
 * TogliereDaiMovimentiIMovimentiCheCausanoScacco plays each on a scratch position and drops those
 * that leave the mover's king attacked. Execution and promotion then change the board and return a
 * new history text that the caller must keep, because the one passed in is only read. The rebuild
 * goes the other way, from formations and history to a whole board.
 */
#include "rules/utili.h"

#include "rules/engine.h"
#include "rules/history.h"
#include "rules/partita.h"

namespace {

using rules::Sq;

// The public board seen by the destination generator: friends and enemies by team code.
struct BoardSource {
  const Board& b;
  // A code outside 1 to kNumCodes - 1 reads as 0, an empty square, so the narrowing to uint8_t
  // cannot wrap a stray value into another piece.
  uint8_t Code(int s) const {
    const auto c = static_cast<int32_t>(b[rules::FileOf(s)][rules::RankOf(s)].pezzo);
    return (c > 0 && c < rules::kNumCodes) ? static_cast<uint8_t>(c) : 0;
  }
  // The army comes from the square's team field, not from its piece code, so both fields must
  // agree for the generator to see the piece rightly.
  int ArmyAt(int s) const {
    return rules::Index(
        rules::ArmyOfTeam(static_cast<int>(b[rules::FileOf(s)][rules::RankOf(s)].squadra)));
  }
};

bool HasChar(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

void LayHomeRank(Board& board, int y, std::string_view formation, bool white) {
  // For the rook the four codes are Torre + 1 (white blue), + 2 (white red), + 3 (black blue) and
  // + 4 (black red).
  const int base = white ? 1 : 3;  // colour offset of the blue code; red is base + 1
  const Squadra blue = white ? Squadra::BiancoBlu : Squadra::NeroBlu;
  const Squadra red = white ? Squadra::BiancoRosso : Squadra::NeroRosso;
  auto coloured = [&](Pezzi generic, bool isBlue) {
    return Casella(static_cast<Pezzi>(static_cast<int>(generic) + base + (isBlue ? 0 : 1)),
                   isBlue ? blue : red);
  };
  // A digit in the text makes the piece on the lower file blue and its twin red; without it the
  // colours swap. With "02" the rook on file 0 and the bishop on file 2 are blue, while the knight
  // on file 1 is red and the one on file 6 blue. Order and repeats of digits don't matter.
  const bool rook = HasChar(formation, '0'), knight = HasChar(formation, '1'),
             bishop = HasChar(formation, '2'), queen = HasChar(formation, '3');
  board[0][y] = coloured(Pezzi::Torre, rook);
  board[7][y] = coloured(Pezzi::Torre, !rook);
  board[1][y] = coloured(Pezzi::Cavallo, knight);
  board[6][y] = coloured(Pezzi::Cavallo, !knight);
  board[2][y] = coloured(Pezzi::Alfiere, bishop);
  board[5][y] = coloured(Pezzi::Alfiere, !bishop);
  board[3][y] = coloured(Pezzi::Regina, queen);
  board[4][y] =
      white ? Casella(Pezzi::ReBianco, Squadra::Bianco) : Casella(Pezzi::ReNero, Squadra::Nero);
}

// The squares a move touched, written back from the position. A square's
// destination marker travels with the piece, as copying the square would
// carry it; a pawn that changes owner arrives unmarked.
void WriteBack(Board& b, const rules::Pos& p, const rules::Undo& u) {
  auto cell = [&](int s) -> Casella& { return b[rules::FileOf(s)][rules::RankOf(s)]; };
  // The team is worked out again from the piece code, so a piece that changed owner gets its new
  // team along with its new code.
  auto fromPos = [&](int s, bool marker) {
    const uint8_t code = p.pc[s];
    Casella c = code ? Casella(static_cast<Pezzi>(code), static_cast<Squadra>(rules::TeamOf(code)))
                     : Casella();
    c.cerchioPerSpostamenti = code != 0 && marker;
    cell(s) = c;
  };
  // Both markers are read before any square is written, because the writes below replace the cells
  // they come from. If the code on the destination is no longer the one that moved, the marker is
  // dropped.
  const bool moverMarker = cell(u.from).cerchioPerSpostamenti && p.pc[u.to] == u.moved;
  const bool rookMarker = u.rookFrom != 64 && cell(u.rookFrom).cerchioPerSpostamenti;
  // Square 64 stands for none. The captured square goes first: when it is also the destination,
  // the later write of u.to must have the last word on the marker.
  if (u.capSq != 64) fromPos(u.capSq, false);
  fromPos(u.from, false);
  fromPos(u.to, moverMarker);
  if (u.rookFrom != 64) {
    fromPos(u.rookFrom, false);
    fromPos(u.rookTo, rookMarker);
  }
}

}  // namespace

namespace Utili {

void PosizioneIniziale(Board& scacchiera, std::string_view formazioneBianchi,
                       std::string_view formazioneNeri) {
  for (auto& file : scacchiera)
    for (auto& cell : file) cell = Casella();
  LayHomeRank(scacchiera, 0, formazioneBianchi, true);
  LayHomeRank(scacchiera, 7, formazioneNeri, false);
  for (int x = 0; x < 8; ++x) {
    scacchiera[x][1] = Casella(Pezzi::PedoneBianco, Squadra::Bianco);
    scacchiera[x][6] = Casella(Pezzi::PedoneNero, Squadra::Nero);
  }
}

ListaMovimenti MovimentoPezzi(const Board& scacchiera, int startX, int startY,
                              std::string_view cronologia, CheckState checkState) {
  ListaMovimenti out;
  if (!rules::OnBoard(startX, startY)) return out;
  const BoardSource src{scacchiera};
  const int s = Sq(startX, startY);
  // Castling rights need a scan of the whole history; only kings use them.
  const rules::Ctx c = rules::KindOf(src.Code(s)) == rules::kKing
                           ? rules::Ctx::FromHistory(cronologia)
                           : rules::Ctx::LastEntryOnly(cronologia);
  // A queen in the middle of an empty board reaches 27 squares, the most of any ordinary chess
  // piece, so 32 entries hold a full list.
  uint8_t dests[32];
  const int n = rules::GenerateDestinations(src, s, c, checkState, dests);
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    out.push_back(Vector2{static_cast<float>(rules::FileOf(dests[i])),
                          static_cast<float>(rules::RankOf(dests[i]))});
  return out;
}

ListaMovimenti TogliereDaiMovimentiIMovimentiCheCausanoScacco(
    const Board& scacchiera, const ListaMovimenti& arrayPossibiliMovimenti, int turno, int startX,
    int startY, std::string_view /*cronologia*/, CheckState /*checkState*/) {
  // Whether an enemy piece lists the king's square depends on captures alone
  // (see rules::KingAttacked): the history and the verdict, which shape only en
  // passant and castling, never decide it.
  ListaMovimenti out;
  if (!rules::OnBoard(startX, startY) || arrayPossibiliMovimenti.empty()) return out;
  rules::Pos p = rules::Pos::FromBoard(scacchiera);
  // Turns alternate between the armies, so parity picks the king: 0 and 2 are White's, 1 and 3
  // Black's.
  const uint8_t king = (turno & 1) ? rules::kReNero : rules::kReBianco;
  const int from = Sq(startX, startY);
  out.reserve(arrayPossibiliMovimenti.size());
  for (const Vector2& v : arrayPossibiliMovimenti) {
    const int x = static_cast<int>(v.x), y = static_cast<int>(v.y);
    if (!rules::OnBoard(x, y)) continue;  // not a square: nothing to play
    rules::Undo u;
    // One position serves all trials, so each Make needs its Unmake before the next destination.
    // The king is named by its code and not by a square, so a king that moves is tested where it
    // lands.
    rules::Make(p, turno, from, Sq(x, y), u);
    const bool refused = rules::KingAttacked(p, king);
    rules::Unmake(p, u);
    if (!refused) out.push_back(v);
  }
  // Castling across an attacked square: the king's step across must have survived.
  const Pezzi here = scacchiera[startX][startY].pezzo;
  // From file 4 on the home rank, files 2 and 6 are two steps away, which only castling covers.
  // Elsewhere a king reaching those files makes a plain step and must not be dropped.
  const bool whiteHome = startX == 4 && startY == 0 && here == Pezzi::ReBianco;
  const bool blackHome = startX == 4 && startY == 7 && here == Pezzi::ReNero;
  if (whiteHome || blackHome) {
    const int y = startY;
    auto find = [&](int fx) {
      for (auto it = out.begin(); it != out.end(); ++it)
        if (static_cast<int>(it->x) == fx && static_cast<int>(it->y) == y) return it;
      return out.end();
    };
    // If the step to file 3 was refused, file 2 goes too; files 5 and 6 pair the same way. A list
    // passed in without the nearer square also loses the farther one, so callers must give the
    // king's whole list.
    if (auto far = find(2); far != out.end() && find(3) == out.end()) out.erase(far);
    if (auto far = find(6); far != out.end() && find(5) == out.end()) out.erase(far);
  }
  return out;
}

CheckState CheckScaccoScaccoMattoStallo(const Board& scacchiera, int turno,
                                        std::string_view cronologia, CheckState checkState) {
  rules::Pos p = rules::Pos::FromBoard(scacchiera);
  // Too little material is answered before any check is looked for, with the same value as a
  // stalemate.
  if (rules::InsufficientMaterial(p)) return CheckState::Stallo;
  return rules::Verdict(p, rules::Ctx::FromHistory(cronologia), turno & 3, checkState);
}

Result<OutputUtiliSpostamentoPezziMovimentoMetodo> SpostamentoPezziMovimento(
    Board& scacchiera, int turno, int startX, int startY, int endX, int endY,
    std::string_view cronologia) {
  if (!rules::OnBoard(startX, startY) || !rules::OnBoard(endX, endY))
    return Refuse("a move between squares outside the board");
  rules::Pos p = rules::Pos::FromBoard(scacchiera);
  rules::Undo u;
  rules::Make(p, turno, Sq(startX, startY), Sq(endX, endY), u);
  // The captured piece must be copied before WriteBack overwrites its square. It is taken from
  // capSq because in en passant that is not the destination.
  const Casella captured =
      u.capSq != 64 ? scacchiera[rules::FileOf(u.capSq)][rules::RankOf(u.capSq)] : Casella();
  WriteBack(scacchiera, p, u);
  return OutputUtiliSpostamentoPezziMovimentoMetodo(
      History::Append(cronologia, startX, startY, endX, endY), captured);
}

std::string PromozionePedone(Board& scacchiera, int x, int y, Pezzi pezzo,
                             std::string_view cronologia) {
  if (!rules::OnBoard(x, y)) return History::SetPromotionLetter(cronologia, ' ');
  rules::Pos p = rules::Pos::FromBoard(scacchiera);
  const char letter = rules::Promote(p, Sq(x, y), pezzo);
  if (letter != ' ') {
    Casella& c = scacchiera[x][y];
    // Only the piece code is replaced; the square keeps its team and its marker.
    c.pezzo = static_cast<Pezzi>(p.pc[Sq(x, y)]);
  }
  return History::SetPromotionLetter(cronologia, letter);
}

Result<OutputUtiliRiformareCasellaDaCronologia> RiformareCasellaDaCronologia(
    Board& scacchiera, std::string_view formazioneBianchi, std::string_view formazioneNeri,
    std::string_view cronologia) {
  // Entries are five characters long. Ten characters with a bad second entry still play the first
  // move, while eleven characters leave the start position.
  const Status valid = History::Validate(cronologia);
  MatchStart start;
  start.formazioneBianchi = formazioneBianchi;
  start.formazioneNeri = formazioneNeri;
  // A history of the wrong length is not executed at all; otherwise the board
  // goes as far as the first unreadable entry.
  if (valid || cronologia.size() % 5 == 0) start.cronologiaMovimenti = cronologia;
  const Partita p = Partita::Build(start);
  // The board is assigned before the refusal is returned, so a caller that gets a reason has still
  // lost its earlier board.
  scacchiera = p.ToBoard();
  if (!valid) return Refusal{valid.Reason()};
  return OutputUtiliRiformareCasellaDaCronologia(p.Turn(), p.Captured());
}

}  // namespace Utili
