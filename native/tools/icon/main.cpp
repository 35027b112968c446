// Writes the program's icon for the package: as a PNG of a given size (32
// is the window icon itself, so the menu and the window show the same
// picture) or as SVG for the scalable icon.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kerbelle/app/icon_drawing.hpp"

namespace {

namespace drawing = kerbelle::app::icon_drawing;

// Larger icons are averaged over 4 × 4 points per pixel for smooth edges.
constexpr int samples_above_grid = 4;

// Alpha is dropped; 8 bytes hold "#rrggbb" and the terminator.
std::string hex(drawing::Rgba c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// Boxes are drawn first as rectangles, then the bolt polygon over them, all in grid units; the
// even-odd fill makes overlapping parts of the outline into holes.
std::string svg() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  const std::string grid = std::to_string(drawing::grid);
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + grid + "\" height=\"" + grid +
         "\" viewBox=\"0 0 " + grid + " " + grid + "\">\n";
  for (const drawing::Box& box : drawing::boxes) {
    char rect[160];
    std::snprintf(rect, sizeof rect, "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"%s\"/>\n",
                  box.left, box.top, box.right - box.left, box.bottom - box.top, hex(box.colour).c_str());
    out += rect;
  }
  out += "  <polygon fill-rule=\"evenodd\" fill=\"" + hex(drawing::bolt) + "\" points=\"";
  for (std::size_t i = 0; i < drawing::bolt_outline.size(); ++i) {
    char point[40];
    std::snprintf(point, sizeof point, "%s%g,%g", i ? " " : "", drawing::bolt_outline[i].x,
                  drawing::bolt_outline[i].y);
    out += point;
  }
  out += "\"/>\n</svg>\n";
  return out;
}

bool write_svg(const char* path) {
  std::ofstream file(path, std::ios::binary);
  file << svg();
  file.close();
  if (!file) std::fprintf(stderr, "%s: cannot write\n", path);
  return static_cast<bool>(file);
}

bool write_png(int size, const char* path) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  // Pixels are averaged over several samples only when the icon is larger than the grid.
  drawing::draw(size, size > drawing::grid ? samples_above_grid : 1, rgba.data());
  // The pixbuf wraps rgba without copying it and has no destroy function, so rgba must outlive it,
  // which it does until the unref.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
                                               nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, path, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::fprintf(stderr, "%s: %s\n", path, error->message);
    g_error_free(error);
  }
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  // Any count other than two arguments leaves what empty, so atoi gives 0 and the usage is
  // printed.
  const std::string what = argc == 3 ? argv[1] : "";
  if (what == "svg") return write_svg(argv[2]) ? 0 : 1;
  // atoi gives 0 for text that is not a number, which fails the range check.
  const int size = std::atoi(what.c_str());
  if (size < drawing::grid || size > 1024) {
    std::fprintf(stderr, "usage: %s <size from 32 to 1024 | svg> <output>\n", argv[0]);
    return 2;
  }
  return write_png(size, argv[2]) ? 0 : 1;
}
