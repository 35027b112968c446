#pragma once
// The program's icon as shapes on a 32-unit grid, so that the window icon,
// the larger menu icons and the scalable one are the same picture.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kerbelle::app::icon_drawing {

inline constexpr int grid = 32;

struct Rgba {
  std::uint8_t r, g, b, a;
};

inline constexpr Rgba transparent{0, 0, 0, 0};
inline constexpr Rgba bolt{0xFF, 0xD0, 0x1C, 0xFF};

struct Point {
  double x, y;
};

// A rectangle in grid units, left and top edges included, right and bottom
// excluded.
struct Box {
  double left, top, right, bottom;
  Rgba colour;
  bool bears_bolt;
};

// A closed book seen from the front: spine on the left, the edge of the
// pages on the right, the bolt on the cover.
inline constexpr std::array<Box, 3> boxes{{
    {5.0, 4.0, 7.0, 29.0, {0x13, 0x1A, 0x2B, 0xFF}, false},
    {7.0, 3.0, 26.0, 29.0, {0x24, 0x2F, 0x48, 0xFF}, true},
    {26.0, 5.0, 28.0, 28.0, {0xE9, 0xE4, 0xD6, 0xFF}, false},
}};

// The lightning bolt, clockwise.
inline constexpr std::array<Point, 7> bolt_outline{{
    {19.0, 5.0},
    {21.5, 5.0},
    {17.5, 13.0},
    {22.5, 13.0},
    {12.5, 27.0},
    {15.5, 17.5},
    {10.5, 17.5},
}};

constexpr bool inside_bolt(double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = bolt_outline.size() - 1; i < bolt_outline.size(); j = i++) {
    const Point a = bolt_outline[i], b = bolt_outline[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

constexpr Rgba colour_at(double x, double y) {
  for (const Box& box : boxes) {
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
      return box.bears_bolt && inside_bolt(x, y) ? bolt : box.colour;
    }
  }
  return transparent;
}

// Draws the icon as size × size RGBA pixels, rows top to bottom, into out.
// Each pixel averages samples × samples points of the grid; one sample takes
// the pixel's centre, which at 32 pixels gives the sharp window icon.
constexpr void draw(int size, int samples, std::uint8_t* out) {
  const double unit = static_cast<double>(grid) / size;
  const int count = samples * samples;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Averaged with alpha as weight, so that transparent samples add no colour.
      unsigned r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const Rgba p = colour_at((x + (sx + 0.5) / samples) * unit, (y + (sy + 0.5) / samples) * unit);
          r += p.r * p.a;
          g += p.g * p.a;
          b += p.b * p.a;
          a += p.a;
        }
      }
      std::uint8_t* pixel = out + static_cast<std::size_t>(y * size + x) * 4;
      pixel[0] = a ? static_cast<std::uint8_t>((r + a / 2) / a) : 0;
      pixel[1] = a ? static_cast<std::uint8_t>((g + a / 2) / a) : 0;
      pixel[2] = a ? static_cast<std::uint8_t>((b + a / 2) / a) : 0;
      pixel[3] = static_cast<std::uint8_t>((a + count / 2) / count);
    }
  }
}

}  // namespace kerbelle::app::icon_drawing
