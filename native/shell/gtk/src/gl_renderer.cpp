#include "gl_renderer.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "kerbelle/gtk/painting.hpp"
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include "kerbelle/shell/ascii.hpp"

namespace kerbelle::gtk {

namespace {

// Whether `display` (EGL_NO_DISPLAY: the client) has extension `name`.
bool egl_has_extension(EGLDisplay display, const char* name) {
  const char* all = eglQueryString(display, EGL_EXTENSIONS);
  if (!all) return false;
  const std::size_t n = std::strlen(name);
  for (const char* at = std::strstr(all, name); at; at = std::strstr(at + n, name)) {
    if ((at == all || at[-1] == ' ') && (at[n] == ' ' || at[n] == '\0')) return true;
  }
  return false;
}

// The display GTK paints on, never another: EGL's default display is an X
// server's, and under Wayland asking it would start Xwayland for nothing.
EGLDisplay display_of_gdk() {
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk) return EGL_NO_DISPLAY;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(gdk)) {
    if (!egl_has_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_wayland") &&
        !egl_has_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_wayland")) {
      return EGL_NO_DISPLAY;
    }
    return eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, gdk_wayland_display_get_wl_display(gdk), nullptr);
  }
#endif
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk)) {
    return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(gdk_x11_display_get_xdisplay(gdk)));
  }
#endif
  return EGL_NO_DISPLAY;
}

}  // namespace

std::optional<std::string> gl_renderer() {
  EGLDisplay display = display_of_gdk();
  // The display is left initialised: EGL hands the same one to WebKit, which
  // terminating it here would take from under its feet.
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return std::nullopt;
  const std::array<EGLint, 5> config_wanted = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                               EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint found = 0;
  const bool pbuffer = eglChooseConfig(display, config_wanted.data(), &config, 1, &found) && found > 0;
  // Mesa's software Wayland display offers window configurations only: the
  // context is then made current on no surface at all.
  if (!pbuffer && !(egl_has_extension(display, "EGL_KHR_surfaceless_context") &&
                    egl_has_extension(display, "EGL_KHR_no_config_context"))) {
    return std::nullopt;
  }
  const std::array<EGLint, 3> context_wanted = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context =
      eglCreateContext(display, pbuffer ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_wanted.data());
  if (context == EGL_NO_CONTEXT) return std::nullopt;
  const std::array<EGLint, 5> surface_wanted = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface =
      pbuffer ? eglCreatePbufferSurface(display, config, surface_wanted.data()) : EGL_NO_SURFACE;
  std::optional<std::string> renderer;
  if ((surface != EGL_NO_SURFACE || !pbuffer) && eglMakeCurrent(display, surface, surface, context)) {
    if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = name;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
  eglDestroyContext(display, context);
  eglReleaseThread();
  return renderer;
}

bool is_software_renderer(std::string_view renderer) {
  const std::string lower = shell::ascii_lower(renderer);
  constexpr std::array<std::string_view, 6> kSoftware = {"llvmpipe",    "softpipe", "swrast",
                                                         "swiftshader", "software", "lavapipe"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view s) { return lower.find(s) != std::string::npos; });
}

Painting painting_for_display() {
  Painting p;
  p.renderer = gl_renderer();
  p.on_cpu = !p.renderer || is_software_renderer(*p.renderer);
  return p;
}

void apply_painting(const Painting& painting, WebKitSettings* settings) {
  if (!painting.on_cpu) return;
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // An overlay scrollbar fades in and out at every frame for seconds after the page's height changes; on
  // the CPU its strip and any other change of those frames are repainted as one rectangle spanning both,
  // most of the window, and clicks wait behind those frames. Classic scrollbars only repaint when used.
  GtkSettings* gtk = gtk_settings_get_default();
  if (gtk && g_object_class_find_property(G_OBJECT_GET_CLASS(gtk), "gtk-overlay-scrolling")) {
    g_object_set(gtk, "gtk-overlay-scrolling", FALSE, nullptr);
  }
}

}  // namespace kerbelle::gtk
