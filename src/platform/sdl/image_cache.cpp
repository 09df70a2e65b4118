/*
 * Loads images by path, keeps their RGBA pixels and a texture, and makes resampled copies at the
 * sizes they are drawn at. A caller gets an entry from Get and passes it to At, which returns the
 * source texture, a kept copy, or a new one built by Resample and Upload. NewFrame has to run
 * between frames: it resets the budget of new copies and destroys the textures that At dropped.
 * The cache owns all its textures and surfaces, so what At returns is borrowed.
 */
#include "platform/sdl/image_cache.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace plat::sdl {
namespace {

// Copies kept per image: the board, captured rows and a chooser each draw
// pieces at their own size.
constexpr size_t kSizesPerImage = 4;
// Resampling is done on the first frame at a size; a storm of new sizes
// (window being dragged) is spread over frames.
constexpr int kMakesPerFrame = 48;
// Inclusive limit per side, for loaded files as well as for requested copies.
constexpr int kMaxSide = 4096;

// The weights apply to consecutive source pixels starting at first, and Taps makes them add up to
// one.
struct Tap {
  int first = 0;
  std::vector<float> weights;
};

// For every output pixel, the source pixels it takes and their weights.
std::vector<Tap> Taps(int src, int dst) {
  std::vector<Tap> taps(dst);
  const double scale = static_cast<double>(src) / dst;
  for (int i = 0; i < dst; ++i) {
    Tap& t = taps[i];
    if (scale > 1.0) {
      // Output pixel i covers the source span lo to hi, and each source pixel weighs as much as
      // its overlap with it. Shrinking 5 to 2 gives a scale of 2.5: pixel 0 covers 0 to 2.5 and
      // takes pixels 0, 1 and 2 with weights 1, 1 and 0.5.
      const double lo = i * scale, hi = (i + 1) * scale;
      const int j0 = static_cast<int>(std::floor(lo));
      // A span ending exactly on a pixel boundary leaves out the next pixel: from 4 to 2, hi is 2
      // and the last pixel is 1. The min keeps rounding in hi from reaching past the source.
      const int j1 = std::min(src - 1, static_cast<int>(std::ceil(hi)) - 1);
      t.first = j0;
      for (int j = j0; j <= j1; ++j)
        t.weights.push_back(
            static_cast<float>(std::min<double>(hi, j + 1) - std::max<double>(lo, j)));
    } else {
      // Pixel centres are lined up, so the first and last positions can fall outside the source
      // and are clamped. Enlarging 2 to 4, pixel 0 lands at -0.25 and takes source pixel 0 alone,
      // while pixel 1 lands at 0.25 and mixes 0.75 of pixel 0 with 0.25 of pixel 1.
      const double p = (i + 0.5) * scale - 0.5;
      const int j = static_cast<int>(std::floor(p));
      const float f = static_cast<float>(p - j);
      const int a = std::clamp(j, 0, src - 1), b = std::clamp(j + 1, 0, src - 1);
      t.first = a;
      if (b == a) {
        t.weights = {1.0f};
      } else {
        t.weights = {1.0f - f, f};
      }
    }
    // Dividing by the sum keeps brightness and alpha unchanged in flat areas: 1, 1, 0.5 becomes
    // 0.4, 0.4, 0.2.
    float sum = 0;
    for (float w : t.weights) sum += w;
    if (sum > 0)
      for (float& w : t.weights) w /= sum;
  }
  return taps;
}

// Smallest box around the pixels with non-zero alpha. Both ends are inclusive while scanning,
// hence the + 1: columns 3 to 5 give a width of 3. A fully transparent image leaves x1 at -1 and
// yields an empty box.
ImageCache::Box ContentBox(SDL_Surface* s) {
  int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
  for (int y = 0; y < s->h; ++y) {
    const auto* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x);
      y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool AllOpaque(SDL_Surface* s) {
  for (int y = 0; y < s->h; ++y) {
    const auto* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x)
      if (row[x * 4 + 3] != 255) return false;
  }
  return true;
}

// Opaque images are stored in the target's own format (when the renderer
// takes it) so that drawing them is a plain copy.
SDL_Texture* Upload(SDL_Renderer* renderer, SDL_Surface* s, bool opaque, Uint32 opaqueFormat) {
  // If converting, creating or updating fails, control falls through to the general path below, so
  // an opaque image still gets a texture. The surface stays the caller's in either case.
  if (opaque && opaqueFormat != SDL_PIXELFORMAT_UNKNOWN) {
    if (SDL_Surface* converted = SDL_ConvertSurfaceFormat(s, opaqueFormat, 0)) {
      SDL_Texture* t =
          SDL_CreateTexture(renderer, opaqueFormat, SDL_TEXTUREACCESS_STATIC, s->w, s->h);
      if (t && SDL_UpdateTexture(t, nullptr, converted->pixels, converted->pitch) != 0) {
        SDL_DestroyTexture(t);
        t = nullptr;
      }
      SDL_FreeSurface(converted);
      if (t) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
        return t;
      }
    }
  }
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer, s);
  if (t) SDL_SetTextureBlendMode(t, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  return t;
}

