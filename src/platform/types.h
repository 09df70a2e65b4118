#pragma once
// Plain geometry and style values shared by every platform interface.
#include <cstdint>
#include <string>

namespace plat {

// Integer GUI pixels, origin at the top-left of the screen, y down.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  bool operator==(const Rect&) const = default;
};

struct Vec2 {
  float x = 0, y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Color {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  bool operator==(const Color&) const = default;
};

enum class Align { Left, Center, Right };

// Text style of a label; size is in GUI pixels.
struct TextStyle {
  int size = 0;  // 0: the skin's default size for the screen
  Color color{};
  Align align = Align::Left;
  bool bold = false;
  bool wrap = true;
};

struct LocalDate {
  int day = 1, month = 1, year = 2000;
};

}  // namespace plat
