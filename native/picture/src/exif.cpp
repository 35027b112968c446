#include "kerbelle/picture/exif.hpp"

#include <libexif/exif-data.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace kerbelle::picture {
namespace {

struct ExifCloser {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};

}  // namespace

std::optional<int> jpeg_orientation(std::span<const std::uint8_t> jpeg) {
  std::unique_ptr<ExifData, ExifCloser> data(exif_data_new());
  if (!data) return std::nullopt;
  // libexif's option of keeping to the EXIF standard makes the reader
  // "repair" the block, which turns a signed Orientation into an unsigned
  // one; the value must be read as the file has it.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  const auto size =
      static_cast<unsigned int>(std::min<std::size_t>(jpeg.size(), std::numeric_limits<unsigned int>::max()));
  exif_data_load_data(data.get(), jpeg.data(), size);
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry || entry->components == 0 || !entry->data) return std::nullopt;
  const ExifByteOrder order = exif_data_get_byte_order(data.get());
  const std::size_t width = exif_format_get_size(entry->format);
  if (width == 0 || entry->size < width) return std::nullopt;
  unsigned long value = 0;
  switch (entry->format) {
    case EXIF_FORMAT_BYTE:
      value = entry->data[0];
      break;
    case EXIF_FORMAT_SHORT:
      value = exif_get_short(entry->data, order);
      break;
    case EXIF_FORMAT_LONG:
      value = exif_get_long(entry->data, order);
      break;
    default:
      return std::nullopt;
  }
  if (value < 1 || value > 8) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace kerbelle::picture
