#include "kerbelle/picture/codec.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

namespace kerbelle::picture {
namespace {

using namespace testing;

// A two-pixel-wide, one-row PNG written by libspng itself, for the layouts
// the program's encoder never writes (palettes, low bit depths, tRNS keys).
struct PngSource {
  std::string name;
  std::uint8_t colour_type, depth;
  Bytes row;  // as the file stores it (16-bit samples in host order)
  std::optional<spng_trns> trns;
  std::vector<spng_plte_entry> palette;
};

Bytes write_png(const PngSource& s) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{2, 1, s.depth, s.colour_type, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  if (!s.palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(s.palette.size());
    for (std::size_t i = 0; i < s.palette.size(); ++i) plte.entries[i] = s.palette[i];
    spng_set_plte(ctx, &plte);
  }
  if (s.trns) {
    spng_trns t = *s.trns;
    spng_set_trns(ctx, &t);
  }
  Bytes out;
  if (spng_encode_image(ctx, s.row.data(), s.row.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    std::size_t n = 0;
    int err = 0;
    auto* buf = static_cast<std::uint8_t*>(spng_get_png_buffer(ctx, &n, &err));
    out.assign(buf, buf + n);
    std::free(buf);
  }
  spng_ctx_free(ctx);
  return out;
}

spng_trns grey_key(std::uint16_t g) {
  spng_trns t{};
  t.gray = g;
  return t;
}

spng_trns colour_key(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  spng_trns t{};
  t.red = r, t.green = g, t.blue = b;
  return t;
}

spng_trns palette_alpha(std::uint8_t first) {
  spng_trns t{};
  t.n_type3_entries = 1;
  t.type3_alpha[0] = first;
  return t;
}

Bytes host16(std::initializer_list<std::uint16_t> samples) {
  Bytes b(samples.size() * 2);
  std::memcpy(b.data(), std::data(samples), b.size());
  return b;
}

TEST(PngDecode, KeepsOrWidensEachFileLayout) {
  struct Case {
    PngSource source;
    Layout layout;
    std::vector<int> samples;  // both pixels, as decoded
  };
  const spng_plte_entry red{255, 0, 0, 255}, green{0, 255, 0, 255};
  const Case cases[] = {
      {{"GreyOneBit", 0, 1, {0b10000000}, {}, {}}, {1, 1}, {255, 0}},
      {{"GreyKey", 0, 8, {7, 9}, grey_key(7), {}}, {2, 1}, {7, 0, 9, 255}},
      {{"GreyTwoBitKey", 0, 2, {0b01110000}, grey_key(1), {}}, {2, 1}, {85, 0, 255, 255}},
      {{"Grey16Key", 0, 16, host16({0x1234, 0x2345}), grey_key(0x1234), {}},
       {2, 2},
       {0x1234, 0, 0x2345, 0xffff}},
      {{"Palette", 3, 8, {0, 1}, {}, {red, green}}, {3, 1}, {255, 0, 0, 0, 255, 0}},
      {{"PaletteWithAlpha", 3, 8, {0, 1}, palette_alpha(128), {red, green}},
       {4, 1},
       {255, 0, 0, 128, 0, 255, 0, 255}},
      {{"ColourKey", 2, 8, {1, 2, 3, 4, 5, 6}, colour_key(1, 2, 3), {}}, {4, 1}, {1, 2, 3, 0, 4, 5, 6, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.name);
    const Bytes file = write_png(c.source);
    ASSERT_FALSE(file.empty());
    const Picture p = decode(Format::png, file);
    EXPECT_EQ(p.layout, c.layout);
    std::vector<int> got;
    for (std::size_t i = 0; i < p.pixels.size(); i += p.layout.bytes_per_sample) {
      std::uint16_t v = p.pixels[i];
      if (p.layout.bytes_per_sample == 2) std::memcpy(&v, &p.pixels[i], 2);
      got.push_back(v);
    }
    EXPECT_EQ(got, c.samples);
  }
}

}  // namespace
}  // namespace kerbelle::picture

namespace kerbelle::picture {
namespace {

// The file holds 16-bit samples big-endian, whatever the host: read back
// without conversion, not through the program's own decoder.
TEST(PngEncode, StoresDeepSamplesBigEndian) {
  const Bytes file = encode(Format::png, testing::solid({3, 2}, {1, 2}, {0x1234}));
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, file.data(), file.size());
  Bytes raw(12);
  ASSERT_EQ(spng_decode_image(ctx, raw.data(), raw.size(), SPNG_FMT_RAW, 0), 0);
  spng_ctx_free(ctx);
  EXPECT_EQ(raw[0], 0x12);
  EXPECT_EQ(raw[1], 0x34);
}

}  // namespace
}  // namespace kerbelle::picture
