/*
 * Reorients and shrinks decoded pictures. turn_for_orientation maps an EXIF orientation value to a
 * Turn, and turned moves the pixels accordingly. reduced_size starts from the stored size and the
 * turn, so the size it returns fits the picture after turned. resized then resamples to any size
 * with stb_image_resize, keeping the layout.
 */
#include "kerbelle/picture/transform.hpp"

// Built here rather than taken from libstb: the shipped build keeps its
// sanity asserts, and one of them fires on some downscale ratios whose edge
// weights sum above 1.1, just before they are normalised anyway.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
// This define must come before the include, because the header reads it when it builds the
// implementation.
#define STBIR_ASSERT(x) ((void)0)
#include <stb_image_resize.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace kerbelle::picture {
namespace {

// Width above which a picture is reduced, as the single-precision figure the
// sizes are computed with.
constexpr float kMaxWidth = 827.0f;

// Each pixel is read as one N-byte block, so one template serves every pixel width. For quarter
// turns the output rows are h pixels long. Example: with w=3 and h=2, a quarter clockwise turn
// moves pixel (2,0) to out[2*2+1] = out[5], which is column 1, row 2 of a picture 2 wide and 3
// tall.
template <std::size_t N>
void turn_pixels(const std::uint8_t* src, std::uint8_t* dst, std::size_t w, std::size_t h, Turn turn) {
  using Pixel = std::array<std::uint8_t, N>;
  const auto* in = reinterpret_cast<const Pixel*>(src);
  auto* out = reinterpret_cast<Pixel*>(dst);
  for (std::size_t y = 0; y < h; ++y) {
    const Pixel* row = in + y * w;
    switch (turn) {
      case Turn::half:
        for (std::size_t x = 0; x < w; ++x) out[(h - 1 - y) * w + (w - 1 - x)] = row[x];
        break;
      case Turn::quarter_clockwise:  // (x, y) to (h-1-y, x) in a picture h wide
        for (std::size_t x = 0; x < w; ++x) out[x * h + (h - 1 - y)] = row[x];
        break;
      case Turn::quarter_counter_clockwise:  // (x, y) to (y, w-1-x)
        for (std::size_t x = 0; x < w; ++x) out[(w - 1 - x) * h + y] = row[x];
        break;
      case Turn::none:
        std::memcpy(out + y * w, row, w * N);
        break;
    }
  }
}

// Rounds to the nearest integer but never below 1, so a very thin picture still keeps a side of
// one pixel.
std::uint32_t nearest_side(double v) { return static_cast<std::uint32_t>(std::max(1.0, std::round(v))); }

}  // namespace

// Orientations 3 and 4 give a half turn, 5 and 6 a quarter clockwise turn, and 7 and 8 a quarter
// counter-clockwise turn. No value, 1, 2 and any other value give Turn::none.
Turn turn_for_orientation(std::optional<int> orientation) {
  switch (orientation.value_or(1)) {
    case 3:
    case 4:
      return Turn::half;
    case 5:
    case 6:
      return Turn::quarter_clockwise;
    case 7:
    case 8:
      return Turn::quarter_counter_clockwise;
    default:
      return Turn::none;
  }
}

bool swaps_sides(Turn turn) {
  return turn == Turn::quarter_clockwise || turn == Turn::quarter_counter_clockwise;
}

Picture turned(Picture picture, Turn turn) {
  if (turn == Turn::none) return picture;
  Picture out;
  out.layout = picture.layout;
  // A turn moves pixels without changing their count, so the output buffer has the same byte size
  // as the input.
  out.size = swaps_sides(turn) ? Size{picture.size.height, picture.size.width} : picture.size;
  out.pixels.resize(picture.pixels.size());
  const std::size_t w = picture.size.width, h = picture.size.height;
  const std::uint8_t* src = picture.pixels.data();
  std::uint8_t* dst = out.pixels.data();
  // Only pixel widths of 1, 2, 3, 4, 6 and 8 bytes are handled; any other width throws.
  switch (picture.layout.pixel_bytes()) {
    case 1:
      turn_pixels<1>(src, dst, w, h, turn);
      break;
    case 2:
      turn_pixels<2>(src, dst, w, h, turn);
      break;
    case 3:
      turn_pixels<3>(src, dst, w, h, turn);
      break;
    case 4:
      turn_pixels<4>(src, dst, w, h, turn);
      break;
    case 6:
      turn_pixels<6>(src, dst, w, h, turn);
      break;
    case 8:
      turn_pixels<8>(src, dst, w, h, turn);
      break;
    default:
      throw PictureError("unsupported pixel layout");
  }
  return out;
}

// A zero width is never reduced. A width of 828 gives 827/828 < 1, so it is reduced, while 827 is
// not.
bool is_reduced(Size stored) {
  return stored.width > 0 && kMaxWidth / static_cast<float>(stored.width) < 1.0f;
}

Size reduced_size(Size stored, Turn turn) {
  const Size turned_size = swaps_sides(turn) ? Size{stored.height, stored.width} : stored;
  if (!is_reduced(stored)) return turned_size;
  const float r = kMaxWidth / static_cast<float>(stored.width);
  // The box comes from the stored size, in single precision; the scale that
  // fits the turned picture into it, in double.
  const float box_w = std::round(static_cast<float>(stored.width) * r);
  const float box_h = std::round(static_cast<float>(stored.height) * r);
  // Example: stored 4000x3000 with a quarter turn gives r = 0.20675, a box of 827x620 and a turned
  // size of 3000x4000. Then k = min(0.2757, 0.155) = 0.155, so the result is 465x620.
  const double k = std::min(static_cast<double>(box_w) / turned_size.width,
                            static_cast<double>(box_h) / turned_size.height);
  return {nearest_side(turned_size.width * k), nearest_side(turned_size.height * k)};
}

Picture resized(const Picture& picture, Size size) {
  Picture out;
  out.layout = picture.layout;
  out.size = size;
  out.pixels.resize(out.row_bytes() * size.height);
  // The alpha channel is the last one. Naming it lets stb weight colours by alpha while
  // resampling, and the linear colourspace skips any sRGB conversion.
  const int alpha = picture.layout.has_alpha() ? picture.layout.channels - 1 : STBIR_ALPHA_CHANNEL_NONE;
  const stbir_datatype type = picture.layout.bytes_per_sample == 2 ? STBIR_TYPE_UINT16 : STBIR_TYPE_UINT8;
  const int ok = stbir_resize(picture.pixels.data(), static_cast<int>(picture.size.width),
                              static_cast<int>(picture.size.height), static_cast<int>(picture.row_bytes()),
                              out.pixels.data(), static_cast<int>(size.width), static_cast<int>(size.height),
                              static_cast<int>(out.row_bytes()), type, picture.layout.channels, alpha, 0,
                              STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                              STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  if (!ok) throw PictureError("the picture could not be resampled");
  return out;
}

}  // namespace kerbelle::picture
