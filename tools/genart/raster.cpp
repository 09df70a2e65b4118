/*
 * Builds pictures in memory from coverage masks and colours, and carries them to and from PNG
 * files. Masks come from a point test, from other masks or from a fill value, and Paint uses them
 * as stencils that scale a colour's alpha. Image pixels hold colour already multiplied by alpha,
 * so compositing, averaging and resizing work on the stored floats directly; Fill, FromFunction
 * and LoadPng multiply on the way in, and Straight divides on the way out for SavePng. The mask
 * operations return new masks and leave their inputs alone, so calls can be chained.
 */
#include "raster.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace genart {

// The alpha comes from its own argument and the top byte of rgb is ignored. 0x2A2C30 gives r =
// 42/255, about 0.165.
Rgba Hex(uint32_t rgb, float alpha) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
          static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
          alpha};
}

// t is not clamped: 0 gives x, 1 gives y, and values outside that range extrapolate past the two
// colours.
Rgba Mix(Rgba x, Rgba y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
          x.a + (y.a - x.a) * t};
}

Rgba Scale(Rgba c, float k) { return {Clamp01(c.r * k), Clamp01(c.g * k), Clamp01(c.b * k), c.a}; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The two edges must differ, because their difference is the divisor. Passing edge0 greater than
// edge1 gives a falling ramp instead of a rising one.
float SmoothStep(float edge0, float edge1, float v) {
  float t = Clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}

// Widening to size_t before multiplying keeps the pixel count from overflowing int on large masks.
Mask::Mask(int width, int height, float fill)
    : w(width), h(height), v(static_cast<size_t>(width) * height, fill) {}

// At does no range check, so code that may step past the edge, such as Place and BoxBlurPass,
// reads through here instead.
float Mask::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= w || y >= h) return 0.0f;
  return At(x, y);
}

Box Bounds(const Mask& m, float level) {
  // Starts inverted, with the minimum past the far edge and the maximum at -1, so the first
  // matching pixel sets both ends. If nothing reaches the level, the box stays inverted and
  // Empty() is true.
  Box b{m.w, m.h, -1, -1};
  for (int y = 0; y < m.h; ++y) {
    for (int x = 0; x < m.w; ++x) {
      if (m.At(x, y) >= level) {
        b.x0 = std::min(b.x0, x);
        b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y);
        b.y1 = std::max(b.y1, y);
      }
    }
  }
  return b;
}

Mask Threshold(const Mask& m, float level) {
  Mask out(m.w, m.h);
  for (size_t i = 0; i < m.v.size(); ++i) out.v[i] = m.v[i] >= level ? 1.0f : 0.0f;
  return out;
}

// Both masks must have the same size, since pixels are paired by flat index and b's length is not
// checked. Taking the maximum keeps overlapping soft edges from adding up beyond 1.
Mask Union(const Mask& a, const Mask& b) {
  Mask out = a;
  for (size_t i = 0; i < out.v.size(); ++i) out.v[i] = std::max(a.v[i], b.v[i]);
  return out;
}

// Needs masks of equal size, as Union does. The clamp stops coverage going negative where b
// exceeds a.
Mask Subtract(const Mask& a, const Mask& b) {
  Mask out = a;
  for (size_t i = 0; i < out.v.size(); ++i) out.v[i] = Clamp01(a.v[i] - b.v[i]);
  return out;
}

Mask Multiply(const Mask& m, float k) {
  Mask out = m;
  for (float& x : out.v) x = Clamp01(x * k);
  return out;
}

Mask Place(const Mask& src, int w, int h, int dx, int dy) {
  Mask out(w, h);
  for (int y = 0; y < h; ++y) {
    // Walks the destination and looks back into the source, so source pixel (0, 0) lands on (dx,
    // dy). Parts shifted outside are dropped, and uncovered pixels become 0 through Get.
    for (int x = 0; x < w; ++x) out.At(x, y) = src.Get(x - dx, y - dy);
  }
  return out;
}

