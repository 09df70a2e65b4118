// The three board skins: wood, tournament green and slate. Textures come from
// seeded value noise, so every build draws the same pixels.
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "art.h"

namespace genart {

namespace {

// Scrambles a lattice point and a seed into a repeatable value from 0 up to but not including 1.
// The arithmetic is unsigned, so overflow wraps predictably, and the 24 bits kept fit a float
// exactly.
float Hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0x1000000);
}

// Blends the hashes of the four lattice points around (x, y). Neighbouring cells share their
// corner hashes, so no seam shows between them, and floor keeps tx and ty in 0..1 for negative
// input too.
float ValueNoise(float x, float y, int seed) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = SmoothStep(0, 1, x - fx), ty = SmoothStep(0, 1, y - fy);
  const float a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
  const float c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal noise in 0..1.
float Fbm(float x, float y, int seed, int octaves) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += ValueNoise(x, y, seed + i * 101) * amp;
    // The summed weights bring the result back to 0..1: three octaves add up to 0.5 + 0.25 + 0.125
    // = 0.875. At least one octave is needed, or the final division is 0 / 0.
    norm += amp;
    amp *= 0.5f;
    x *= 2.03f;
    y *= 2.03f;
  }
  return sum / norm;
}

// Counts rows from the bottom, so the bottom-left square is (0, 0) and dark. size must be a
// multiple of 8: at 1020 a square is 127 pixels and the last four pixels would fall into a ninth
// column.
bool IsDark(float px, float py, int size) {
  const int sq = size / 8;
  const int x = static_cast<int>(px) / sq;
  const int y = 7 - static_cast<int>(py) / sq;
  return (x + y) % 2 == 0;
}

// Numbers the squares 0..63 by column, with rows counted from the top: at size 1024, pixel (300,
// 140) is column 2, row 1, so 17.
int SquareSeed(float px, float py, int size) {
  const int sq = size / 8;
  return (static_cast<int>(px) / sq) * 8 + static_cast<int>(py) / sq;
}

// Maple and walnut with a gently wavy grain; each square is its own plank.
Rgba Wood(float px, float py, int size) {
  const bool dark = IsDark(px, py, size);
  const int seed = SquareSeed(px, py, size);
  // Noise is sampled in units of a 1024-pixel board, so the grain keeps its proportions at other
  // sizes: at 512, k is 2 and pixel 100 samples at 200.
  const float k = 1024.0f / static_cast<float>(size);
  const float u = px * k, v = py * k;
  // Moves the noise and the ring phase by up to 500 units per square, so the grain breaks at
  // square edges.
  const float offset = Hash(seed, 7, 3) * 500.0f;
  const float warp = 22.0f * Fbm(u * 0.006f + offset, v * 0.02f, 11, 3);
  const float rings = 0.5f + 0.5f * std::sin((v + warp + offset) * (dark ? 0.32f : 0.26f));
  const float streak = Fbm(u * 0.01f + offset, v * 0.45f, 29, 2);
  const float shade = 0.955f + 0.05f * rings + 0.05f * (streak - 0.5f);
  const Rgba base = dark ? Hex(0xB07A52) : Hex(0xEDD6B0);
  const Rgba line = dark ? Hex(0x8E5C3B) : Hex(0xD9BA8C);
  const Rgba c = Mix(base, line, 0.35f * SmoothStep(0.65f, 1.0f, rings));
  return Scale(c, shade);
}

// Tournament vinyl: flat colours with a faint mottle so large areas are not dead.
Rgba Tournament(float px, float py, int size) {
  const bool dark = IsDark(px, py, size);
  const float k = 1024.0f / static_cast<float>(size);
  const float n = Fbm(px * k * 0.03f, py * k * 0.03f, 5, 3);
  const Rgba base = dark ? Hex(0x769656) : Hex(0xEEEED2);
  return Scale(base, 0.985f + 0.03f * n);
}

// Slate: cool grey stone with soft clouds and a fine grain.
Rgba Slate(float px, float py, int size) {
  const bool dark = IsDark(px, py, size);
  const int seed = SquareSeed(px, py, size);
  const float k = 1024.0f / static_cast<float>(size);
  const float u = px * k + Hash(seed, 1, 9) * 300.0f, v = py * k + Hash(seed, 2, 9) * 300.0f;
  const float cloud = Fbm(u * 0.010f, v * 0.010f, 41, 4);
  const float grain = Fbm(u * 0.35f, v * 0.35f, 67, 2);
  const float layers =
      0.5f + 0.5f * std::sin((u * 0.3f + v) * 0.05f + 6.0f * Fbm(u * 0.006f, v * 0.006f, 53, 3));
  const Rgba base = dark ? Hex(0x7C8B9B) : Hex(0xD9DEE3);
  return Scale(base, 0.955f + 0.06f * cloud + 0.025f * (grain - 0.5f) + 0.02f * layers);
}

}  // namespace

// The cases must cover 0 to kBoardThemes - 1, since the catalogue lists a board for each.
Image DrawBoard(int theme, int size) {
  switch (theme) {
    case 0:
      return FromFunction(size, size, [size](float x, float y) { return Wood(x, y, size); });
    case 1:
      return FromFunction(size, size, [size](float x, float y) { return Tournament(x, y, size); });
    case 2:
      return FromFunction(size, size, [size](float x, float y) { return Slate(x, y, size); });
    default:
      break;
  }
  throw std::invalid_argument("no board theme " + std::to_string(theme));
}

}  // namespace genart
