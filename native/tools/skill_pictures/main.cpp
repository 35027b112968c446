// Draws the built-in skill pictures into the folder named by its argument,
// as 1024 by 1024 JPEG files.
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "kerbelle/picture/codec.hpp"
#include "pictures.hpp"

namespace {

using namespace kerbelle;

// Paints the background over the whole surface and runs the picture's drawing function. It then
// copies the surface into packed 3-byte RGB pixels, row by row.
picture::Picture render(const skill_pictures::SkillPicture& sp) {
  using skill_pictures::kSide;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide), &cairo_surface_destroy);
  // Declared after the surface, so it is destroyed before the surface it draws on.
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
  const skill_pictures::Pen pen(cr.get());
  pen.colour(skill_pictures::rgb(sp.background));
  cairo_paint(cr.get());
  sp.draw(pen);
  // Flushing makes pending drawing reach the memory that is read below.
  cairo_surface_flush(surface.get());

  picture::Picture pic{{kSide, kSide}, {3, 1}, {}};
  // Three bytes per pixel, row-major with no padding, so pixel (x, y) starts at (y × 1024 + x) ×
  // 3.
  pic.pixels.resize(std::size_t{kSide} * kSide * 3);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  // A row can be longer than kSide × 4 bytes, so rows are located by stride rather than by width.
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < kSide; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < kSide; ++x) {
      std::uint8_t* px = &pic.pixels[(std::size_t{static_cast<unsigned>(y)} * kSide + x) * 3];
      // In CAIRO_FORMAT_RGB24 each pixel is a native-endian 32-bit word, with red in bits 16–23,
      // green in 8–15 and blue in 0–7; the top byte is unused.
      px[0] = static_cast<std::uint8_t>(row[x] >> 16);
      px[1] = static_cast<std::uint8_t>(row[x] >> 8);
      px[2] = static_cast<std::uint8_t>(row[x]);
    }
  }
  return pic;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  for (const auto& sp : skill_pictures::skill_pictures()) {
    const auto jpeg = picture::encode(picture::Format::jpeg, render(sp));
    std::ofstream out(folder / sp.file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    // Checked after the write, so a file that could not be opened or written ends the run with
    // status 1; a usage error gives 2.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / sp.file).c_str());
      return 1;
    }
  }
  return 0;
}