namespace {

// One-dimensional squared distance transform of a sampled function
// (Felzenszwalb and Huttenlocher), f and d of length n.
void DistanceTransform1d(const std::vector<double>& f, int n, std::vector<double>& d,
                         std::vector<int>& v, std::vector<double>& z) {
  // Finds, for each q, the minimum over p of (q - p)^2 + f[p], as the lower envelope of parabolas.
  // v holds the positions of the parabolas on the envelope and z[k] the point where parabola k
  // takes over, so z needs n + 1 entries. With f = {4, 0} the second parabola takes over at -1.5,
  // so d = {1, 0}.
  const double inf = std::numeric_limits<double>::infinity();
  int k = 0;
  v[0] = 0;
  z[0] = -inf;
  z[1] = inf;
  for (int q = 1; q < n; ++q) {
    double s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
    // The new parabola hides the last one if it takes over at or before that one's start, so the
    // last is dropped and the crossing recomputed. The loop stops at k = 0 at the latest, because
    // z[0] is minus infinity and s is finite.
    while (s <= z[k]) {
      --k;
      s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
    }
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = inf;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    d[q] = double(q - v[k]) * (q - v[k]) + f[v[k]];
  }
}

}  // namespace

Mask Dilate(const Mask& binary, float radius) {
  // Large but finite on purpose: with infinity, two background pixels in the same line would give
  // infinity minus infinity, a NaN crossing point.
  const double far = 1e20;
  const int n = std::max(binary.w, binary.h);
  // The scratch buffers are sized for the longer side because the column pass and the row pass
  // share them.
  std::vector<double> f(n), d(n), z(n + 1);
  std::vector<int> v(n);
  std::vector<double> dist(binary.v.size());
  // The first pass stores the squared vertical distance to the nearest set pixel in the column.
  // The second pass feeds those values in as f along the rows, which turns them into full squared
  // Euclidean distances.
  for (int x = 0; x < binary.w; ++x) {
    for (int y = 0; y < binary.h; ++y) f[y] = binary.At(x, y) >= 0.5f ? 0.0 : far;
    DistanceTransform1d(f, binary.h, d, v, z);
    for (int y = 0; y < binary.h; ++y) dist[static_cast<size_t>(y) * binary.w + x] = d[y];
  }
  Mask out(binary.w, binary.h);
  // Compares squared distances, so no square root is needed. A radius of 1.5 gives 2.25, which
  // takes in diagonal neighbours (2) but not pixels two steps away (4).
  const double r2 = double(radius) * radius;
  for (int y = 0; y < binary.h; ++y) {
    for (int x = 0; x < binary.w; ++x) f[x] = dist[static_cast<size_t>(y) * binary.w + x];
    DistanceTransform1d(f, binary.w, d, v, z);
    for (int x = 0; x < binary.w; ++x) out.At(x, y) = d[x] <= r2 ? 1.0f : 0.0f;
  }
  return out;
}

Mask FillHoles(const Mask& binary) {
  Mask outside(binary.w, binary.h);
  std::deque<std::pair<int, int>> queue;
  // Marks a pixel when it is queued, not when it is taken out, so no pixel enters the queue twice.
  auto push = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= binary.w || y >= binary.h) return;
    if (outside.At(x, y) > 0.0f || binary.At(x, y) >= 0.5f) return;
    outside.At(x, y) = 1.0f;
    queue.emplace_back(x, y);
  };
  for (int x = 0; x < binary.w; ++x) {
    push(x, 0);
    push(x, binary.h - 1);
  }
  for (int y = 0; y < binary.h; ++y) {
    push(0, y);
    push(binary.w - 1, y);
  }
  // Spreads through the four side neighbours but not diagonally, so an outline whose pixels touch
  // only at corners still holds the fill out.
  while (!queue.empty()) {
    auto [x, y] = queue.front();
    queue.pop_front();
    push(x + 1, y);
    push(x - 1, y);
    push(x, y + 1);
    push(x, y - 1);
  }
  Mask out(binary.w, binary.h);
  for (size_t i = 0; i < out.v.size(); ++i) out.v[i] = 1.0f - outside.v[i];
  return out;
}

