#pragma once
// Decoding and encoding in memory. The format always comes from a file name's
// extension, never from the content.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kerbelle/picture/picture.hpp"

namespace kerbelle::picture {

enum class Format { jpeg, png };

// "jpg", "jpeg" and "png", ASCII letters in any case.
std::optional<Format> format_for_extension(std::string_view extension);

// The stored size from the header alone; throws PictureError when the header
// is unreadable or the picture exceeds max_pixels.
Size read_size(Format format, std::span<const std::uint8_t> data);

// Decodes the whole picture. A JPEG may be decoded at 1/2, 1/4 or 1/8 of its
// size when it then stays at least `at_least` in both directions; `at_least`
// of {0, 0} asks for the stored size. Throws PictureError.
Picture decode(Format format, std::span<const std::uint8_t> data, Size at_least = {});

// JPEG at quality 75 (grey or RGB, 8-bit), PNG without loss (every layout).
// No metadata is written. Throws PictureError.
std::vector<std::uint8_t> encode(Format format, const Picture& picture);

}  // namespace kerbelle::picture
