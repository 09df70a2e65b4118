// What the art generator draws: the catalogue of images the game loads and
// the painters for each family of images.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "raster.h"

namespace genart {

// Font files; the chess glyphs come from FreeSerif, labels from DejaVu Sans.
inline constexpr const char* kSerifFont = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
inline constexpr const char* kSansFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kSansBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

enum class Kind { King, Queen, Rook, Bishop, Knight, Pawn };
enum class Army { White, Black, Neutral };
enum class Owner { None, Blue, Red };

struct PieceSpec {
  std::string name;  // the piece code's name, which is also its image name
  Kind kind;
  Army army;
  Owner owner;
};

// Every piece image of a skin: all piece codes except the empty square.
const std::vector<PieceSpec>& PieceCatalogue();

enum class ArtClass { Board, Piece, Overlay, Icon };

struct ArtItem {
  std::string path;  // resource path without ".png", e.g. "Pezzi/0/ReBianco"
  ArtClass cls;
  int width;
  int height;
};

// Every image the game loads, with the size genart draws it at.
std::vector<ArtItem> ArtCatalogue();

inline constexpr int kBoardSize = 1024;
inline constexpr int kPieceSize = 256;
inline constexpr int kBoardThemes = 3;

Rgba OwnerColour(Owner owner);

// RAII wrapper of a TTF font; throws std::runtime_error when it cannot open.
class Font {
 public:
  Font(const char* path, int pointSize);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Coverage of one glyph on a surface of the font's line height.
  Mask Glyph(char32_t codepoint) const;
  // Coverage of a line of UTF-8 text.
  Mask Text(const std::string& text) const;
  void GlyphBox(char32_t codepoint, int& minx, int& maxx, int& miny, int& maxy) const;

 private:
  void* font_;  // TTF_Font, kept out of this header
};

class PieceArtist {
 public:
  // cell: output side in pixels; pieces are drawn supersampled and reduced.
  explicit PieceArtist(int cell);
  ~PieceArtist();
  PieceArtist(const PieceArtist&) = delete;
  PieceArtist& operator=(const PieceArtist&) = delete;

  Image Draw(const PieceSpec& spec, bool withHalo = true, bool withShadow = true) const;

 private:
  struct Glyphs;
  int cell_;
  std::unique_ptr<Glyphs> glyphs_;
};

Image DrawBoard(int theme, int size);
Image DrawOverlay(const std::string& name);
Image DrawTurnIcon(Army army, Owner owner, const PieceArtist& smallPieces);
Image DrawArrow(bool right);

// Draws every catalogue image; the returned images follow ArtCatalogue()'s order.
std::vector<Image> DrawAll();

Image DrawContactSheet(const std::vector<ArtItem>& items, const std::vector<Image>& images);

// Checks a folder of drawn images; prints one line per problem, returns the problem count.
int VerifyFolder(const std::string& dir);

}  // namespace genart
