/*
 * Checks what build_app_context produces from an empty asset table: the identity, the package
 * version, the content security policy, the settings of its single main window, and the built-in
 * 32×32 icon. The icon is judged by classes of pixel colour rather than by exact bytes, so any
 * drawing of the same shape passes.
 */
#include "kerbelle/app/context.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace kerbelle::app {
namespace {

const shell::AssetTable& test_assets() {
  // Static, so its address stays the same across calls; the test below checks that the context
  // keeps a pointer to this very table.
  static const shell::AssetTable table({}, {}, {});
  return table;
}

TEST(AppContext, IdentityPackageAndPolicy) {
  const shell::AppContext c = build_app_context(test_assets());
  EXPECT_EQ(c.product_name, "Kerbelle");
  EXPECT_EQ(c.identifier, "fr.kerbelle-app");
  EXPECT_EQ(c.package.name, "Kerbelle");
  EXPECT_EQ(c.package.package_name, "kerbelle-app");
  EXPECT_EQ(c.package.description, "Gestion des apprentissages dans les écoles maternelles");
  // size() counts UTF-8 bytes. The sentence has 54 characters, and "é" takes two bytes, giving 55.
  EXPECT_EQ(c.package.description.size(), 55u);
  EXPECT_EQ(c.package.version_text, "1.2.5");
  EXPECT_EQ(c.package.version.major, 1);
  EXPECT_EQ(c.package.version.minor, 2);
  EXPECT_EQ(c.package.version.patch, 5);
  EXPECT_EQ(
      c.csp,
      "default-src 'self'; img-src 'self' asset: http://asset.localhost; style-src 'self' 'unsafe-inline'; "
      "connect-src ipc: http://ipc.localhost; frame-src 'none'; object-src 'none'; base-uri 'none'; "
      "form-action 'none'");
  EXPECT_FALSE(c.dev_csp.has_value());
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_EQ(c.asset_scope, std::vector<std::string>{"**"});
  EXPECT_EQ(c.assets, &test_assets());
  // The same count as the access-list test: the context carries app_acl's grants.
  EXPECT_EQ(c.acl.allowed().size(), 122);
}

TEST(AppContext, OneMaximizedMainWindow) {
  const shell::AppContext c = build_app_context(test_assets());
  ASSERT_EQ(c.windows.size(), 1u);
  const shell::WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "main");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 1000);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 480);
  EXPECT_TRUE(w.maximized);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.decorations && w.visible && w.focus && w.drag_drop);
}

struct Px {
  std::uint8_t r, g, b, a;
};

Px at(const shell::Icon& icon, int x, int y) {
  // Row-major, 4 bytes per pixel. Example: (x=1, y=2) in a 32-wide icon starts at (2·32+1)·4 =
  // 260.
  const auto* p = icon.rgba.data() + (y * icon.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Loose thresholds, so shades of the drawing still count.
bool yellow(Px p) { return p.a == 255 && p.r > 200 && p.g > 160 && p.b < 80; }
bool dark(Px p) { return p.a == 255 && p.r < 80 && p.g < 80 && p.b < 100; }

TEST(AppContext, IconIsADarkBookWithAYellowBoltOnTransparentGround) {
  const shell::Icon icon = build_app_context(test_assets()).default_icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  // 32 × 32 pixels × 4 bytes = 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Used in place: every context refers to the same read-only bytes.
  EXPECT_EQ(icon.rgba.data(), window_icon().rgba.data());

  int yellow_px = 0, dark_px = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const Px p = at(icon, x, y);
      // Alpha is only fully clear or fully opaque: no partly transparent edge pixels.
      EXPECT_TRUE(p.a == 0 || p.a == 255);
      if (yellow(p)) {
        ++yellow_px;
        // The bolt lies on the cover: dark to its left and right on its row.
        bool dark_left = false, dark_right = false;
        // Each row is scanned to its ends on both sides, so the dark pixel need not be adjacent to
        // the bolt.
        for (int k = 0; k < x; ++k) dark_left |= dark(at(icon, k, y));
        for (int k = x + 1; k < 32; ++k) dark_right |= dark(at(icon, k, y));
        EXPECT_TRUE(dark_left && dark_right) << x << "," << y;
      }
      if (dark(p)) ++dark_px;
    }
  }
  EXPECT_GT(yellow_px, 40);
  EXPECT_GT(dark_px, 300);
  // The corners lie outside the drawing and must be transparent.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(at(icon, x, y).a, 0);
}

}  // namespace
}  // namespace kerbelle::app