// Picks the window's own format if it has no alpha, at least 24 bits and the renderer's support,
// then tries RGB888. SDL_PIXELFORMAT_UNKNOWN makes Upload skip its opaque path.
Uint32 OpaqueFormat(SDL_Renderer* renderer, SDL_Window* window) {
  SDL_RendererInfo info{};
  if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0) return SDL_PIXELFORMAT_UNKNOWN;
  auto supported = [&](Uint32 f) {
    for (Uint32 i = 0; i < info.num_texture_formats; ++i)
      if (info.texture_formats[i] == f) return true;
    return false;
  };
  const Uint32 own = window ? SDL_GetWindowPixelFormat(window) : Uint32{SDL_PIXELFORMAT_UNKNOWN};
  if (own != SDL_PIXELFORMAT_UNKNOWN && !SDL_ISPIXELFORMAT_ALPHA(own) &&
      SDL_BITSPERPIXEL(own) >= 24 && supported(own))
    return own;
  return supported(SDL_PIXELFORMAT_RGB888) ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_UNKNOWN;
}

}  // namespace

// Retired textures may still be referenced by the previous frame's draw commands, so this must
// wait until that frame has been drawn.
void ImageCache::NewFrame() {
  madeThisFrame_ = 0;
  fellBack_ = false;
  for (SDL_Texture* t : retired_) SDL_DestroyTexture(t);
  retired_.clear();
}

// Filters columns first, then rows, so the cost per pixel grows with the sum of the two tap counts
// and not their product. The caller owns the returned surface; the source is left unchanged.
SDL_Surface* Resample(SDL_Surface* source, int w, int h) {
  if (!source || source->format->format != SDL_PIXELFORMAT_RGBA32 || w <= 0 || h <= 0)
    return nullptr;
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!out) return nullptr;
  const int sw = source->w, sh = source->h;
  const std::vector<Tap> tx = Taps(sw, w), ty = Taps(sh, h);
  // Horizontal pass into premultiplied floats, one row of the source at a time.
  std::vector<float> mid(static_cast<size_t>(sh) * w * 4);
  for (int y = 0; y < sh; ++y) {
    const auto* row = static_cast<const uint8_t*>(source->pixels) + y * source->pitch;
    float* dst = &mid[static_cast<size_t>(y) * w * 4];
    for (int x = 0; x < w; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      const Tap& t = tx[x];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = row + (t.first + k) * 4;
        // Colour is weighted by alpha as well. An even mix of opaque red and a transparent pixel
        // gives alpha 127.5 and still pure red after the division below, not a darkened one.
        const float wa = t.weights[k] * p[3];
        r += wa * p[0];
        g += wa * p[1];
        b += wa * p[2];
        a += wa;
      }
      dst[x * 4 + 0] = r, dst[x * 4 + 1] = g, dst[x * 4 + 2] = b, dst[x * 4 + 3] = a;
    }
  }
  // Vertical pass a whole row at a time.
  std::vector<float> acc(static_cast<size_t>(w) * 4);
  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const Tap& t = ty[y];
    for (size_t k = 0; k < t.weights.size(); ++k) {
      // __restrict holds because mid and acc are separate buffers; it lets the compiler vectorise
      // the inner loop.
      const float* __restrict src = &mid[static_cast<size_t>(t.first + k) * w * 4];
      float* __restrict sum = acc.data();
      const float wk = t.weights[k];
      for (int x = 0; x < w; ++x, src += 4, sum += 4) {
        sum[0] += wk * src[0];
        sum[1] += wk * src[1];
        sum[2] += wk * src[2];
        sum[3] += wk * src[3];
      }
    }
    auto* row = static_cast<uint8_t*>(out->pixels) + y * out->pitch;
    for (int x = 0; x < w; ++x) {
      const float* p = &acc[static_cast<size_t>(x) * 4];
      uint8_t* q = row + x * 4;
      const float a = p[3];
      // Nothing visible contributed, and dividing by this alpha would be a division by zero.
      if (a <= 0.0f) {
        q[0] = q[1] = q[2] = q[3] = 0;
        continue;
      }
      // Adding a half before truncating rounds to nearest, and the clamp absorbs small float
      // overshoots.
      auto ch = [](float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
      const float inv = 1.0f / a;
      q[0] = ch(p[0] * inv);
      q[1] = ch(p[1] * inv);
      q[2] = ch(p[2] * inv);
      q[3] = ch(a);
    }
  }
  return out;
}

