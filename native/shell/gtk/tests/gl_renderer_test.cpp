// Which renderers count as painting on the CPU, and what painting there changes.
#include "gl_renderer.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "kerbelle/gtk/painting.hpp"

namespace kerbelle::gtk {
namespace {

// The AMD string holds "LLVM 15.0.6" yet is a GPU, so a mention of LLVM alone must not mark a
// renderer as software.
TEST(GlRenderer, SoftwareRenderersAreToldFromGpus) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Google SwiftShader", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_software_renderer(c.renderer), c.software) << c.renderer;
}

TEST(GlRenderer, ViewsPaintedOnTheCpuDoNotCompositeAndScrollWithClassicScrollbars) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkSettings* gtk = gtk_settings_get_default();
  gboolean before = TRUE;
  g_object_get(gtk, "gtk-overlay-scrolling", &before, nullptr);
  // This is the policy a fresh WebKitSettings starts with. The GPU case expects apply_painting to
  // leave it unchanged.
  const WebKitHardwareAccelerationPolicy fresh = [] {
    WebKitSettings* s = webkit_settings_new();
    const auto policy = webkit_settings_get_hardware_acceleration_policy(s);
    g_object_unref(s);
    return policy;
  }();
  struct Case {
    bool on_cpu;
    WebKitHardwareAccelerationPolicy policy;
    gboolean overlay;
  };
  const Case cases[] = {
      {false, fresh, TRUE},
      {true, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, FALSE},
  };
  for (const Case& c : cases) {
    // The setting is reset on each round, so a FALSE read afterwards can only come from
    // apply_painting.
    g_object_set(gtk, "gtk-overlay-scrolling", TRUE, nullptr);
    WebKitSettings* settings = webkit_settings_new();
    Painting painting;
    painting.on_cpu = c.on_cpu;
    apply_painting(painting, settings);
    gboolean overlay = TRUE;
    g_object_get(gtk, "gtk-overlay-scrolling", &overlay, nullptr);
    EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings), c.policy)
        << "on the CPU: " << c.on_cpu;
    EXPECT_EQ(overlay, c.overlay) << "on the CPU: " << c.on_cpu;
    g_object_unref(settings);
  }
  // GtkSettings is shared by the whole process, so the value found at the start is put back for
  // later tests.
  g_object_set(gtk, "gtk-overlay-scrolling", before, nullptr);
}

}  // namespace
}  // namespace kerbelle::gtk
