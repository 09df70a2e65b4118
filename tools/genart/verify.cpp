// Checks a folder of drawn images against the catalogue: present, readable,
// the expected size, and plausible pixels for what each image is.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "art.h"

namespace genart {

namespace {

// Transparent, opaque and translucent split the total between them. The colour counts are separate
// tallies over some of the same pixels and need not add up to anything.
struct Census {
  long total = 0;
  long transparent = 0;  // alpha 0
  long opaque = 0;       // alpha at least 0.99
  long translucent = 0;
  long blue = 0;
  long red = 0;
  long whiteish = 0;  // opaque and near white
  long darkish = 0;   // opaque and near black
};

// Reads straight colour, so a half-transparent blue is judged by its hue and not darkened by its
// alpha.
Census Count(const Image& img) {
  Census c;
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) {
      const Rgba p = img.Straight(x, y);
      ++c.total;
      if (p.a <= 0.0f) {
        ++c.transparent;
        continue;
      }
      if (p.a >= 0.99f) {
        ++c.opaque;
      } else {
        ++c.translucent;
      }
      // Faint pixels such as soft edges and shadows are left out of the colour counts.
      if (p.a < 0.5f) continue;
      // Tests the lead of one channel over the others, not its brightness. A pixel of (0.2, 0.4,
      // 0.8) counts as blue. Blue needs a smaller lead over green, so lighter, greener blues still
      // qualify. No pixel can count as both blue and red.
      if (p.b > p.r + 0.3f && p.b > p.g + 0.15f) ++c.blue;
      if (p.r > p.g + 0.4f && p.r > p.b + 0.4f) ++c.red;
      if (p.a >= 0.99f && p.r > 0.85f && p.g > 0.85f && p.b > 0.85f) ++c.whiteish;
      if (p.a >= 0.99f && p.r < 0.2f && p.g < 0.2f && p.b < 0.2f) ++c.darkish;
    }
  }
  return c;
}

const PieceSpec* FindPiece(const std::string& path) {
  for (const PieceSpec& p : PieceCatalogue()) {
    if (path == "Pezzi/0/" + p.name) return &p;
  }
  return nullptr;
}

// Returns an empty string when the image is plausible, otherwise why not.
std::string Judge(const ArtItem& item, const Image& img) {
  // Size is checked first, since a wrong size makes the pixel shares below meaningless to compare.
  if (img.w != item.width || img.h != item.height) {
    return "is " + std::to_string(img.w) + "x" + std::to_string(img.h) + ", expected " +
           std::to_string(item.width) + "x" + std::to_string(item.height);
  }
  const Census c = Count(img);
  // Integer division: a 128 x 128 image gives 16384 / 50 = 327.
  const long share = c.total / 50;  // 2 % of the pixels
  switch (item.cls) {
    case ArtClass::Board:
      if (c.opaque != c.total) return "has non-opaque pixels";
      break;
    case ArtClass::Piece: {
      if (c.transparent == 0 || c.opaque == 0) return "needs both transparent and opaque pixels";
      const PieceSpec* spec = FindPiece(item.path);
      // A piece absent from the catalogue passes on the transparency test alone, as there is no
      // owner or army to compare with.
      if (spec == nullptr) break;
      const bool wantBlue = spec->owner == Owner::Blue, wantRed = spec->owner == Owner::Red;
      // One comparison catches both errors: a blue piece without enough blue, and any other piece
      // with too much. The red test works the same way, so a piece with neither owner must stay at
      // or below the share in both colours.
      if (wantBlue != (c.blue > share)) return wantBlue ? "lacks its blue mark" : "shows blue";
      if (wantRed != (c.red > share)) return wantRed ? "lacks its red mark" : "shows red";
      if (spec->army == Army::White && c.whiteish < share)
        return "has too little white for a White piece";
      if (spec->army == Army::Black && c.darkish < share)
        return "has too little black for a Black piece";
      // White details are allowed on a Black piece as long as they do not outnumber its dark
      // pixels.
      if (spec->army == Army::Black && c.whiteish > c.darkish)
        return "is lighter than a Black piece";
      break;
    }
    case ArtClass::Overlay:
      if (c.opaque + c.translucent == 0) return "is fully transparent";
      // GialloOro is the one overlay that may be opaque throughout.
      if (item.path != "GialloOro" && c.opaque == c.total) return "should be see-through";
      break;
    case ArtClass::Icon:
      if (c.opaque == 0) return "has no opaque pixels";
      break;
  }
  return {};
}

}  // namespace

// Returns the number of faulty images, 0 meaning success. An image adds at most one problem,
// because a failed step moves on to the next image, and checking continues so that one run reports
// them all.
int VerifyFolder(const std::string& dir) {
  int problems = 0;
  const auto items = ArtCatalogue();
  for (const ArtItem& item : items) {
    const std::filesystem::path file = std::filesystem::path(dir) / (item.path + ".png");
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, so a missing file becomes a
    // counted problem.
    const auto bytes = std::filesystem::file_size(file, ec);
    if (ec) {
      std::cerr << item.path << ": missing (" << file.string() << ")\n";
      ++problems;
      continue;
    }
    if (bytes == 0) {
      std::cerr << item.path << ": empty file\n";
      ++problems;
      continue;
    }
    Image img;
    std::string error;
    if (!LoadPng(file.string(), img, &error)) {
      std::cerr << item.path << ": not a readable PNG: " << error << "\n";
      ++problems;
      continue;
    }
    const std::string verdict = Judge(item, img);
    if (!verdict.empty()) {
      std::cerr << item.path << ": " << verdict << "\n";
      ++problems;
    }
  }
  if (problems == 0)
    std::cout << "genart: all " << items.size() << " images present and plausible\n";
  return problems;
}

}  // namespace genart
