#pragma once
// A decoded picture: its size, its sample layout and its pixels, rows top to
// bottom without padding. Turning and resampling keep the layout.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kerbelle::picture {

struct Layout {
  int channels = 3;          // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
  int bytes_per_sample = 1;  // 1, or 2 for 16-bit samples in host byte order

  bool has_alpha() const { return channels == 2 || channels == 4; }
  std::size_t pixel_bytes() const { return static_cast<std::size_t>(channels) * bytes_per_sample; }
  bool operator==(const Layout&) const = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Picture {
  Size size;
  Layout layout;
  std::vector<std::uint8_t> pixels;

  std::size_t row_bytes() const { return size.width * layout.pixel_bytes(); }
};

// A picture too large for the pixel budget, before any pixel is decoded.
inline constexpr std::uint64_t max_pixels = 200'000'000;

// A codec's refusal or failure; what() is the cause shown after "Error ".
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kerbelle::picture
