// genart: draws every image the game loads into a folder of PNG files named
// by resource path, optionally with a contact sheet, or checks such a folder.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "art.h"

namespace genart {

// Walks the catalogue in order and adds exactly one image per item, which keeps the two lists
// aligned by index. SDL_ttf must already be running, because building a PieceArtist opens fonts.
std::vector<Image> DrawAll() {
  const PieceArtist pieces(kPieceSize);
  // A 104-pixel king on a 128-pixel icon leaves a margin of 12 on each side.
  const PieceArtist iconPieces(104);
  std::vector<Image> images;
  for (const ArtItem& item : ArtCatalogue()) {
    switch (item.cls) {
      case ArtClass::Board:
        images.push_back(
            DrawBoard(std::stoi(item.path.substr(item.path.find('/') + 1)), item.width));
        break;
      case ArtClass::Piece: {
        const std::string name = item.path.substr(item.path.rfind('/') + 1);
        const PieceSpec* spec = nullptr;
        for (const PieceSpec& p : PieceCatalogue()) {
          if (p.name == name) spec = &p;
        }
        if (spec == nullptr) throw std::logic_error("no piece named " + name);
        images.push_back(pieces.Draw(*spec));
        break;
      }
      case ArtClass::Overlay:
        images.push_back(DrawOverlay(item.path));
        break;
      case ArtClass::Icon:
        if (item.path == "FrecciaSx" || item.path == "FrecciaDx") {
          images.push_back(DrawArrow(item.path == "FrecciaDx"));
        } else {
          // The side is read from the name: "TurnoNeroBlu" contains both "Nero" and "Blu", so it
          // is Black and Blue. Names without them fall back to White and Red.
          const Army army = item.path.find("Nero") != std::string::npos ? Army::Black : Army::White;
          const Owner owner = item.path.find("Blu") != std::string::npos ? Owner::Blue : Owner::Red;
          images.push_back(DrawTurnIcon(army, owner, iconPieces));
        }
        break;
    }
    // images.back() is this item's image only because each case above has just added one; a new
    // case must do the same.
    if (images.back().w != item.width || images.back().h != item.height) {
      throw std::logic_error(item.path + " came out at the wrong size");
    }
  }
  return images;
}

namespace {

// Both lists must have the same order and length, since images[i] is saved under the path of
// items[i].
void WriteAll(const std::string& outDir, const std::vector<ArtItem>& items,
              const std::vector<Image>& images) {
  for (size_t i = 0; i < items.size(); ++i) {
    const std::filesystem::path file = std::filesystem::path(outDir) / (items[i].path + ".png");
    std::error_code ec;
    // Paths contain folders such as "Pezzi/0", which have to exist before the PNG is saved.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec)
      throw std::runtime_error("cannot create " + file.parent_path().string() + ": " +
                               ec.message());
    const std::string error = SavePng(images[i], file.string());
    if (!error.empty()) throw std::runtime_error(error);
  }
}

// Everything is drawn before anything is written, so a painter that throws leaves the output
// folder untouched.
int Run(const std::string& outDir, const std::string& sheetFile) {
  const auto items = ArtCatalogue();
  const auto images = DrawAll();
  if (!outDir.empty()) {
    WriteAll(outDir, items, images);
    std::cout << "genart: wrote " << items.size() << " images to " << outDir << "\n";
  }
  if (!sheetFile.empty()) {
    const std::filesystem::path parent = std::filesystem::path(sheetFile).parent_path();
    std::error_code ec;
    // A bare file name such as sheet.png has an empty parent, and then there is no folder to
    // create.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    const std::string error = SavePng(DrawContactSheet(items, images), sheetFile);
    if (!error.empty()) throw std::runtime_error(error);
    std::cout << "genart: contact sheet " << sheetFile << "\n";
  }
  return 0;
}

}  // namespace

}  // namespace genart

int main(int argc, char** argv) try {
  CLI::App app{"Draws every image the game loads (boards, pieces, markers, icons)."};
  std::string outDir, sheetFile, verifyDir;
  app.add_option("--out", outDir, "Folder that receives the images, named by resource path");
  app.add_option("--contact-sheet", sheetFile,
                 "Also write one PNG showing every image at play size");
  app.add_option("--verify", verifyDir, "Check a folder of drawn images instead of drawing")
      ->check(CLI::ExistingDirectory);
  // This macro returns from main by itself, after --help as well as after a bad option, so SDL is
  // started only once parsing has succeeded.
  CLI11_PARSE(app, argc, argv);
  if (outDir.empty() && sheetFile.empty() && verifyDir.empty()) {
    std::cerr
        << "genart: nothing to do; give --out DIR, --contact-sheet FILE.png or --verify DIR\n";
    // Exit status 2 marks a call without work; 1 stands for a failure or for problems found by
    // --verify.
    return 2;
  }

  // The 0 starts no SDL subsystem such as video, so no display is needed to draw.
  if (SDL_Init(0) != 0 || TTF_Init() != 0) {
    std::cerr << "genart: cannot start SDL: " << SDL_GetError() << "\n";
    SDL_Quit();
    return 1;
  }
  IMG_Init(IMG_INIT_PNG);
  int status = 0;
  // Catching here lets the shutdown calls below run after a failure too. By then unwinding has
  // destroyed the fonts, which must be closed before TTF_Quit.
  try {
    // --verify wins when it is combined with the drawing options, which are then ignored.
    if (!verifyDir.empty()) {
      // The problem count is reduced to 0 or 1 because many systems keep only the low 8 bits of an
      // exit status, where 256 problems would read as success.
      status = genart::VerifyFolder(verifyDir) == 0 ? 0 : 1;
    } else {
      status = genart::Run(outDir, sheetFile);
    }
  } catch (const std::exception& e) {
    std::cerr << "genart: " << e.what() << "\n";
    status = 1;
  }
  IMG_Quit();
  TTF_Quit();
  SDL_Quit();
  return status;
} catch (const std::exception& e) {
  // What nothing below handled (a full disk, a lost device): its reason, not an abort.
  std::fprintf(stderr, "genart: %s\n", e.what());
  return 1;
}
