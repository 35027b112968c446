#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace kerbelle::picture {

// The Orientation (0x0112) of IFD0 in a JPEG file's EXIF block, when it is of
// type BYTE, SHORT or LONG and between 1 and 8; nothing otherwise, also when
// the block is missing or unreadable.
std::optional<int> jpeg_orientation(std::span<const std::uint8_t> jpeg);

}  // namespace kerbelle::picture
