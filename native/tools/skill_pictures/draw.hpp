/*
 * Wraps a cairo context, which the Pen neither owns nor destroys, in short drawing calls. The
 * shape calls (circle, ellipse, rounded_rect, line, polygon) only add to the context's current
 * path. fill, stroke and paint then draw that path and clear it, so a caller can build several
 * shapes and colour them together. stroke leaves its width, round caps and round joins set on the
 * context for any later cairo calls.
 */
#pragma once
// Small drawing words over cairo for the built-in skill pictures.
#include <cairo.h>

#include <cmath>

namespace kerbelle::skill_pictures {

struct Colour {
  double r, g, b;
};

// Unpacks 0xRRGGBB into channels from 0 to 1: 0xff8000 gives (1.0, 128/255 ≈ 0.502, 0.0).
inline Colour rgb(int hex) {
  return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0};
}

class Pen {
 public:
  explicit Pen(cairo_t* cr) : cr_(cr) {}
  cairo_t* cr() const { return cr_; }

  void colour(Colour c) const { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }
  void fill(Colour c) const {
    colour(c);
    cairo_fill(cr_);
  }
  void fill_keep(Colour c) const {
    colour(c);
    cairo_fill_preserve(cr_);
  }
  void stroke(Colour c, double width) const {
    colour(c);
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr_);
  }
  // Filled with `inside`, outlined with `outline`.
  void paint(Colour inside, Colour outline, double width) const {
    // The fill keeps the path, so the stroke outlines the same shape.
    fill_keep(inside);
    stroke(outline, width);
  }

  void circle(double x, double y, double r) const {
    // A new sub-path stops cairo from joining the circle to the previous point with a straight
    // line.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x, y, r, 0, 2 * M_PI);
  }
  void ellipse(double x, double y, double rx, double ry, double angle = 0) const {
    cairo_save(cr_);
    cairo_translate(cr_, x, y);
    cairo_rotate(cr_, angle);
    cairo_scale(cr_, rx, ry);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
  }
  void rounded_rect(double x, double y, double w, double h, double r) const {
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr_, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr_, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
  }
  void line(double x0, double y0, double x1, double y1) const {
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
  }
  void polygon(std::initializer_list<std::pair<double, double>> points) const {
    bool first = true;
    for (auto [x, y] : points) {
      first ? cairo_move_to(cr_, x, y) : cairo_line_to(cr_, x, y);
      first = false;
    }
    cairo_close_path(cr_);
  }

 private:
  cairo_t* cr_;
};

}  // namespace kerbelle::skill_pictures
