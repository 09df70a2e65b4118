// Overlays laid on squares, the turn icons with their gold highlight, and the
// skin chooser's arrows.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "art.h"

namespace genart {

namespace {

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// Signed distance to a rounded rectangle centred at the origin.
float RoundedBox(float x, float y, float halfW, float halfH, float radius) {
  const float qx = std::fabs(x) - halfW + radius;
  const float qy = std::fabs(y) - halfH + radius;
  return Length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float vx = bx - ax, vy = by - ay;
  const float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
  return Length(px - ax - t * vx, py - ay - t * vy);
}

// Antialiased coverage from a signed distance (negative inside), in pixels.
float Coverage(float distance) { return Clamp01(0.5f - distance); }

// Warm translucent wash for the last move's squares: reads on wood, green and slate.
Image LastMove() {
  Image img(8, 8);
  img.Fill(Hex(0xF6D33C, 0.46f));
  return img;
}

// Red glow under a king in check, strongest in the middle of the square.
Image Check() {
  return FromFunction(128, 128, [](float x, float y) {
    const float r = Length(x - 64.0f, y - 64.0f) / 64.0f;
    const float a = 1.0f - SmoothStep(0.28f, 1.0f, r);
    Rgba c = Mix(Hex(0xFF3030), Hex(0xB00000), SmoothStep(0.1f, 0.9f, r));
    c.a = 0.92f * a;
    return c;
  });
}

// Destination marker: a dark translucent disc with a soft rim.
Image Destination() {
  return FromFunction(128, 128, [](float x, float y) {
    // The pale rim keeps the marker visible over a Black piece on a capture square.
    const float d = Length(x - 64.0f, y - 64.0f);
    const float disc = 1.0f - SmoothStep(56.0f, 61.0f, d);
    const float rim = SmoothStep(47.0f, 51.0f, d) * disc;
    Rgba c = Mix(Hex(0x1A2418), Hex(0xF4F4EC), rim);
    c.a = disc * (0.50f + 0.15f * rim);
    return c;
  });
}

// Gold plate behind the icon of the player to move.
Image Gold() {
  return FromFunction(64, 64, [](float x, float y) {
    const float t = y / 64.0f;
    Rgba c = t < 0.45f ? Mix(Hex(0xFFE9A0), Hex(0xF4C430), t / 0.45f)
                       : Mix(Hex(0xF4C430), Hex(0xC28A0E), (t - 0.45f) / 0.55f);
    // A faint sheen across the middle, as on polished metal.
    const float sheen = std::exp(-std::pow((x / 64.0f + t * 0.6f - 0.75f) * 6.0f, 2.0f));
    c = Mix(c, Hex(0xFFF6D0), 0.25f * sheen);
    c.a = 1.0f;
    return c;
  });
}

}  // namespace

Image DrawOverlay(const std::string& name) {
  if (name == "GrayPixel") return LastMove();
  if (name == "RedPixel") return Check();
  if (name == "Selezione") return Destination();
  if (name == "GialloOro") return Gold();
  throw std::invalid_argument("no overlay " + name);
}

Image DrawTurnIcon(Army army, Owner owner, const PieceArtist& smallPieces) {
  constexpr int kSide = 128;
  const Rgba colour = OwnerColour(owner);
  Image img = FromFunction(kSide, kSide, [&](float x, float y) {
    const float d = RoundedBox(x - 64.0f, y - 64.0f, 62.0f, 62.0f, 24.0f);
    const float t = y / static_cast<float>(kSide);
    Rgba c = Mix(Scale(colour, 1.12f), Scale(colour, 0.86f), t);
    // Darker border band just inside the edge, with a thin light line inside it.
    c = Mix(c, Scale(colour, 0.58f), SmoothStep(-6.0f, -4.5f, d));
    c = Mix(c, Hex(0xFFFFFF), 0.28f * (SmoothStep(-8.5f, -7.5f, d) - SmoothStep(-6.5f, -5.5f, d)));
    c.a = Coverage(d);
    return c;
  });
  const PieceSpec king{army == Army::Black ? "ReNero" : "ReBianco", Kind::King, army, Owner::None};
  const Image glyph = smallPieces.Draw(king, false, true);
  img.Draw(glyph, (kSide - glyph.w) / 2, (kSide - glyph.h) / 2);
  return img;
}

Image DrawArrow(bool right) {
  constexpr int kSide = 128;
  Image img = FromFunction(kSide, kSide, [](float x, float y) {
    const float d = Length(x - 64.0f, y - 64.0f);
    const float disc = 1.0f - SmoothStep(58.0f, 62.0f, d);
    const float ring = (1.0f - SmoothStep(58.0f, 62.0f, d)) * SmoothStep(53.0f, 56.0f, d);
    Rgba c = Mix(Hex(0x101418), Hex(0xFFFFFF), 0.35f * ring);
    c.a = disc * (0.55f + 0.2f * ring);
    return c;
  });
  // A bold chevron with round caps, nudged toward its point so it looks centred.
  const float dir = right ? 1.0f : -1.0f;
  const float tipX = 64.0f + dir * 16.0f, backX = 64.0f - dir * 12.0f;
  const Mask chevron = Shape(kSide, kSide, 4, [&](float x, float y) {
    return std::min(SegmentDistance(x, y, backX, 34.0f, tipX, 64.0f),
                    SegmentDistance(x, y, tipX, 64.0f, backX, 94.0f)) <= 9.0f;
  });
  img.Paint(Blur(chevron, 3), Rgba{0, 0, 0, 0.35f}, 0, 2);
  img.Paint(chevron, Hex(0xFFFFFF));
  return img;
}

}  // namespace genart
