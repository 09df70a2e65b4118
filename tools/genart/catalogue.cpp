/*
 * Defines which images exist, what they are called and how large they are. The piece table feeds
 * the image list, and the paths in that list carry meaning: DrawAll parses them to recover the
 * board theme, the piece or the side to draw, so renaming an entry can change or break what gets
 * painted. The order of the list matters as well, because drawn images are matched to their
 * entries by index.
 */
#include "art.h"

namespace genart {

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid.
const std::vector<PieceSpec>& PieceCatalogue() {
  // Same order as the piece codes 1..28.
  static const std::vector<PieceSpec> pieces = {
      {"PedoneBianco", Kind::Pawn, Army::White, Owner::None},
      {"PedoneNero", Kind::Pawn, Army::Black, Owner::None},
      {"PedoneBiancoBlu", Kind::Pawn, Army::White, Owner::Blue},
      {"PedoneBiancoRosso", Kind::Pawn, Army::White, Owner::Red},
      {"PedoneNeroBlu", Kind::Pawn, Army::Black, Owner::Blue},
      {"PedoneNeroRosso", Kind::Pawn, Army::Black, Owner::Red},
      {"Torre", Kind::Rook, Army::Neutral, Owner::None},
      {"TorreBiancaBlu", Kind::Rook, Army::White, Owner::Blue},
      {"TorreBiancaRossa", Kind::Rook, Army::White, Owner::Red},
      {"TorreNeraBlu", Kind::Rook, Army::Black, Owner::Blue},
      {"TorreNeraRossa", Kind::Rook, Army::Black, Owner::Red},
      {"Cavallo", Kind::Knight, Army::Neutral, Owner::None},
      {"CavalloBiancoBlu", Kind::Knight, Army::White, Owner::Blue},
      {"CavalloBiancoRosso", Kind::Knight, Army::White, Owner::Red},
      {"CavalloNeroBlu", Kind::Knight, Army::Black, Owner::Blue},
      {"CavalloNeroRosso", Kind::Knight, Army::Black, Owner::Red},
      {"Alfiere", Kind::Bishop, Army::Neutral, Owner::None},
      {"AlfiereBiancoBlu", Kind::Bishop, Army::White, Owner::Blue},
      {"AlfiereBiancoRosso", Kind::Bishop, Army::White, Owner::Red},
      {"AlfiereNeroBlu", Kind::Bishop, Army::Black, Owner::Blue},
      {"AlfiereNeroRosso", Kind::Bishop, Army::Black, Owner::Red},
      {"Regina", Kind::Queen, Army::Neutral, Owner::None},
      {"ReginaBiancaBlu", Kind::Queen, Army::White, Owner::Blue},
      {"ReginaBiancaRossa", Kind::Queen, Army::White, Owner::Red},
      {"ReginaNeraBlu", Kind::Queen, Army::Black, Owner::Blue},
      {"ReginaNeraRossa", Kind::Queen, Army::Black, Owner::Red},
      {"ReBianco", Kind::King, Army::White, Owner::None},
      {"ReNero", Kind::King, Army::Black, Owner::None},
  };
  return pieces;
}

// Builds a fresh list on each call, in a fixed order: 3 boards, 28 pieces, 4 overlays, 4 turn
// icons and 2 arrows, 41 in all.
std::vector<ArtItem> ArtCatalogue() {
  std::vector<ArtItem> items;
  for (int theme = 0; theme < kBoardThemes; ++theme) {
    // NOLINTNEXTLINE(performance-inefficient-vector-operation): a few dozen items, built once
    items.push_back(
        {"Scacchiere/" + std::to_string(theme), ArtClass::Board, kBoardSize, kBoardSize});
  }
  for (const PieceSpec& p : PieceCatalogue()) {
    items.push_back({"Pezzi/0/" + p.name, ArtClass::Piece, kPieceSize, kPieceSize});
  }
  // These sizes repeat the ones fixed inside the overlay painters; DrawAll throws when the two
  // disagree.
  items.push_back({"GrayPixel", ArtClass::Overlay, 8, 8});
  items.push_back({"RedPixel", ArtClass::Overlay, 128, 128});
  items.push_back({"Selezione", ArtClass::Overlay, 128, 128});
  items.push_back({"GialloOro", ArtClass::Overlay, 64, 64});
  for (const char* turn :
       {"TurnoBiancoBlu", "TurnoNeroBlu", "TurnoBiancoRosso", "TurnoNeroRosso"}) {
    items.push_back({turn, ArtClass::Icon, 128, 128});
  }
  items.push_back({"FrecciaSx", ArtClass::Icon, 128, 128});
  items.push_back({"FrecciaDx", ArtClass::Icon, 128, 128});
  return items;
}

// None gives a fully transparent colour; PieceArtist::Draw tests for it first and paints no halo.
Rgba OwnerColour(Owner owner) {
  switch (owner) {
    case Owner::Blue:
      return Hex(0x2F6FE0);
    case Owner::Red:
      return Hex(0xE03A3A);
    case Owner::None:
      break;
  }
  return {0, 0, 0, 0};
}

}  // namespace genart
