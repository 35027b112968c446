#pragma once
// The codecs behind codec.hpp; each throws PictureError with its cause.
#include <cstdint>
#include <span>
#include <vector>

#include "kerbelle/picture/codec.hpp"
#include "kerbelle/picture/picture.hpp"

namespace kerbelle::picture::detail {

// Refuses an empty picture or one above max_pixels, from its header.
void check_pixel_budget(Size size);

// Refuses, with what the program can tell of it, content that cannot be a
// picture of `format`: an empty file, another picture format than the
// extension names, or no picture at all.
void check_content(Format format, std::span<const std::uint8_t> data);

// The cause shown for a file that ends before its picture does.
inline constexpr const char* truncated_text = "le fichier est tronqué : l'image s'arrête avant sa fin";

Size jpeg_size(std::span<const std::uint8_t> data);
Picture jpeg_decode(std::span<const std::uint8_t> data, Size at_least);
std::vector<std::uint8_t> jpeg_encode(const Picture& picture);

Size png_size(std::span<const std::uint8_t> data);
Picture png_decode(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> png_encode(const Picture& picture);

}  // namespace kerbelle::picture::detail