Mask Downsample(const Mask& m, int factor) {
  // Integer division drops leftover columns and rows: a width of 10 with factor 4 gives 2, and the
  // last two source columns are not read.
  Mask out(m.w / factor, m.h / factor);
  const float k = 1.0f / static_cast<float>(factor * factor);
  for (int y = 0; y < out.h; ++y) {
    for (int x = 0; x < out.w; ++x) {
      float sum = 0.0f;
      for (int j = 0; j < factor; ++j) {
        for (int i = 0; i < factor; ++i) sum += m.At(x * factor + i, y * factor + j);
      }
      out.At(x, y) = sum * k;
    }
  }
  return out;
}

namespace {

Mask BoxBlurPass(const Mask& m, int r, bool horizontal) {
  Mask out(m.w, m.h);
  const int len = horizontal ? m.w : m.h;
  const int lines = horizontal ? m.h : m.w;
  const float k = 1.0f / static_cast<float>(2 * r + 1);
  for (int line = 0; line < lines; ++line) {
    auto get = [&](int i) { return horizontal ? m.Get(i, line) : m.Get(line, i); };
    float sum = 0.0f;
    // Sums the window around pixel 0. From there each step adds the pixel that enters and
    // subtracts the one that leaves, so the cost does not depend on r. Positions outside count as
    // 0 while the divisor stays 2r + 1, so coverage fades near the borders.
    for (int i = -r; i <= r; ++i) sum += get(i);
    for (int i = 0; i < len; ++i) {
      if (horizontal) {
        out.At(i, line) = sum * k;
      } else {
        out.At(line, i) = sum * k;
      }
      sum += get(i + r + 1) - get(i - r);
    }
  }
  return out;
}

}  // namespace

Mask Blur(const Mask& m, int radius) {
  if (radius <= 0) return m;
  // Half the radius per box, because the three passes add up to a reach of 3r. A radius of 6 gives
  // r = 3, a 7-pixel window and a reach of 9 pixels.
  const int r = std::max(1, radius / 2);
  Mask out = m;
  for (int pass = 0; pass < 3; ++pass) out = BoxBlurPass(BoxBlurPass(out, r, true), r, false);
  return out;
}

Mask Shape(int w, int h, int ss, const std::function<bool(float, float)>& inside) {
  Mask out(w, h);
  const float step = 1.0f / static_cast<float>(ss);
  const float k = 1.0f / static_cast<float>(ss * ss);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int hits = 0;
      for (int j = 0; j < ss; ++j) {
        for (int i = 0; i < ss; ++i) {
          // Samples sit at the centres of an ss x ss grid inside the pixel. With ss = 4 the
          // offsets are 0.125, 0.375, 0.625 and 0.875, and 8 hits out of 16 give a coverage of
          // 0.5.
          if (inside(static_cast<float>(x) + (static_cast<float>(i) + 0.5f) * step,
                     static_cast<float>(y) + (static_cast<float>(j) + 0.5f) * step)) {
            ++hits;
          }
        }
      }
      out.At(x, y) = static_cast<float>(hits) * k;
    }
  }
  return out;
}

Image::Image(int width, int height)
    : w(width), h(height), p(static_cast<size_t>(width) * height * 4, 0.0f) {}

void Image::Fill(Rgba c) {
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = c.r * c.a;
    p[i + 1] = c.g * c.a;
    p[i + 2] = c.b * c.a;
    p[i + 3] = c.a;
  }
}

namespace {

// Expects r, g and b already multiplied by a; passing straight colour here would make soft edges
// too bright.
void Over(float* dst, float r, float g, float b, float a) {
  const float keep = 1.0f - a;
  dst[0] = r + dst[0] * keep;
  dst[1] = g + dst[1] * keep;
  dst[2] = b + dst[2] * keep;
  dst[3] = a + dst[3] * keep;
}

}  // namespace

void Image::Paint(const Mask& m, Rgba c, int ox, int oy) {
  Paint(
      m, [c](int, int) { return c; }, ox, oy);
}

