// Contact sheet: every image at the sizes the game shows them, on each board,
// so the art can be judged in one picture.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "art.h"

namespace genart {

namespace {

constexpr int kSheetWidth = 2000;
constexpr int kMargin = 20;
constexpr int kPlaySquare = 70;  // pieces then come out at 60 px, as on a small phone

// A tall canvas with a cursor. Sections draw at y and then move it down by their own height, so
// their order in the code is their order on the sheet. Drawing below the 2400 rows is clipped, not
// reported.
struct Sheet {
  Image img;
  Font title{kSansBoldFont, 22};
  Font label{kSansFont, 12};
  int y = kMargin;

  Sheet() : img(kSheetWidth, 2400) { img.Fill(Hex(0x2A2C30)); }

  void Title(const std::string& text) {
    img.Paint(title.Text(text), Hex(0xF0F0F0), kMargin, y);
    y += 36;
  }
  // Unlike Title, this leaves the cursor where it is; the caller reserves room for the text.
  void Label(const std::string& text, int x, int ty, Rgba colour = Hex(0xC8CCD2)) {
    img.Paint(label.Text(text), colour, x, ty);
  }
  Image Cropped() const {
    Image out(img.w, std::min(img.h, y + kMargin));
    // Both images have the same width and are stored row by row, so the rows to keep are one run
    // at the start of the buffer.
    std::copy(img.p.begin(), img.p.begin() + static_cast<ptrdiff_t>(out.p.size()), out.p.begin());
    return out;
  }
};

// Skips resampling when the size already fits. Drawing is source-over, so successive calls stack:
// the square goes first, then the tint, then the piece.
void Put(Image& dst, const Image& src, int x, int y, int w, int h, bool bilinear = false) {
  if (src.w == w && src.h == h) {
    dst.Draw(src, x, y);
  } else {
    dst.Draw(bilinear ? ResizeBilinear(src, w, h) : ResizeArea(src, w, h), x, y);
  }
}

// A crop of the board image that holds one light (x = 1, y = 0) or dark (x = 0, y = 0) square.
Image Square(const Image& board, bool dark) {
  // Takes the board image to be eight equal squares across with no frame. Row 7 is the bottom row
  // of the image, where the leftmost square is dark and its neighbour light.
  const int sq = board.w / 8;
  const int sx = dark ? 0 : sq;
  const int sy = 7 * sq;
  Image out(sq, sq);
  for (int y = 0; y < sq; ++y) {
    for (int x = 0; x < sq; ++x) std::copy_n(board.Px(sx + x, sy + y), 4, out.Px(x, y));
  }
  return out;
}

// x counts columns from the left and y counts rows from the bottom of the board. The name leaves
// out the "Pezzi/0/" folder, which PlayBoard adds.
struct Placed {
  int x, y;
  const char* piece;
};

// A middle game in which White's king is in check from the red queen and is selected.
const std::vector<Placed>& SamplePosition() {
  static const std::vector<Placed> position = {
      {0, 0, "TorreBiancaBlu"},     {3, 0, "ReginaBiancaBlu"},    {4, 0, "ReBianco"},
      {7, 0, "TorreBiancaRossa"},   {4, 1, "AlfiereBiancoRosso"}, {2, 2, "CavalloBiancoBlu"},
      {5, 2, "CavalloBiancoRosso"}, {2, 3, "AlfiereBiancoBlu"},   {0, 1, "PedoneBianco"},
      {1, 1, "PedoneBianco"},       {2, 1, "PedoneBianco"},       {6, 1, "PedoneBianco"},
      {7, 1, "PedoneBianco"},       {3, 3, "PedoneBiancoBlu"},    {4, 3, "PedoneBiancoRosso"},
      {0, 7, "TorreNeraBlu"},       {2, 7, "AlfiereNeroBlu"},     {4, 7, "ReNero"},
      {5, 7, "AlfiereNeroRosso"},   {6, 7, "CavalloNeroRosso"},   {7, 7, "TorreNeraRossa"},
      {2, 5, "CavalloNeroBlu"},     {7, 3, "ReginaNeraRossa"},    {0, 6, "PedoneNero"},
      {1, 6, "PedoneNero"},         {2, 6, "PedoneNero"},         {5, 6, "PedoneNero"},
      {6, 6, "PedoneNero"},         {7, 6, "PedoneNero"},         {3, 4, "PedoneNeroBlu"},
      {4, 4, "PedoneNeroRosso"},
  };
  return position;
}

void PlayBoard(Image& dst, int left, int top, const Image& board,
               const std::map<std::string, const Image*>& art) {
  const int d = kPlaySquare;
  Put(dst, board, left, top, 8 * d, 8 * d);
  // Flips y, because board rows count upwards and image rows downwards: y = 0 lands 7 * 70 = 490
  // px below the top. An inset of 5 leaves 60 px of the 70 px square. A name absent from the art
  // map makes at() throw.
  auto at = [&](int x, int y, const std::string& name, int inset) {
    Put(dst, *art.at(name), left + x * d + inset, top + (7 - y) * d + inset, d - 2 * inset,
        d - 2 * inset);
  };
  // Tints go on before the pieces so that they show around them. The grey pair marks the two ends
  // of the queen's move to (7, 3), and the red one marks the king's square.
  at(3, 7, "GrayPixel", 0);
  at(7, 3, "GrayPixel", 0);
  at(4, 0, "RedPixel", 0);
  for (const Placed& p : SamplePosition()) at(p.x, p.y, std::string("Pezzi/0/") + p.piece, 5);
  // Three squares next to the king at (4, 0) get a half-size marker, centred by starting a quarter
  // of a square in. For (3, 1) that is 227 px from the left and 437 px from the top.
  for (auto [x, y] : {std::pair{3, 1}, std::pair{5, 0}, std::pair{5, 1}}) {
    Put(dst, *art.at("Selezione"), left + static_cast<int>((x + 0.25) * d),
        top + static_cast<int>((8 - y - 0.75) * d), d / 2, d / 2);
  }
}

}  // namespace

// Pairs items and images by index, so both lists must be in the same order. The map and the board
// list hold pointers into images, which saves copying but means that vector must not change while
// the sheet is drawn. A missing board, overlay or icon ends in an exception from at().
Image DrawContactSheet(const std::vector<ArtItem>& items, const std::vector<Image>& images) {
  if (items.size() != images.size())
    throw std::invalid_argument("contact sheet: items and images differ");
  std::map<std::string, const Image*> art;
  for (size_t i = 0; i < items.size(); ++i) art[items[i].path] = &images[i];
  std::vector<const Image*> boards;
  boards.reserve(kBoardThemes);
  for (int t = 0; t < kBoardThemes; ++t)
    boards.push_back(art.at("Scacchiere/" + std::to_string(t)));
  std::vector<std::string> pieces;
  for (const ArtItem& item : items) {
    if (item.cls == ArtClass::Piece) pieces.push_back(item.path);
  }

  Sheet s;
  s.Title("Boards in play: squares of 70 px, pieces at 60 px (last move, check, selected king)");
  for (int t = 0; t < kBoardThemes; ++t) {
    // A board takes 560 px plus a gap of 50, so they start 610 px apart.
    const int left = kMargin + t * (8 * kPlaySquare + 50);
    PlayBoard(s.img, left, s.y, *boards[t], art);
    s.Label("Scacchiere/" + std::to_string(t), left, s.y + 8 * kPlaySquare + 4);
  }
  s.y += 8 * kPlaySquare + 30;

  // Every piece at 60 px on the light and the dark square of every board.
  s.Title("Pieces at 60 px on light and dark squares of each board (area filtered)");
  // Rows come in pairs: row / 2 picks the board, and even rows use its light square, odd rows its
  // dark one. Pieces run along the row 70 px apart, so the 2000 px sheet has room for 28.
  for (int row = 0; row < 2 * kBoardThemes; ++row) {
    const Image sq = Square(*boards[row / 2], row % 2 == 1);
    for (size_t i = 0; i < pieces.size(); ++i) {
      const int x = kMargin + static_cast<int>(i) * kPlaySquare, y = s.y + row * kPlaySquare;
      Put(s.img, sq, x, y, kPlaySquare, kPlaySquare);
      Put(s.img, *art.at(pieces[i]), x + 5, y + 5, 60, 60);
    }
  }
  s.y += 2 * kBoardThemes * kPlaySquare + 20;

  s.Title("Pieces at 60 px and 40 px scaled by a plain bilinear filter (no mipmaps)");
  {
    const Image light = Square(*boards[1], false), dark = Square(*boards[1], true);
    for (size_t i = 0; i < pieces.size(); ++i) {
      const int x = kMargin + static_cast<int>(i) * 68;
      Put(s.img, i % 2 ? dark : light, x, s.y, 68, 68);
      Put(s.img, *art.at(pieces[i]), x + 4, s.y + 4, 60, 60, true);
      // The second row swaps light and dark, so a piece shown at 60 px on one shade appears at 40
      // px on the other.
      Put(s.img, i % 2 ? light : dark, x, s.y + 72, 48, 48);
      Put(s.img, *art.at(pieces[i]), x + 4, s.y + 76, 40, 40, true);
    }
  }
  s.y += 140;

  s.Title("Pieces at 128 px");
  {
    const int per = 14, cellW = 136;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const int col = static_cast<int>(i) % per, row = static_cast<int>(i) / per;
      const int x = kMargin + col * cellW, y = s.y + row * 160;
      // The background alternates like a chessboard across columns and rows. Index 2 is used from
      // the second row on, so at least three board themes are needed.
      Put(s.img, Square(*boards[row == 0 ? 0 : 2], (col + row) % 2 == 0), x, y, 128, 128);
      Put(s.img, *art.at(pieces[i]), x, y, 128, 128);
      // Drops the eight characters of "Pezzi/0/", leaving the bare piece name.
      s.Label(pieces[i].substr(8), x, y + 132);
    }
    // Reserves exactly two rows of 14. More than 28 pieces would run into the next section.
    s.y += 2 * 160 + 10;
  }

