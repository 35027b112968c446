// JPEG through TurboJPEG, from and to memory.
#include <turbojpeg.h>

#include <memory>
#include <string>

#include "codecs.hpp"

namespace kerbelle::picture::detail {
namespace {

constexpr int kQuality = 75;

struct HandleCloser {
  void operator()(void* h) const { tjDestroy(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

Handle decompressor() {
  Handle h(tjInitDecompress());
  if (!h) throw PictureError("le décodeur JPEG n'a pas pu démarrer");
  return h;
}

// The decoder's words, unless the program can say what they mean.
[[noreturn]] void fail(tjhandle h) {
  const std::string cause = tjGetErrorStr2(h);
  if (cause.find("Premature end") != std::string::npos) throw PictureError(truncated_text);
  if (cause.find("Maximum supported image dimension") != std::string::npos) {
    throw PictureError(
        "l'image est trop grande : plus de 65 500 pixels de côté, au-delà de ce que le format JPEG "
        "permet de lire");
  }
  throw PictureError(cause);
}

struct Header {
  Size size;
  int colorspace = TJCS_RGB;
};

Header header(tjhandle h, std::span<const std::uint8_t> data) {
  int w = 0, ht = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h, data.data(), data.size(), &w, &ht, &subsamp, &colorspace) != 0) fail(h);
  Header out{{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(ht)}, colorspace};
  check_pixel_budget(out.size);
  return out;
}

// The smallest of the DCT scalings 1/8, 1/4, 1/2 that keeps both sides at
// least `at_least`; full size when none does or none is asked.
Size scaled_size(Size stored, Size at_least) {
  if (at_least.width == 0 && at_least.height == 0) return stored;
  for (int denom : {8, 4, 2}) {
    const tjscalingfactor f{1, denom};
    const Size s{static_cast<std::uint32_t>(TJSCALED(static_cast<int>(stored.width), f)),
                 static_cast<std::uint32_t>(TJSCALED(static_cast<int>(stored.height), f))};
    if (s.width >= at_least.width && s.height >= at_least.height) return s;
  }
  return stored;
}

// Adobe's CMYK JPEGs store inverted inks, so each channel times K is the
// light that reaches the eye.
void cmyk_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
    const unsigned k = cmyk[3];
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((cmyk[c] * k + 127) / 255);
  }
}

}  // namespace

Size jpeg_size(std::span<const std::uint8_t> data) {
  Handle h = decompressor();
  return header(h.get(), data).size;
}

Picture jpeg_decode(std::span<const std::uint8_t> data, Size at_least) {
  Handle h = decompressor();
  const Header head = header(h.get(), data);
  const bool grey = head.colorspace == TJCS_GRAY;
  const bool cmyk = head.colorspace == TJCS_CMYK || head.colorspace == TJCS_YCCK;
  Picture pic;
  pic.size = scaled_size(head.size, at_least);
  pic.layout = {grey ? 1 : 3, 1};
  const std::size_t pixels = std::size_t{pic.size.width} * pic.size.height;
  std::vector<std::uint8_t> raw(pixels * (grey ? 1 : cmyk ? 4 : 3));
  const int format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
  // Progressive files with absurd scan counts are refused rather than decoded
  // for minutes.
  const int flags = TJFLAG_LIMITSCANS;
  if (tjDecompress2(h.get(), data.data(), data.size(), raw.data(), static_cast<int>(pic.size.width), 0,
                    static_cast<int>(pic.size.height), format, flags) != 0) {
    // Warnings leave a whole picture (stray bytes between markers are common
    // in camera files), except a file cut short, whose missing rows would be
    // filled with grey without a word.
    const std::string cause = tjGetErrorStr2(h.get());
    if (tjGetErrorCode(h.get()) != TJERR_WARNING || cause.find("Premature end") != std::string::npos) {
      fail(h.get());
    }
  }
  if (cmyk) {
    pic.pixels.resize(pixels * 3);
    cmyk_to_rgb(raw.data(), pic.pixels.data(), pixels);
  } else {
    pic.pixels = std::move(raw);
  }
  return pic;
}

std::vector<std::uint8_t> jpeg_encode(const Picture& pic) {
  if (pic.layout.has_alpha()) throw PictureError("un fichier JPEG ne peut pas contenir de transparence");
  if (pic.layout.bytes_per_sample != 1)
    throw PictureError("un fichier JPEG ne peut pas contenir d'échantillons de 16 bits");
  Handle h(tjInitCompress());
  if (!h) throw PictureError("l'encodeur JPEG n'a pas pu démarrer");
  const bool grey = pic.layout.channels == 1;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const int rc = tjCompress2(h.get(), pic.pixels.data(), static_cast<int>(pic.size.width), 0,
                             static_cast<int>(pic.size.height), grey ? TJPF_GRAY : TJPF_RGB, &out, &out_size,
                             grey ? TJSAMP_GRAY : TJSAMP_420, kQuality, 0);
  std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
  if (rc != 0) fail(h.get());
  return {out, out + out_size};
}

}  // namespace kerbelle::picture::detail