// Colour receives destination coordinates, not mask coordinates, so a gradient stays fixed to the
// image when the mask moves. It is called just for covered pixels inside the image; anything
// beyond the edges is clipped.
void Image::Paint(const Mask& m, const std::function<Rgba(int, int)>& colour, int ox, int oy) {
  for (int y = 0; y < m.h; ++y) {
    const int ty = y + oy;
    if (ty < 0 || ty >= h) continue;
    for (int x = 0; x < m.w; ++x) {
      const int tx = x + ox;
      if (tx < 0 || tx >= w) continue;
      const float cov = m.At(x, y);
      if (cov <= 0.0f) continue;
      const Rgba c = colour(tx, ty);
      // Coverage scales alpha before the colour is multiplied by it: alpha 0.5 under coverage 0.5
      // paints with 0.25.
      const float a = c.a * cov;
      Over(Px(tx, ty), c.r * a, c.g * a, c.b * a, a);
    }
  }
}

void Image::Draw(const Image& src, int ox, int oy) {
  for (int y = 0; y < src.h; ++y) {
    const int ty = y + oy;
    if (ty < 0 || ty >= h) continue;
    for (int x = 0; x < src.w; ++x) {
      const int tx = x + ox;
      if (tx < 0 || tx >= w) continue;
      const float* s = src.Px(x, y);
      if (s[3] <= 0.0f) continue;
      Over(Px(tx, ty), s[0], s[1], s[2], s[3]);
    }
  }
}

Rgba Image::Straight(int x, int y) const {
  const float* s = Px(x, y);
  // Zero alpha has no recoverable colour and would divide by zero.
  if (s[3] <= 0.0f) return {0, 0, 0, 0};
  return {Clamp01(s[0] / s[3]), Clamp01(s[1] / s[3]), Clamp01(s[2] / s[3]), Clamp01(s[3])};
}

Image FromFunction(int w, int h, const std::function<Rgba(float, float)>& f) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgba c = f(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      float* d = img.Px(x, y);
      d[0] = c.r * c.a;
      d[1] = c.g * c.a;
      d[2] = c.b * c.a;
      d[3] = c.a;
    }
  }
  return img;
}

namespace {

struct Tap {
  int index;
  float weight;
};

// Weights of the source pixels that output pixel i covers, normalised.
std::vector<std::vector<Tap>> AreaTaps(int srcLen, int dstLen) {
  std::vector<std::vector<Tap>> taps(dstLen);
  const double scale = double(srcLen) / dstLen;
  for (int i = 0; i < dstLen; ++i) {
    // Output pixel i covers the source span from a to b, and a source pixel weighs as much as its
    // overlap with it. Going from 3 to 2 pixels, output 0 spans 0 to 1.5 and takes weights 2/3 and
    // 1/3.
    const double a = i * scale;
    const double b = (i + 1) * scale;
    double total = 0.0;
    for (int j = static_cast<int>(std::floor(a)); j < static_cast<int>(std::ceil(b)) && j < srcLen;
         ++j) {
      const double overlap = std::min(b, double(j + 1)) - std::max(a, double(j));
      if (overlap > 0.0) {
        taps[i].push_back({j, static_cast<float>(overlap)});
        total += overlap;
      }
    }
    for (Tap& t : taps[i]) t.weight = static_cast<float>(t.weight / total);
  }
  return taps;
}

std::vector<std::vector<Tap>> BilinearTaps(int srcLen, int dstLen) {
  std::vector<std::vector<Tap>> taps(dstLen);
  const double scale = double(srcLen) / dstLen;
  for (int i = 0; i < dstLen; ++i) {
    // Maps pixel centre to pixel centre, then clamps so that the edges repeat the border pixel. At
    // most two source pixels are used whatever the scale: from 8 to 2, output 0 lands on 1.5 and
    // blends pixels 1 and 2, skipping 0 and 3.
    const double u = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(srcLen - 1));
    const int j = static_cast<int>(std::floor(u));
    const float t = static_cast<float>(u - j);
    taps[i].push_back({j, 1.0f - t});
    if (j + 1 < srcLen) taps[i].push_back({j + 1, t});
  }
  return taps;
}

