// Pieces in the "halo" style: FreeSerif chess glyphs, White as a white body
// inside the outline glyph, Black as the solid glyph over a thin light rim,
// and the owning player's colour as a wide silhouette behind the piece.
#include <algorithm>
#include <array>
#include <cmath>

#include "art.h"

namespace genart {

namespace {

constexpr int kSupersample = 4;
constexpr float kKingFill = 0.86f;  // king height over cell side

char32_t WhiteGlyph(Kind k) { return U'\u2654' + static_cast<char32_t>(k); }
char32_t BlackGlyph(Kind k) { return U'\u265A' + static_cast<char32_t>(k); }

constexpr std::array<Kind, 6> kKinds = {Kind::King,   Kind::Queen,  Kind::Rook,
                                        Kind::Bishop, Kind::Knight, Kind::Pawn};

}  // namespace

struct PieceArtist::Glyphs {
  struct Shapes {
    Mask outline;     // White's outline glyph, antialiased, supersampled
    Mask solid;       // Black's solid glyph, antialiased, supersampled
    Mask whiteShape;  // binary silhouette of the White piece, supersampled
    Mask blackShape;  // binary silhouette of the Black piece, supersampled
  };
  std::array<Shapes, 6> shapes;
  float haloRadius = 0;  // output pixels
};

PieceArtist::PieceArtist(int cell) : cell_(cell), glyphs_(std::make_unique<Glyphs>()) {
  const int n = cell * kSupersample;
  glyphs_->haloRadius = static_cast<float>(cell) / 20.0f;

  // Measure at a reference size, then pick the size that makes the king
  // kKingFill of the cell while the widest piece and its halo still fit.
  constexpr int kReference = 400;
  int kingHeight = 0;
  int widest = 0;
  {
    Font reference(kSerifFont, kReference);
    for (Kind k : kKinds) {
      for (char32_t c : {WhiteGlyph(k), BlackGlyph(k)}) {
        int minx = 0, maxx = 0, miny = 0, maxy = 0;
        reference.GlyphBox(c, minx, maxx, miny, maxy);
        widest = std::max(widest, maxx - minx);
        if (k == Kind::King) kingHeight = std::max(kingHeight, maxy - miny);
      }
    }
  }
  const float room = static_cast<float>(n) - 2.0f * (glyphs_->haloRadius + 2.0f) * kSupersample;
  const float scale = std::min(kKingFill * static_cast<float>(n) / static_cast<float>(kingHeight),
                               room / static_cast<float>(widest));
  Font font(kSerifFont, static_cast<int>(std::floor(static_cast<float>(kReference) * scale)));

  for (Kind k : kKinds) {
    Glyphs::Shapes& s = glyphs_->shapes[static_cast<size_t>(k)];
    const Mask outline = font.Glyph(WhiteGlyph(k));
    const Mask solid = font.Glyph(BlackGlyph(k));
    // Both glyphs share the font's origin, so one offset centres the pair.
    Box a = Bounds(outline);
    Box b = Bounds(solid);
    const int x0 = std::min(a.x0, b.x0), x1 = std::max(a.x1, b.x1);
    const int y0 = std::min(a.y0, b.y0), y1 = std::max(a.y1, b.y1);
    const int dx = n / 2 - (x0 + x1 + 1) / 2;
    const int dy = n / 2 - (y0 + y1 + 1) / 2;
    s.outline = Place(outline, n, n, dx, dy);
    s.solid = Place(solid, n, n, dx, dy);
    // A flood fill of the outline alone can leak through hairline gaps and the
    // solid glyph alone has holes, so the union of both is filled.
    s.blackShape = FillHoles(Threshold(s.solid));
    s.whiteShape = FillHoles(Union(FillHoles(Threshold(s.outline)), s.blackShape));
  }
}

PieceArtist::~PieceArtist() = default;

Image PieceArtist::Draw(const PieceSpec& spec, bool withHalo, bool withShadow) const {
  const Glyphs::Shapes& s = glyphs_->shapes[static_cast<size_t>(spec.kind)];
  const int c = cell_;
  const float fc = static_cast<float>(c);
  const bool black = spec.army == Army::Black;
  const Mask& shapeHi = black ? s.blackShape : s.whiteShape;
  const Mask shape = Downsample(shapeHi, kSupersample);

  Image img(c, c);
  if (withShadow) {
    const int drop = std::max(1, c / 64);
    const Mask shadow = Blur(Place(shape, c, c, 0, drop), std::max(2, c / 40));
    img.Paint(shadow, Rgba{0, 0, 0, 0.30f});
  }
  if (withHalo && spec.owner != Owner::None) {
    const Rgba colour = OwnerColour(spec.owner);
    const float r = glyphs_->haloRadius * kSupersample;
    const Mask halo = Downsample(Dilate(shapeHi, r), kSupersample);
    img.Paint(halo, [&](int, int y) {
      const float t = static_cast<float>(y) / fc;
      return Mix(Scale(colour, 1.12f), Scale(colour, 0.88f), t);
    });
  }
  if (black) {
    const Mask rim = Downsample(Dilate(shapeHi, static_cast<float>(kSupersample)), kSupersample);
    img.Paint(rim, Hex(0xDADADA));
    const Mask body = Downsample(s.solid, kSupersample);
    img.Paint(body, [&](int, int y) {
      return Mix(Hex(0x333333), Hex(0x0E0E0E), static_cast<float>(y) / fc);
    });
  } else {
    const bool neutral = spec.army == Army::Neutral;
    const Rgba top = neutral ? Hex(0xD5DAE1) : Hex(0xFFFFFF);
    const Rgba bottom = neutral ? Hex(0x9CA3AD) : Hex(0xE2E2E2);
    img.Paint(shape, [&](int, int y) { return Mix(top, bottom, static_cast<float>(y) / fc); });
    img.Paint(Downsample(s.outline, kSupersample), Hex(0x151515));
  }
  return img;
}

}  // namespace genart
