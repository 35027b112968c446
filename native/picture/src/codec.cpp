/*
 * Picks a picture format from a file extension and makes sure the bytes agree with it before they
 * reach the per-format size reader or decoder. check_content compares the format with the one
 * sniffed from the leading magic bytes, and read_size and decode both call it first. encode skips
 * that check, since it starts from pixels rather than a file. check_pixel_budget refuses a size
 * with no pixels or more than max_pixels.
 */
#include "kerbelle/picture/codec.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "codecs.hpp"

namespace kerbelle::picture {

namespace detail {

// A zero side is refused before the product is taken. The product is computed in 64 bits so two
// large sides cannot wrap: 20000 × 20000 gives 400,000,000, above the 200,000,000 limit, and the
// message quotes 200 millions.
void check_pixel_budget(Size size) {
  if (size.width == 0 || size.height == 0) throw PictureError("l'image n'a aucun pixel");
  if (std::uint64_t{size.width} * size.height > max_pixels) {
    throw PictureError("l'image est trop grande : " + std::to_string(size.width) + " × " +
                       std::to_string(size.height) + " pixels, plus que les " +
                       std::to_string(max_pixels / 1'000'000) + " millions de pixels acceptés");
  }
}

namespace {

bool starts_with(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> magic) {
  return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
}

std::optional<Format> sniffed(std::span<const std::uint8_t> data) {
  // Three bytes FF D8 FF, the JPEG start marker plus the first byte of the next marker; PNG needs
  // its full eight-byte signature.
  if (starts_with(data, {0xFF, 0xD8, 0xFF})) return Format::jpeg;
  if (starts_with(data, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Format::png;
  return std::nullopt;
}

const char* name_of(Format format) { return format == Format::jpeg ? "JPEG" : "PNG"; }

}  // namespace

// An empty file gets its own message. Content of the other known format names both formats;
// anything else names only the expected one.
void check_content(Format format, std::span<const std::uint8_t> data) {
  if (data.empty()) throw PictureError("le fichier est vide");
  const auto found = sniffed(data);
  if (found == format) return;
  if (found) {
    throw PictureError(std::string("le fichier contient une image ") + name_of(*found) +
                       ", alors que son extension annonce une image " + name_of(format));
  }
  throw PictureError(std::string("le fichier n'est pas une image ") + name_of(format));
}

}  // namespace detail

std::optional<Format> format_for_extension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) {
    // Only ASCII letters are lowered; other bytes stay as they are, so any non-ASCII extension
    // matches nothing.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "jpg" || lower == "jpeg") return Format::jpeg;
  if (lower == "png") return Format::png;
  return std::nullopt;
}

Size read_size(Format format, std::span<const std::uint8_t> data) {
  detail::check_content(format, data);
  return format == Format::jpeg ? detail::jpeg_size(data) : detail::png_size(data);
}

Picture decode(Format format, std::span<const std::uint8_t> data, Size at_least) {
  detail::check_content(format, data);
  return format == Format::jpeg ? detail::jpeg_decode(data, at_least) : detail::png_decode(data);
}

std::vector<std::uint8_t> encode(Format format, const Picture& picture) {
  return format == Format::jpeg ? detail::jpeg_encode(picture) : detail::png_encode(picture);
}

}  // namespace kerbelle::picture
