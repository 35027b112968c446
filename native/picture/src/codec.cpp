#include "kerbelle/picture/codec.hpp"

#include <string>

#include "codecs.hpp"

namespace kerbelle::picture {

namespace detail {

void check_pixel_budget(Size size) {
  if (size.width == 0 || size.height == 0) throw PictureError("the picture has no pixels");
  if (std::uint64_t{size.width} * size.height > max_pixels) {
    throw PictureError("the picture is " + std::to_string(size.width) + " by " + std::to_string(size.height) +
                       " pixels, more than the " + std::to_string(max_pixels / 1'000'000) +
                       " million pixels accepted");
  }
}

}  // namespace detail

std::optional<Format> format_for_extension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "jpg" || lower == "jpeg") return Format::jpeg;
  if (lower == "png") return Format::png;
  return std::nullopt;
}

Size read_size(Format format, std::span<const std::uint8_t> data) {
  return format == Format::jpeg ? detail::jpeg_size(data) : detail::png_size(data);
}

Picture decode(Format format, std::span<const std::uint8_t> data, Size at_least) {
  return format == Format::jpeg ? detail::jpeg_decode(data, at_least) : detail::png_decode(data);
}

std::vector<std::uint8_t> encode(Format format, const Picture& picture) {
  return format == Format::jpeg ? detail::jpeg_encode(picture) : detail::png_encode(picture);
}

}  // namespace kerbelle::picture
