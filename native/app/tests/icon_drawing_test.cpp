#include "kerbelle/app/icon_drawing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kerbelle/app/context.hpp"

namespace kerbelle::app {
namespace {

namespace drawing = icon_drawing;

std::vector<std::uint8_t> draw(int size, int samples) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
  drawing::draw(size, samples, out.data());
  return out;
}

drawing::Rgba at(const std::vector<std::uint8_t>& rgba, int size, int x, int y) {
  const std::uint8_t* p = rgba.data() + static_cast<std::size_t>(y * size + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool same(drawing::Rgba a, drawing::Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Whether the bolt's outline crosses the window pixel (x, y).
bool bolt_edge_in(int x, int y) {
  int inside = 0, points = 0;
  for (double dy : {0.0, 0.5, 1.0}) {
    for (double dx : {0.0, 0.5, 1.0}) {
      inside += drawing::inside_bolt(x + dx, y + dy);
      ++points;
    }
  }
  return inside != 0 && inside != points;
}

// The package's menu icons are the window icon at a larger size: at each
// window pixel's centre they show the same colour, except where one of the
// bolt's slanted edges passes through that pixel.
TEST(IconDrawing, LargerIconsShowTheWindowIconsPicture) {
  const shell::Icon window = window_icon();
  const std::vector<std::uint8_t> small(window.rgba.begin(), window.rgba.end());
  for (int size : {128, 256}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> large = draw(size, 4);
    const int scale = size / drawing::grid;
    for (int y = 0; y < drawing::grid; ++y) {
      for (int x = 0; x < drawing::grid; ++x) {
        const bool kept =
            same(at(small, 32, x, y), at(large, size, x * scale + scale / 2, y * scale + scale / 2));
        EXPECT_TRUE(kept || bolt_edge_in(x, y)) << x << "," << y;
      }
    }
    for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
      EXPECT_EQ(at(large, size, x, y).a, 0);
    }
  }
}

// Averaging the samples smooths the bolt's edges with colours between the
// cover and the bolt, and leaves no colour where every sample is transparent.
TEST(IconDrawing, SamplesBlendTheEdgesWithoutDarkeningThem) {
  const std::vector<std::uint8_t> large = draw(256, 4);
  const drawing::Rgba cover = drawing::boxes[1].colour;
  int blended = 0;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const drawing::Rgba p = at(large, 256, x, y);
      if (p.a == 0) {
        EXPECT_TRUE(p.r == 0 && p.g == 0 && p.b == 0);
      }
      if (p.a == 255 && p.r > cover.r && p.r < drawing::bolt.r && p.g > cover.g && p.g < drawing::bolt.g)
        ++blended;
    }
  }
  EXPECT_GT(blended, 100);
  // The book's outer edges lie on pixel boundaries at this size: no half-covered pixel there.
  EXPECT_EQ(at(large, 256, 5 * 8, 100).a, 255);
  EXPECT_EQ(at(large, 256, 5 * 8 - 1, 100).a, 0);
}

}  // namespace
}  // namespace kerbelle::app