Image Separable(const Image& src, int w, int h, const std::vector<std::vector<Tap>>& tx,
                const std::vector<std::vector<Tap>>& ty) {
  // Resizes the width first and then the height, which costs a sum of two tap counts per pixel
  // instead of their product. Both passes accumulate with +=, relying on new images starting at
  // zero. Working on premultiplied values keeps the colour of transparent pixels from bleeding
  // into edges.
  Image mid(w, src.h);
  for (int y = 0; y < src.h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* d = mid.Px(x, y);
      for (const Tap& t : tx[x]) {
        const float* s = src.Px(t.index, y);
        for (int c = 0; c < 4; ++c) d[c] += s[c] * t.weight;
      }
    }
  }
  Image out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* d = out.Px(x, y);
      for (const Tap& t : ty[y]) {
        const float* s = mid.Px(x, t.index);
        for (int c = 0; c < 4; ++c) d[c] += s[c] * t.weight;
      }
    }
  }
  return out;
}

}  // namespace

Image ResizeArea(const Image& src, int w, int h) {
  return Separable(src, w, h, AreaTaps(src.w, w), AreaTaps(src.h, h));
}

Image ResizeBilinear(const Image& src, int w, int h) {
  return Separable(src, w, h, BilinearTaps(src.w, w), BilinearTaps(src.h, h));
}

namespace {

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

}  // namespace

std::string SavePng(const Image& img, const std::string& path) {
  // RGBA32 names the byte order in memory, so the R, G, B, A offsets below hold on any endianness.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, img.w, img.h, 32, SDL_PIXELFORMAT_RGBA32);
  if (s == nullptr) return std::string("cannot create a surface: ") + SDL_GetError();
  auto* pixels = static_cast<uint8_t*>(s->pixels);
  for (int y = 0; y < img.h; ++y) {
    // Rows are stepped by pitch, since a surface may pad its rows beyond 4 bytes per pixel.
    uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * s->pitch;
    for (int x = 0; x < img.w; ++x) {
      const Rgba c = img.Straight(x, y);
      const uint8_t a = ToByte(c.a);
      // An alpha that rounds to 0 gets black as its colour, so invisible pixels are uniform in the
      // file.
      row[x * 4 + 0] = a == 0 ? 0 : ToByte(c.r);
      row[x * 4 + 1] = a == 0 ? 0 : ToByte(c.g);
      row[x * 4 + 2] = a == 0 ? 0 : ToByte(c.b);
      row[x * 4 + 3] = a;
    }
  }
  std::string error;
  if (IMG_SavePNG(s, path.c_str()) != 0)
    error = std::string("cannot write ") + path + ": " + IMG_GetError();
  SDL_FreeSurface(s);
  return error;
}

bool LoadPng(const std::string& path, Image& out, std::string* error) {
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (file == nullptr) {
    if (error) *error = SDL_GetError();
    return false;
  }
  if (!IMG_isPNG(file)) {
    SDL_RWclose(file);
    if (error) *error = "not a PNG file";
    return false;
  }
  // IMG_isPNG puts the stream back where it was, so decoding starts at the beginning. The loader
  // does not close the stream, which is why it is closed here whether or not decoding worked.
  SDL_Surface* loaded = IMG_LoadPNG_RW(file);
  SDL_RWclose(file);
  if (loaded == nullptr) {
    if (error) *error = IMG_GetError();
    return false;
  }
  // Brings palette, grey and RGB files to one layout, so the loop below handles a single case.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (s == nullptr) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // The caller's image is replaced only after decoding and conversion have succeeded; on the
  // failure paths above it is untouched.
  out = Image(s->w, s->h);
  const auto* pixels = static_cast<const uint8_t*>(s->pixels);
  for (int y = 0; y < s->h; ++y) {
    const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * s->pitch;
    for (int x = 0; x < s->w; ++x) {
      const float a = static_cast<float>(row[x * 4 + 3]) / 255.0f;
      float* d = out.Px(x, y);
      for (int c = 0; c < 3; ++c) d[c] = static_cast<float>(row[x * 4 + c]) / 255.0f * a;
      d[3] = a;
    }
  }
  SDL_FreeSurface(s);
  return true;
}

}  // namespace genart
