// The nine built-in skill pictures, each a simple colour drawing of its
// skill on a light background, kept clear of the edges.
#include "pictures.hpp"

#include <array>
#include <utility>

#include "draw.hpp"

namespace kerbelle::skill_pictures {
namespace {

const Colour kInk = rgb(0x3b3b4f), kWhite = rgb(0xffffff), kSkin = rgb(0xf4c9a0), kSkinLine = rgb(0xb9825a);

// A pencil lying along +x from the origin, tip at the right end.
void pencil(const Pen& p, double x, double y, double angle, double length, double thickness) {
  // Draws in a frame moved to (x, y) and turned by `angle` radians, and restores it at the end.
  // Parts run along +x: eraser, ferrule, a body of 0.72 × length, then the cone to the tip at
  // `length`. For length 330 and thickness 52, the body starts at 67.6, the cone at 305.2 and the
  // lead at 305.2 + 24.8 × 0.62 ≈ 320.6. The cone points forward only while 1.3 × thickness stays
  // below 0.28 × length.
  cairo_t* cr = p.cr();
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, angle);
  const double t = thickness, body = length * 0.72, half = t / 2;
  p.rounded_rect(0, -half, t * 0.9, t, t * 0.3);
  p.paint(rgb(0xf49ac1), kInk, 4);  // eraser
  // The ferrule starts at 0.7t, inside the eraser's 0.9t width, and is painted after it, so it
  // covers the eraser's right end.
  cairo_rectangle(cr, t * 0.7, -half, t * 0.6, t);
  p.paint(rgb(0xb8bcc6), kInk, 4);  // ferrule
  cairo_rectangle(cr, t * 1.3, -half, body, t);
  p.paint(rgb(0xf7c531), kInk, 4);
  p.line(t * 1.3, 0, t * 1.3 + body, 0);
  p.stroke(rgb(0xe0a91c), 4);
  const double cone = t * 1.3 + body;
  p.polygon({{cone, -half}, {length, 0}, {cone, half}});
  p.paint(rgb(0xf1d7b0), kInk, 4);  // wood
  const double lead = cone + (length - cone) * 0.62;
  p.polygon({{lead, -half * 0.38}, {length, 0}, {lead, half * 0.38}});
  p.fill(kInk);
  cairo_restore(cr);
}

// (x, y) is the centre of the head, which is tilted by -0.4 radians. The stem rises from the
// head's right side to 1.15 × size above it, and the flag curves down from the stem's top.
void music_note(const Pen& p, double x, double y, double size, Colour c) {
  p.ellipse(x, y, size * 0.36, size * 0.26, -0.4);
  p.fill(c);
  p.line(x + size * 0.32, y - size * 0.08, x + size * 0.32, y - size * 1.15);
  p.stroke(c, size * 0.1);
  cairo_move_to(p.cr(), x + size * 0.32, y - size * 1.15);
  cairo_curve_to(p.cr(), x + size * 0.7, y - size * 0.95, x + size * 0.75, y - size * 0.7, x + size * 0.6,
                 y - size * 0.5);
  p.stroke(c, size * 0.1);
}

// The shadow is drawn first, 14 down and to the right, so the sheet covers all of it but a sliver.
// Ruled lines start 110 below the top and repeat every 110 while they stay more than 40 above the
// bottom: for y 180 and h 620 they fall at 290, 400, 510, 620 and 730.
void lined_paper(const Pen& p, double x, double y, double w, double h) {
  p.rounded_rect(x + 14, y + 14, w, h, 24);
  p.fill(rgb(0xd5d9e0));  // shadow
  p.rounded_rect(x, y, w, h, 24);
  p.paint(kWhite, rgb(0xb9c0cc), 4);
  for (double ly = y + 110; ly < y + h - 40; ly += 110) {
    p.line(x + 40, ly, x + w - 40, ly);
    p.stroke(rgb(0xa9c8ef), 4);
  }
  p.line(x + 110, y + 30, x + 110, y + h - 30);
  p.stroke(rgb(0xf2a0a0), 4);
}

void apple(const Pen& p, double x, double y, double r, Colour c) {
  // The two overlapping circles are one path filled once, so they merge into one body spanning x ±
  // 1.2r.
  p.circle(x - r * 0.42, y, r * 0.78);
  p.circle(x + r * 0.42, y, r * 0.78);
  p.fill(c);
  p.ellipse(x - r * 0.55, y - r * 0.3, r * 0.18, r * 0.32, 0.5);
  p.fill(rgb(0xffb3a8));  // shine
  p.line(x, y - r * 0.55, x + r * 0.1, y - r * 1.05);
  p.stroke(rgb(0x7a4a21), r * 0.14);
  p.ellipse(x + r * 0.38, y - r * 0.92, r * 0.34, r * 0.15, -0.5);
  p.fill(rgb(0x4caf50));
}

void draw_apples(const Pen& p) {
  p.rounded_rect(110, 700, 804, 60, 30);
  p.fill(rgb(0xc89b6d));  // table
  const Colour reds[] = {rgb(0xe53935), rgb(0xd32f2f), rgb(0xef5350)};
  // Apples sit at x 262, 512 and 762 with r 120, each 288 wide, so all fit between 118 and 906 on
  // the 110–914 table.
  for (int i = 0; i < 3; ++i) apple(p, 262 + i * 250, 560, 120, reds[i]);
}

// `pips` must be 1 to 6, since it selects row pips − 1 of the layout. Cell k of a row sits in
// column k % 3 and row k / 3, at 0.24, 0.50 or 0.76 of the side, so k = 4 is the centre.
void die(const Pen& p, double x, double y, double s, int pips, Colour c) {
  p.rounded_rect(x, y, s, s, s * 0.16);
  p.paint(kWhite, c, 10);
  static const std::array<std::array<int, 9>, 6> layout{{
      {0, 0, 0, 0, 1, 0, 0, 0, 0},
      {1, 0, 0, 0, 0, 0, 0, 0, 1},
      {1, 0, 0, 0, 1, 0, 0, 0, 1},
      {1, 0, 1, 0, 0, 0, 1, 0, 1},
      {1, 0, 1, 0, 1, 0, 1, 0, 1},
      {1, 0, 1, 1, 0, 1, 1, 0, 1},
  }};
  for (int k = 0; k < 9; ++k) {
    if (!layout[pips - 1][k]) continue;
    p.circle(x + s * (0.24 + 0.26 * (k % 3)), y + s * (0.24 + 0.26 * (k / 3)), s * 0.09);
    p.fill(c);
  }
}

void draw_dice(const Pen& p) {
  const Colour colours[] = {rgb(0xe53935), rgb(0xfb8c00), rgb(0x43a047),
                            rgb(0x1e88e5), rgb(0x8e24aa), rgb(0x00897b)};
  // Die i sits at column i % 3 and row i / 3 and shows i + 1 pips. With x at 112, 392 and 672 and
  // y at 250 and 540, the last die ends at 912, 780.
  for (int i = 0; i < 6; ++i) die(p, 112 + (i % 3) * 280, 250 + (i / 3) * 290, 240, i + 1, colours[i]);
}

// Body, head, wing, beak and eye are filled in that order, so later parts lie over earlier ones.
// The legs hang from 0.75 to 1.0 × s below the centre.
void chick(const Pen& p, double x, double y, double s, Colour body) {
  p.ellipse(x, y, s, s * 0.8);
  p.fill(body);
  p.circle(x + s * 0.55, y - s * 0.75, s * 0.48);
  p.fill(body);
  p.ellipse(x - s * 0.1, y, s * 0.5, s * 0.32, -0.3);
  p.fill(rgb(0xf2b705));  // wing
  p.polygon({{x + s * 0.95, y - s * 0.85}, {x + s * 1.35, y - s * 0.72}, {x + s * 0.95, y - s * 0.6}});
  p.fill(rgb(0xfb8c00));
  p.circle(x + s * 0.66, y - s * 0.86, s * 0.08);
  p.fill(kInk);
  for (double dx : {-0.3, 0.25}) {
    p.line(x + s * dx, y + s * 0.75, x + s * dx, y + s * 1.0);
    p.stroke(rgb(0xfb8c00), s * 0.1);
  }
}

void draw_counting_rhyme_three(const Pen& p) {
  p.rounded_rect(90, 760, 844, 40, 20);
  p.fill(rgb(0x9ccc65));  // grass
  for (int i = 0; i < 3; ++i) chick(p, 230 + i * 270, 620, 95 + i * 12, rgb(0xffe14d));
  music_note(p, 250, 300, 110, rgb(0x5e35b1));
  music_note(p, 500, 230, 130, rgb(0xd81b60));
  music_note(p, 760, 310, 110, rgb(0x1e88e5));
}

void open_hand(const Pen& p, double x, double y, bool right) {
  cairo_t* cr = p.cr();
  cairo_save(cr);
  cairo_translate(cr, x, y);
  // The left hand is the right hand mirrored about x = 0, which puts its thumb on its right side,
  // so both thumbs point to the middle of the picture.
  if (!right) cairo_scale(cr, -1, 1);
  const double lengths[] = {200, 230, 215, 175};
  // Fingers come first and reach 40 below their base line, so the palm drawn last hides their
  // lower ends.
  for (int i = 0; i < 4; ++i) {
    p.rounded_rect(-120 + i * 62, -lengths[i], 54, lengths[i] + 40, 27);
    p.paint(kSkin, kSkinLine, 6);
  }
  cairo_save(cr);
  cairo_translate(cr, -110, 110);
  cairo_rotate(cr, -2.4);
  p.rounded_rect(-20, -28, 150, 56, 28);  // thumb, out to the side
  p.paint(kSkin, kSkinLine, 6);
  cairo_restore(cr);
  p.rounded_rect(-130, -10, 250, 230, 70);  // palm
  p.paint(kSkin, kSkinLine, 6);
  cairo_restore(cr);
}

void draw_counting_rhyme_ten(const Pen& p) {
  open_hand(p, 330, 560, false);
  open_hand(p, 694, 560, true);
  music_note(p, 170, 230, 100, rgb(0xd81b60));
  music_note(p, 500, 180, 110, rgb(0x43a047));
  music_note(p, 820, 230, 100, rgb(0x1e88e5));
}

void draw_writing_name(const Pen& p) {
  lined_paper(p, 120, 180, 784, 620);
  // A line of joined-up letters: loops rising above the line, running on.
  cairo_t* cr = p.cr();
  cairo_move_to(cr, 180, 520);
  const double loops[][6] = {
      {220, 380, 300, 380, 270, 520}, {300, 600, 360, 440, 390, 520}, {420, 600, 470, 320, 440, 420},
      {420, 520, 520, 560, 540, 480}, {560, 400, 640, 420, 610, 520}, {590, 590, 690, 560, 700, 470},
  };
  for (const auto& c : loops) cairo_curve_to(cr, c[0], c[1], c[2], c[3], c[4], c[5]);
  p.stroke(rgb(0x1e40af), 16);
  pencil(p, 620, 700, -0.9, 330, 52);
}

void draw_holding_pencil(const Pen& p) {
  // The sleeve is drawn in its own turned frame before the pencil and the hand, so both lie over
  // it.
  cairo_save(p.cr());
  cairo_translate(p.cr(), 300, 600);
  cairo_rotate(p.cr(), 0.35);
  p.rounded_rect(-90, 0, 170, 300, 50);  // sleeve, under the hand
  p.paint(rgb(0x42a5f5), rgb(0x1565c0), 6);
  cairo_restore(p.cr());
  pencil(p, 260, 250, 0.85, 620, 70);
  // A hand closed around the pencil: the back of the hand, the bent fingers
  // under the pencil and the thumb over it.
  p.ellipse(420, 470, 190, 150, 0.35);
  p.paint(kSkin, kSkinLine, 6);
  // Each of the three bent fingers sits 20 right and 70 down from the last. The thumb comes after
  // the pencil and the fingers, so it lies over them.
  for (int i = 0; i < 3; ++i) {
    p.ellipse(520 + i * 20, 560 + i * 70, 95, 45, 0.35);
    p.paint(kSkin, kSkinLine, 6);
  }
  p.ellipse(560, 470, 120, 42, 0.8);
  p.paint(kSkin, kSkinLine, 6);
}

void cube(const Pen& p, double x, double y, double s, Colour c) {
  // The top face is the colour mixed 45% toward white, and the side face is the colour at 70%: a
  // channel of 0.2 gives 0.56 on top and 0.14 on the side.
  const double d = s * 0.35;
  cairo_rectangle(p.cr(), x, y, s, s);
  p.paint(c, kInk, 6);
  p.polygon({{x, y}, {x + d, y - d}, {x + s + d, y - d}, {x + s, y}});
  p.paint({c.r + (1 - c.r) * 0.45, c.g + (1 - c.g) * 0.45, c.b + (1 - c.b) * 0.45}, kInk, 6);
  p.polygon({{x + s, y}, {x + s + d, y - d}, {x + s + d, y + s - d}, {x + s, y + s}});
  p.paint({c.r * 0.7, c.g * 0.7, c.b * 0.7}, kInk, 6);
}

void draw_cubes(const Pen& p) {
  p.rounded_rect(100, 850, 824, 40, 20);
  p.fill(rgb(0xbcaaa4));
  const Colour colours[] = {rgb(0xe53935), rgb(0x1e88e5), rgb(0xfdd835), rgb(0x43a047), rgb(0xfb8c00)};
  // Cubes are built bottom up at y 700, 550, 400, 250 and 100, and every other one is shifted by
  // 18. Each cube's front covers the top face of the cube below, so only the highest shows its
  // top.
  for (int i = 0; i < 5; ++i) cube(p, 300 + (i % 2) * 18, 700 - i * 150, 150, colours[i]);
  cube(p, 620, 700, 150, rgb(0x8e24aa));
}

void draw_jump(const Pen& p) {
  p.rounded_rect(80, 820, 864, 60, 30);
  p.fill(rgb(0x9ccc65));
  // The hurdle, striped.
  for (double px : {420.0, 640.0}) {
    p.line(px, 820, px, 640);
    p.stroke(kInk, 16);
  }
  for (int i = 0; i < 5; ++i) {
    cairo_rectangle(p.cr(), 410 + i * 48, 630, 48, 36);
    p.fill(i % 2 ? kWhite : rgb(0xe53935));
  }
  cairo_rectangle(p.cr(), 410, 630, 240, 36);
  p.stroke(kInk, 5);
  // The child in mid-air above it, legs tucked, arms forward.
  const Colour shirt = rgb(0xfb8c00), trousers = rgb(0x3949ab);
  p.line(500, 430, 420, 360);
  p.line(580, 430, 660, 350);
  p.stroke(kSkin, 28);
  // The leading leg stretched over the bar, the other tucked behind.
  p.line(560, 530, 660, 515);
  p.line(660, 515, 740, 540);
  p.line(505, 530, 440, 590);
  p.line(440, 590, 370, 555);
  p.stroke(trousers, 36);
  p.rounded_rect(480, 400, 110, 150, 40);
  p.paint(shirt, rgb(0xc25e00), 6);
  p.circle(540, 330, 62);
  p.paint(kSkin, kSkinLine, 6);
  // Between 1.05π and 1.95π the arc runs over the top of the head, since cairo's y grows downward.
  cairo_arc(p.cr(), 540, 322, 66, M_PI * 1.05, M_PI * 1.95);
  p.stroke(rgb(0x6d4c41), 26);  // hair
  for (auto [sx, sy] : {std::pair{360.0, 552.0}, std::pair{752.0, 540.0}}) {
    p.ellipse(sx, sy, 30, 18);
    p.fill(rgb(0xd32f2f));  // shoes
  }
  // The arc of the jump.
  cairo_set_dash(p.cr(), std::array<double, 2>{18, 22}.data(), 2, 0);
  cairo_arc(p.cr(), 540, 760, 330, M_PI * 1.12, M_PI * 1.35);
  p.stroke(rgb(0x90a4ae), 8);
  // Clearing the dash keeps later strokes on this context solid.
  cairo_set_dash(p.cr(), nullptr, 0, 0);
}

void draw_writing_digits(const Pen& p) {
  lined_paper(p, 120, 180, 784, 620);
  cairo_t* cr = p.cr();
  // One, two and three, as a child's pen strokes.
  cairo_move_to(cr, 220, 360);
  cairo_line_to(cr, 290, 300);
  cairo_line_to(cr, 290, 560);
  p.stroke(rgb(0xe53935), 30);
  cairo_move_to(cr, 380, 350);
  cairo_curve_to(cr, 400, 270, 540, 280, 520, 380);
  cairo_curve_to(cr, 510, 440, 420, 500, 370, 560);
  cairo_line_to(cr, 540, 560);
  p.stroke(rgb(0x43a047), 30);
  cairo_move_to(cr, 600, 320);
  cairo_curve_to(cr, 660, 270, 770, 300, 730, 390);
  cairo_curve_to(cr, 715, 420, 680, 425, 660, 425);
  cairo_curve_to(cr, 800, 430, 770, 580, 650, 560);
  cairo_curve_to(cr, 620, 555, 600, 540, 595, 530);
  p.stroke(rgb(0x1e88e5), 30);
  pencil(p, 600, 770, -0.55, 320, 50);
}

}  // namespace

const std::vector<SkillPicture>& skill_pictures() {
  // Built once on the first call; main writes the files in this order. Each entry pairs a file
  // name, a 0xRRGGBB background and the function that draws on it.
  static const std::vector<SkillPicture> all{
      {"compter3.jpg", 0xfff6e5, draw_apples},
      {"constellation6.jpg", 0xeef6ff, draw_dice},
      {"comptine3.jpg", 0xf1f8e9, draw_counting_rhyme_three},
      {"comptine10.jpg", 0xfdf0f6, draw_counting_rhyme_ten},
      {"ecrire_prenom.jpg", 0xeef3f8, draw_writing_name},
      {"tenir_crayon.jpg", 0xfff8e1, draw_holding_pencil},
      {"cubes.jpg", 0xf3eefa, draw_cubes},
      {"sauter_obstacle.jpg", 0xe8f4fd, draw_jump},
      {"ecrire_jusqua_3.jpg", 0xfdf5ec, draw_writing_digits},
  };
  return all;
}

}  // namespace kerbelle::skill_pictures
