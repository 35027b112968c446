#include "gl_renderer.hpp"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "kerbelle/gtk/painting.hpp"
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <array>

#include "kerbelle/shell/ascii.hpp"

namespace kerbelle::gtk {

namespace {

EGLDisplay display_of_gdk() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* gdk = gdk_display_get_default();
  if (gdk && GDK_IS_X11_DISPLAY(gdk)) {
    return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(gdk_x11_display_get_xdisplay(gdk)));
  }
#endif
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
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
  if (!eglChooseConfig(display, config_wanted.data(), &config, 1, &found) || found == 0) return std::nullopt;
  const std::array<EGLint, 3> context_wanted = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_wanted.data());
  if (context == EGL_NO_CONTEXT) return std::nullopt;
  const std::array<EGLint, 5> surface_wanted = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(display, config, surface_wanted.data());
  std::optional<std::string> renderer;
  if (surface != EGL_NO_SURFACE && eglMakeCurrent(display, surface, surface, context)) {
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
