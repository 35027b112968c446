// Any bytes as a JPEG file's head: the orientation reader answers a value in
// 1..8 or nothing, and never reads outside the buffer.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kerbelle/picture/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto o = kerbelle::picture::jpeg_orientation(std::span<const std::uint8_t>(data, size));
  if (o && (*o < 1 || *o > 8)) std::abort();
  return 0;
}
