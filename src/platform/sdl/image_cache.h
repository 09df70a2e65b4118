#pragma once
// The game's images by resource path ("Pezzi/0/ReBianco" ->
// <assetsDir>/images/Pezzi/0/ReBianco.png), loaded once into SDL textures.
// An image drawn at a size other than its own gets a copy resampled to that
// size (area averaging when shrinking), so each frame is a one-to-one copy:
// sharper pieces than filtering on the fly, and far cheaper for the software
// renderer. Opaque images are copied without blending.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Window;

namespace plat::sdl {

class ImageCache {
 public:
  struct Box {
    int x = 0, y = 0, w = 0, h = 0;
  };
  struct Sized {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    bool opaque = false;
    Box content;  // the part that is not fully transparent; only it is drawn
  };
  struct Entry {
    std::string path;
    SDL_Surface* pixels = nullptr;   // RGBA32 source, kept for resampling; null when missing
    SDL_Texture* texture = nullptr;  // the image at its own size
    int w = 0, h = 0;
    bool opaque = false;
    Box content;
    std::list<Sized> sizes;  // most recently used first
  };

  ImageCache(SDL_Renderer* renderer, SDL_Window* window, std::string imagesDir);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The entry for a path, loading it on first use. A missing or unreadable
  // image is logged once and remembered (texture null).
  Entry& Get(const std::string& path);
  // The image at exactly w x h pixels. Falls back to the source texture
  // (scaled while drawing) when too many copies were made this frame.
  Sized At(Entry& entry, int w, int h);
  // Call before laying out a frame: copies dropped during the last one are released.
  void NewFrame();
  // Some image of this frame was drawn from its source for want of a copy;
  // the next frame will look better, so it is worth drawing.
  bool FellBack() const { return fellBack_; }

 private:
  SDL_Renderer* renderer_;
  std::string imagesDir_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
  uint32_t opaqueFormat_;
  int madeThisFrame_ = 0;
  bool fellBack_ = false;
  std::vector<SDL_Texture*> retired_;
};

// Resamples a 32-bit RGBA surface to w x h: a box filter with fractional
// edges when shrinking, linear interpolation when enlarging, on premultiplied
// colour so transparent pixels do not darken the edges. Exposed for tests.
SDL_Surface* Resample(SDL_Surface* source, int w, int h);

}  // namespace plat::sdl
