// Small raster toolkit for the art generator: coverage masks, premultiplied
// float images, resampling and PNG input/output through SDL_image.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace genart {

// Straight (not premultiplied) colour, components 0..1.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

Rgba Hex(uint32_t rgb, float alpha = 1.0f);
Rgba Mix(Rgba x, Rgba y, float t);
Rgba Scale(Rgba c, float k);  // scales r, g, b (not alpha)

float Clamp01(float v);
float SmoothStep(float edge0, float edge1, float v);

// Coverage values 0..1, row-major.
struct Mask {
  int w = 0;
  int h = 0;
  std::vector<float> v;

  Mask() = default;
  Mask(int width, int height, float fill = 0.0f);
  float& At(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
  float At(int x, int y) const { return v[static_cast<size_t>(y) * w + x]; }
  float Get(int x, int y) const;  // 0 outside the mask
};

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
  bool Empty() const { return x1 < x0 || y1 < y0; }
};

Box Bounds(const Mask& m, float level = 0.5f);
Mask Threshold(const Mask& m, float level = 0.5f);
Mask Union(const Mask& a, const Mask& b);
Mask Subtract(const Mask& a, const Mask& b);
Mask Multiply(const Mask& m, float k);
// Copies src into a w x h mask with its origin moved to (dx, dy).
Mask Place(const Mask& src, int w, int h, int dx, int dy);
// Binary dilation of a binary mask by a disc (exact Euclidean distance).
Mask Dilate(const Mask& binary, float radius);
// The binary mask with every region unreachable from the border filled.
Mask FillHoles(const Mask& binary);
// Box-averages factor x factor blocks.
Mask Downsample(const Mask& m, int factor);
// Approximately Gaussian blur (three box passes).
Mask Blur(const Mask& m, int radius);
// Supersampled shape: inside(x, y) with x, y in output pixel units.
Mask Shape(int w, int h, int ss, const std::function<bool(float, float)>& inside);

// Premultiplied RGBA in floats.
struct Image {
  int w = 0;
  int h = 0;
  std::vector<float> p;  // 4 floats per pixel

  Image() = default;
  Image(int width, int height);
  float* Px(int x, int y) { return &p[(static_cast<size_t>(y) * w + x) * 4]; }
  const float* Px(int x, int y) const { return &p[(static_cast<size_t>(y) * w + x) * 4]; }

  void Fill(Rgba c);
  // Source-over a colour through a mask placed at (ox, oy).
  void Paint(const Mask& m, Rgba c, int ox = 0, int oy = 0);
  void Paint(const Mask& m, const std::function<Rgba(int, int)>& colour, int ox = 0, int oy = 0);
  // Source-over another image placed at (ox, oy).
  void Draw(const Image& src, int ox, int oy);
  Rgba Straight(int x, int y) const;
};

// Every pixel from a function of its centre (x + 0.5, y + 0.5).
Image FromFunction(int w, int h, const std::function<Rgba(float, float)>& f);
// Area-averaging resize (what a mipmapped or careful scaler shows).
Image ResizeArea(const Image& src, int w, int h);
// Bilinear resize sampling at pixel centres (what a plain linear-filtered renderer shows).
Image ResizeBilinear(const Image& src, int w, int h);

// Returns an empty string on success, otherwise what went wrong.
std::string SavePng(const Image& img, const std::string& path);
// Loads a PNG file; error text in *error when it is missing, not a PNG or damaged.
bool LoadPng(const std::string& path, Image& out, std::string* error);

}  // namespace genart
