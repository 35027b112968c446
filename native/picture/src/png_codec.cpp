// PNG through libspng, from and to memory, keeping the file's layout: grey or
// colour, with alpha when the file has it (tRNS included), 8 or 16 bits.
#include <spng.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "codecs.hpp"

namespace kerbelle::picture::detail {
namespace {

// Sides above the pixel budget cannot pass it anyway; chunks other than the
// image data are never needed, so a compressed text or profile cannot make
// the decoder hold much memory.
constexpr std::uint32_t kMaxSide = 200'000'000;
constexpr std::size_t kMaxChunk = std::size_t{16} << 20;

struct CtxCloser {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxCloser>;

// The decoder's words, unless the program can say what they mean.
void check(int rc) {
  if (rc == 0) return;
  if (rc == SPNG_IO_EOF) throw PictureError(truncated_text);
  if (rc == SPNG_EUSER_WIDTH || rc == SPNG_EUSER_HEIGHT) {
    throw PictureError("l'image est trop grande : plus de " + std::to_string(kMaxSide) + " pixels de côté");
  }
  throw PictureError(spng_strerror(rc));
}

Ctx decoder(std::span<const std::uint8_t> data, spng_ihdr& ihdr) {
  Ctx ctx(spng_ctx_new(0));
  if (!ctx) throw PictureError("le décodeur PNG n'a pas pu démarrer");
  check(spng_set_image_limits(ctx.get(), kMaxSide, kMaxSide));
  check(spng_set_chunk_limits(ctx.get(), kMaxChunk, kMaxChunk));
  check(spng_set_png_buffer(ctx.get(), data.data(), data.size()));
  check(spng_get_ihdr(ctx.get(), &ihdr));
  check_pixel_budget({ihdr.width, ihdr.height});
  return ctx;
}

struct Target {
  Layout layout;
  int format;  // spng_format
};

// The decoder's own format for each layout; grey with a tRNS key decodes as
// grey and gets its alpha from the key afterwards (the decoder has no such
// format).
Target target_for(const spng_ihdr& ihdr, bool has_trns) {
  const bool deep = ihdr.bit_depth == 16;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      return {{1, deep ? 2 : 1}, deep ? SPNG_FMT_PNG : SPNG_FMT_G8};
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return {{2, deep ? 2 : 1}, SPNG_FMT_PNG};
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (has_trns) return {{4, deep ? 2 : 1}, deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8};
      return {{3, deep ? 2 : 1}, deep ? SPNG_FMT_PNG : SPNG_FMT_RGB8};
    case SPNG_COLOR_TYPE_INDEXED:
      if (has_trns) return {{4, 1}, SPNG_FMT_RGBA8};
      return {{3, 1}, SPNG_FMT_RGB8};
    default:  // truecolour with alpha
      return {{4, deep ? 2 : 1}, deep ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8};
  }
}

std::uint8_t colour_type(const Layout& layout) {
  switch (layout.channels) {
    case 1:
      return SPNG_COLOR_TYPE_GRAYSCALE;
    case 2:
      return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    case 3:
      return SPNG_COLOR_TYPE_TRUECOLOR;
    default:
      return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  }
}

}  // namespace

Size png_size(std::span<const std::uint8_t> data) {
  spng_ihdr ihdr{};
  decoder(data, ihdr);
  return {ihdr.width, ihdr.height};
}

// Grey samples made grey and alpha: transparent where the sample equals the
// key (given at the file's bit depth, while 8-bit samples are scaled up).
template <class Sample>
std::vector<std::uint8_t> add_key_alpha(const std::vector<std::uint8_t>& grey, unsigned key) {
  const std::size_t n = grey.size() / sizeof(Sample);
  std::vector<std::uint8_t> out(grey.size() * 2);
  const auto* in = reinterpret_cast<const Sample*>(grey.data());
  auto* ga = reinterpret_cast<Sample*>(out.data());
  for (std::size_t i = 0; i < n; ++i) {
    ga[2 * i] = in[i];
    ga[2 * i + 1] = in[i] == key ? 0 : static_cast<Sample>(~Sample{0});
  }
  return out;
}

Picture png_decode(std::span<const std::uint8_t> data) {
  spng_ihdr ihdr{};
  Ctx ctx = decoder(data, ihdr);
  spng_trns trns{};
  const bool has_trns = spng_get_trns(ctx.get(), &trns) == 0;
  const Target target = target_for(ihdr, has_trns);
  Picture pic;
  pic.size = {ihdr.width, ihdr.height};
  pic.layout = target.layout;
  std::size_t bytes = 0;
  check(spng_decoded_image_size(ctx.get(), target.format, &bytes));
  if (bytes != pic.row_bytes() * pic.size.height)
    throw PictureError("disposition inattendue des échantillons PNG");
  pic.pixels.resize(bytes);
  check(spng_decode_image(ctx.get(), pic.pixels.data(), bytes, target.format, SPNG_DECODE_TRNS));
  if (has_trns && ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE) {
    if (ihdr.bit_depth == 16) {
      pic.pixels = add_key_alpha<std::uint16_t>(pic.pixels, trns.gray);
    } else {
      pic.pixels = add_key_alpha<std::uint8_t>(pic.pixels, trns.gray * (255u / ((1u << ihdr.bit_depth) - 1)));
    }
    pic.layout.channels = 2;
  }
  return pic;
}

std::vector<std::uint8_t> png_encode(const Picture& pic) {
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw PictureError("l'encodeur PNG n'a pas pu démarrer");
  check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
  spng_ihdr ihdr{};
  ihdr.width = pic.size.width;
  ihdr.height = pic.size.height;
  ihdr.bit_depth = static_cast<std::uint8_t>(pic.layout.bytes_per_sample * 8);
  ihdr.color_type = colour_type(pic.layout);
  check(spng_set_ihdr(ctx.get(), &ihdr));
  check(
      spng_encode_image(ctx.get(), pic.pixels.data(), pic.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));
  int rc = 0;
  std::size_t size = 0;
  std::unique_ptr<std::uint8_t, decltype(&std::free)> buf(
      static_cast<std::uint8_t*>(spng_get_png_buffer(ctx.get(), &size, &rc)), &std::free);
  check(rc);
  return {buf.get(), buf.get() + size};
}

}  // namespace kerbelle::picture::detail
