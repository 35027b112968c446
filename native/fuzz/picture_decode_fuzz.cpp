// Any bytes as a JPEG or PNG file (the first byte chooses, as the name would):
// the import's stages decode, reduce, turn and encode it or refuse it with a
// PictureError, and nothing else happens.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kerbelle/picture/codec.hpp"
#include "kerbelle/picture/exif.hpp"
#include "kerbelle/picture/transform.hpp"

namespace pic = kerbelle::picture;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const pic::Format format = data[0] & 1 ? pic::Format::png : pic::Format::jpeg;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  try {
    const pic::Turn turn =
        pic::turn_for_orientation(format == pic::Format::jpeg ? pic::jpeg_orientation(file) : std::nullopt);
    const pic::Size stored = pic::read_size(format, file);
    // The header check runs on every input; whole decodes only for pictures
    // small enough to keep the fuzzer fast.
    if (std::uint64_t{stored.width} * stored.height > 1'000'000) return 0;
    const pic::Size written = pic::reduced_size(stored, turn);
    const bool reduce = pic::is_reduced(stored);
    if (written.width < 1 || written.height < 1 || (reduce && written.width > 827)) std::abort();
    const pic::Size target = pic::swaps_sides(turn) ? pic::Size{written.height, written.width} : written;
    pic::Picture p =
        pic::decode(format, file, reduce ? pic::Size{target.width * 2, target.height * 2} : pic::Size{});
    if (p.pixels.size() != p.row_bytes() * p.size.height) std::abort();
    if (reduce) p = pic::resized(p, target);
    p = pic::turned(std::move(p), turn);
    if (p.size != written) std::abort();
    const auto encoded = pic::encode(format, p);
    if (encoded.empty()) std::abort();
  } catch (const pic::PictureError&) {
  }
  return 0;
}
