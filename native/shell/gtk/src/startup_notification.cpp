#include "startup_notification.hpp"

#include <cstdlib>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "kerbelle/gtk/gtk_backend.hpp"
#include "kerbelle/shell/log.hpp"

namespace kerbelle::gtk {

namespace {

constexpr std::string_view kLogTarget = "kerbelle::gtk";

std::string& own_startup_id() {
  static std::string id;
  return id;
}

bool on_wayland(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
#else
  (void)window;
  return false;
#endif
}

// Under Wayland the token is spent by the next focus request of the display,
// which asks the compositor to activate the window with it.
void hand_token_to_display(GtkWindow* window, const std::string& token) {
#ifdef GDK_WINDOWING_WAYLAND
  if (!token.empty() && on_wayland(window)) {
    gdk_wayland_display_set_startup_notification_id(gtk_widget_get_display(GTK_WIDGET(window)),
                                                    token.c_str());
  }
#else
  (void)window;
  (void)token;
#endif
}

// Under Wayland a surface the compositor has not yet seen painted has no
// window to activate: the token would be spent for nothing.
gboolean complete_once_painted(GtkWidget* widget, cairo_t*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(complete_once_painted), nullptr);
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* window = GTK_WINDOW(data);
        if (!gtk_widget_get_visible(GTK_WIDGET(window))) return G_SOURCE_REMOVE;
        if (on_wayland(window)) gtk_window_present(window);
        shell::log_info(kLogTarget, "start-up sequence " + own_startup_id() + " completed");
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget), g_object_unref);
  return FALSE;
}

}  // namespace

std::string take_startup_id() {
  std::string id;
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const char* value = std::getenv(name); value && *value && id.empty()) id = value;
    ::unsetenv(name);
  }
  own_startup_id() = id;
  return id;
}

void present_for_start(GtkWindow* window, const std::string& startup_id) {
  // Under Wayland the activation that presenting asks for completes the
  // sequence; under X11 GTK sets the window's _NET_STARTUP_ID and user time
  // and tells the launcher that the sequence is complete.
  if (on_wayland(window)) {
    hand_token_to_display(window, startup_id);
  } else if (!startup_id.empty()) {
    gtk_window_set_startup_id(window, startup_id.c_str());
  }
  gtk_window_present(window);
}

void complete_own_start(GtkWindow* window) {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string& id = own_startup_id();
  if (id.empty()) return;
  // Set before the window is shown: under X11, GTK completes the sequence
  // when it maps the window.
  gtk_window_set_startup_id(window, id.c_str());
  hand_token_to_display(window, id);
  g_signal_connect_after(window, "draw", G_CALLBACK(complete_once_painted), nullptr);
}

}  // namespace kerbelle::gtk