  s.Title(
      "Overlays on each board at 128 px: GrayPixel, RedPixel + king, Selezione empty and over a "
      "piece");
  {
    int x = kMargin;
    for (int t = 0; t < kBoardThemes; ++t) {
      for (int dark = 0; dark < 2; ++dark) {
        const Image sq = Square(*boards[t], dark == 1);
        // Four cells for each square shade: grey tint, red tint with a king, marker on an empty
        // square, marker over a piece. The king is chosen to contrast with the square. With the
        // gaps, one board takes 2 * (4 * 80 + 10) = 660 px.
        for (int k = 0; k < 4; ++k) {
          Put(s.img, sq, x, s.y, 80, 80);
          if (k == 0) Put(s.img, *art.at("GrayPixel"), x, s.y, 80, 80);
          if (k == 1) {
            Put(s.img, *art.at("RedPixel"), x, s.y, 80, 80);
            Put(s.img, *art.at(dark ? "Pezzi/0/ReNero" : "Pezzi/0/ReBianco"), x + 5, s.y + 5, 70,
                70);
          }
          if (k == 3) Put(s.img, *art.at("Pezzi/0/CavalloNeroBlu"), x + 5, s.y + 5, 70, 70);
          if (k >= 2) Put(s.img, *art.at("Selezione"), x + 20, s.y + 20, 40, 40);
          x += 80;
        }
        x += 10;
      }
    }
  }
  s.y += 100;

