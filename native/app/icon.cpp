#include <array>
#include <cstddef>
#include <cstdint>

#include "kerbelle/app/context.hpp"

namespace kerbelle::app {

namespace {

constexpr int icon_size = 32;

struct Rgba {
  std::uint8_t r, g, b, a;
};

constexpr Rgba transparent{0, 0, 0, 0};
constexpr Rgba cover{0x24, 0x2F, 0x48, 0xFF};
constexpr Rgba spine{0x13, 0x1A, 0x2B, 0xFF};
constexpr Rgba pages{0xE9, 0xE4, 0xD6, 0xFF};
constexpr Rgba bolt{0xFF, 0xD0, 0x1C, 0xFF};

struct Point {
  double x, y;
};

// The lightning bolt, clockwise, in pixel coordinates.
constexpr std::array<Point, 7> bolt_outline{{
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

// A closed book seen from the front: spine on the left, the edge of the
// pages on the right, the bolt on the cover.
constexpr Rgba pixel(int x, int y) {
  const double cx = x + 0.5, cy = y + 0.5;
  if (y < 3 || y > 28) return transparent;
  if (x >= 5 && x <= 6 && y >= 4 && y <= 28) return spine;
  if (x >= 7 && x <= 25) return inside_bolt(cx, cy) ? bolt : cover;
  if (x >= 26 && x <= 27 && y >= 5 && y <= 27) return pages;
  return transparent;
}

constexpr std::array<std::uint8_t, icon_size * icon_size * 4> draw_icon() {
  std::array<std::uint8_t, icon_size * icon_size * 4> out{};
  for (int y = 0; y < icon_size; ++y) {
    for (int x = 0; x < icon_size; ++x) {
      const Rgba p = pixel(x, y);
      const std::size_t i = static_cast<std::size_t>((y * icon_size + x) * 4);
      out[i] = p.r;
      out[i + 1] = p.g;
      out[i + 2] = p.b;
      out[i + 3] = p.a;
    }
  }
  return out;
}

// Drawn by the compiler: the bytes sit in read-only data and are used in place.
constexpr auto icon_pixels = draw_icon();

}  // namespace

shell::Icon window_icon() { return shell::Icon{icon_size, icon_size, icon_pixels}; }

}  // namespace kerbelle::app
