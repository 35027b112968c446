#include "kerbelle/picture/exif.hpp"

#include <gtest/gtest.h>

#include <string>

#include "picture_fixtures.hpp"

namespace kerbelle::picture {
namespace {

using namespace testing;

Bytes little_jpeg() { return encode(Format::jpeg, quadrants(16, 16)); }

// A TIFF block whose IFD0 is written by hand: `count` entries claimed, the
// bytes after it as given.
Bytes raw_tiff(std::uint16_t count, const Bytes& rest, std::uint32_t ifd0_at = 8) {
  Bytes t{'I', 'I', 42, 0};
  for (int i = 0; i < 4; ++i) t.push_back(static_cast<std::uint8_t>(ifd0_at >> (8 * i)));
  t.push_back(static_cast<std::uint8_t>(count)), t.push_back(static_cast<std::uint8_t>(count >> 8));
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

const Bytes kOrientationSix{0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0};

TEST(JpegOrientation, BrokenBlocksGiveNoneWithoutReadingPastThem) {
  struct Case {
    std::string name;
    Bytes file;
  };
  const Bytes jpeg = little_jpeg();
  Bytes app1_too_long = with_exif(jpeg, orientation_block(6));
  app1_too_long[4] = 0xff, app1_too_long[5] = 0xff;  // APP1 claims 64 KiB
  app1_too_long.resize(60);
  Bytes self_loop = kOrientationSix;  // IFD0's next directory is itself
  self_loop.insert(self_loop.end(), {8, 0, 0, 0});
  const Case cases[] = {
      {"NoExifBlock", jpeg},
      {"NotAJpeg", Bytes{'h', 'e', 'l', 'l', 'o'}},
      {"Empty", Bytes{}},
      {"Ifd0PastTheEnd", with_exif(jpeg, raw_tiff(1, kOrientationSix, 0x7fffffff))},
      {"EntryCutShort",
       with_exif(jpeg, raw_tiff(1, Bytes(kOrientationSix.begin(), kOrientationSix.begin() + 7)))},
      {"OffsetValuePastTheEnd",
       with_exif(jpeg, raw_tiff(1, Bytes{0x12, 0x01, 3, 0, 9, 0, 0, 0, 0xf0, 0xff, 0xff, 0x0f, 0, 0, 0, 0}))},
      {"App1LongerThanTheFile", app1_too_long},
      {"Truncated", Bytes(jpeg.begin(), jpeg.begin() + 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(jpeg_orientation(c.file), std::nullopt) << c.name;
  // A directory that points back at itself is read once, and one that claims
  // more entries than it holds still gives those that are whole.
  EXPECT_EQ(jpeg_orientation(with_exif(jpeg, raw_tiff(1, self_loop))), 6);
  EXPECT_EQ(jpeg_orientation(with_exif(jpeg, raw_tiff(4000, kOrientationSix))), 6);
}

TEST(JpegOrientation, ReadsTheFirstValueOfAListAfterOtherSegments) {
  // An APP0 segment before the block, and a SHORT list whose first value counts.
  Bytes jpeg = little_jpeg();
  const Bytes tiff = tiff_block({{kOrientationTag, 3, 2, 3}});
  EXPECT_EQ(jpeg_orientation(with_exif(jpeg, tiff)), 3);
  EXPECT_EQ(jpeg_markers(jpeg).front(), 0xe0) << "the encoder writes JFIF first";
}

}  // namespace
}  // namespace kerbelle::picture
