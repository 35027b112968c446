#include "kerbelle/picture/codec.hpp"

#include <gtest/gtest.h>

#include "picture_fixtures.hpp"

namespace kerbelle::picture {
namespace {

using namespace testing;

TEST(JpegDecode, ScalesDownOnlyWhileTwiceTheFinalSizeIsKept) {
  const Bytes jpeg = encode(Format::jpeg, quadrants(4000, 3000));
  struct Case {
    Size at_least, decoded;
  } cases[] = {
      {{}, {4000, 3000}},            // stored size asked
      {{1654, 1240}, {2000, 1500}},  // 827 by 620, doubled
      {{1240, 930}, {2000, 1500}},   // 620 by 465, doubled: a quarter would be 1000 wide
      {{500, 375}, {500, 375}},      // an eighth just fits
      {{501, 300}, {1000, 750}},    {{4000, 3001}, {4000, 3000}},  // nothing fits: stored size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(Format::jpeg, jpeg, c.at_least).size, c.decoded)
        << c.at_least.width << "x" << c.at_least.height;
  }
}

TEST(Codec, PngRoundTripIsLossless) {
  Picture p = quadrants(33, 17);
  p.pixels[5] = 1, p.pixels[100] = 254;
  const Picture back = decode(Format::png, encode(Format::png, p));
  EXPECT_EQ(back.size, p.size);
  EXPECT_EQ(back.layout, p.layout);
  EXPECT_EQ(back.pixels, p.pixels);
}

}  // namespace
}  // namespace kerbelle::picture