ImageCache::ImageCache(SDL_Renderer* renderer, SDL_Window* window, std::string imagesDir)
    : renderer_(renderer),
      imagesDir_(std::move(imagesDir)),
      opaqueFormat_(OpaqueFormat(renderer, window)) {}

// NewFrame is reused here to destroy the retired textures, which are no longer in any entry's
// list. The renderer must still exist at this point.
ImageCache::~ImageCache() {
  NewFrame();
  for (auto& [path, e] : entries_) {
    for (Sized& s : e->sizes) SDL_DestroyTexture(s.texture);
    if (e->texture) SDL_DestroyTexture(e->texture);
    if (e->pixels) SDL_FreeSurface(e->pixels);
  }
}

// Failures are stored too, as an entry with a null texture, so a bad path costs one attempt and
// one warning. Entries are not erased before the destructor, so the reference stays good for the
// cache's life.
ImageCache::Entry& ImageCache::Get(const std::string& path) {
  if (auto it = entries_.find(path); it != entries_.end()) return *it->second;
  auto entry = std::make_unique<Entry>();
  entry->path = path;
  // Resource paths are relative names inside images/; anything else is not one of ours.
  const bool plausible = !path.empty() && path.front() != '/' &&
                         path.find("..") == std::string::npos &&
                         path.find('\0') == std::string::npos;
  if (!plausible) {
    SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "image path \"%s\" rejected", path.c_str());
  } else {
    const std::string file = imagesDir_ + path + ".png";
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) {
      SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "image \"%s\" not found (%s)", path.c_str(),
                  IMG_GetError());
    } else {
      SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
      SDL_FreeSurface(loaded);
      if (rgba && (rgba->w > kMaxSide || rgba->h > kMaxSide)) {
        SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "image \"%s\" is too large (%dx%d)", path.c_str(),
                    rgba->w, rgba->h);
        SDL_FreeSurface(rgba);
        rgba = nullptr;
      }
      if (rgba) {
        entry->opaque = AllOpaque(rgba);
        entry->content = ContentBox(rgba);
        entry->texture = Upload(renderer_, rgba, entry->opaque, opaqueFormat_);
        if (entry->texture) {
          // Pixels are kept only together with a texture, which is why At can test the texture
          // alone before resampling.
          entry->pixels = rgba;
          entry->w = rgba->w;
          entry->h = rgba->h;
        } else {
          SDL_LogWarn(SDL_LOG_CATEGORY_APPLICATION, "image \"%s\": %s", path.c_str(),
                      SDL_GetError());
          SDL_FreeSurface(rgba);
        }
      }
    }
  }
  return *entries_.emplace(path, std::move(entry)).first->second;
}

// Returns a plain value whose texture the cache still owns. A later call can retire that texture,
// so ask again each frame instead of storing the result.
ImageCache::Sized ImageCache::At(Entry& e, int w, int h) {
  const Sized own{e.texture, e.w, e.h, e.opaque, e.content};
  if (!e.texture || (w == e.w && h == e.h) || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
    return own;
  for (auto it = e.sizes.begin(); it != e.sizes.end(); ++it) {
    if (it->w == w && it->h == h) {
      // Moving the hit to the front keeps the least recently used copy at the back, where eviction
      // takes it.
      e.sizes.splice(e.sizes.begin(), e.sizes, it);
      return e.sizes.front();
    }
  }
  if (madeThisFrame_ >= kMakesPerFrame) {
    fellBack_ = true;
    return own;
  }
  // Counted before the work is done, so failed attempts use up the budget too.
  ++madeThisFrame_;
  SDL_Surface* scaled = Resample(e.pixels, w, h);
  if (!scaled) return own;
  // The copy's opacity and content box are measured afresh, because resampling changes both the
  // size and the alpha values.
  Sized s{nullptr, w, h, e.opaque && AllOpaque(scaled), ContentBox(scaled)};
  s.texture = Upload(renderer_, scaled, s.opaque, opaqueFormat_);
  SDL_FreeSurface(scaled);
  if (!s.texture) return own;
  e.sizes.push_front(s);
  if (e.sizes.size() > kSizesPerImage) {
    // It may still be queued for this frame's drawing.
    retired_.push_back(e.sizes.back().texture);
    // A fifth size pushes out the copy that has gone unused longest.
    e.sizes.pop_back();
  }
  return s;
}

}  // namespace plat::sdl