  s.Title("Turn box at 1080 px wide (turns 0 to 3), twice that size, gold plate, icons and arrows");
  {
    // The turn box as the game lays it out: 300 x 90, cells of 75, icons of 65 x 70.
    const char* icons[] = {"TurnoBiancoBlu", "TurnoNeroBlu", "TurnoBiancoRosso", "TurnoNeroRosso"};
    // The gold plate marks the cell of the current turn and is drawn before the icons so that they
    // stay on top. The 5 and 10 px insets do not grow with scale: cells of 75 hold icons of 65 x
    // 70, and at scale 2 cells of 150 hold icons of 140 x 160.
    auto turnBox = [&](int bx, int by, int scale, int turn) {
      const int bw = 300 * scale, bh = 90 * scale, c = bw / 4;
      Mask box(bw, bh, 1.0f);
      s.img.Paint(box, Hex(0x3C3F45, 0.9f), bx, by);
      Put(s.img, *art.at("GialloOro"), bx + turn * c, by + 5, c, bh - 10);
      for (int k = 0; k < 4; ++k)
        Put(s.img, *art.at(icons[k]), bx + k * c + 5, by + 10, c - 10, bh - 20);
    };
    for (int turn = 0; turn < 4; ++turn) turnBox(kMargin + turn * 320, s.y, 1, turn);
    turnBox(kMargin, s.y + 110, 2, 1);
    // Starts to the right of the double-size box, which ends at kMargin + 600.
    int x = kMargin + 640;
    Put(s.img, *art.at("GialloOro"), x, s.y + 110, 64, 64);
    x += 84;
    for (const char* icon : icons) {
      Put(s.img, *art.at(icon), x, s.y + 110, 128, 128);
      x += 138;
    }
    for (int i = 0; i < 2; ++i) {
      const Image& arrow = *art.at(i == 0 ? "FrecciaSx" : "FrecciaDx");
      Put(s.img, arrow, x, s.y + 110, 128, 128);
      // Besides the 128 px view, the arrows are shown at 64 px, the first on a light square and
      // the second on a dark one, placed 64 px lower.
      Put(s.img, Square(*boards[0], i == 1), x + 138, s.y + 110 + (i == 0 ? 0 : 64), 64, 64);
      Put(s.img, arrow, x + 138, s.y + 110 + (i == 0 ? 0 : 64), 64, 64);
      x += 220;
    }
    // The double-size box starts at 110 and is 180 tall, so this puts the cursor at its bottom
    // edge; Cropped then adds the margin.
    s.y += 110 + 180;
  }
  return s.Cropped();
}

}  // namespace genart
