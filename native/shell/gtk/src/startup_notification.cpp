#include "startup_notification.hpp"

#include <cstdlib>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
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

bool on_x11(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return GDK_IS_X11_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

// A bare time ("_TIME…") is GTK's way of passing a click's time, no
// launcher's sequence.
bool a_sequence(const std::string& id) { return !id.empty() && !id.starts_with("_TIME"); }

// The window carries the id for the window manager (_NET_STARTUP_ID). Not
// through GDK, which would complete the sequence once more as it sets it.
void mark_on_x11(GtkWidget* widget, const std::string& id) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !a_sequence(id)) return;
  GdkDisplay* display = gdk_window_get_display(gdk);
  XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk),
                  gdk_x11_get_xatom_by_name_for_display(display, "_NET_STARTUP_ID"),
                  gdk_x11_get_xatom_by_name_for_display(display, "UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(id.data()), static_cast<int>(id.size()));
#else
  (void)widget;
  (void)id;
#endif
}

// The launcher hears "remove" for `id`.
void complete_on_x11(GtkWidget* widget, const std::string& id) {
  if (!a_sequence(id)) return;
  gdk_display_notify_startup_complete(gtk_widget_get_display(widget), id.c_str());
  shell::log_info(kLogTarget, "start-up sequence " + id + " completed");
}

void mark_once_realized(GtkWidget* widget, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(mark_once_realized), nullptr);
  mark_on_x11(widget, own_startup_id());
}

void complete_once_mapped(GtkWidget* widget, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(complete_once_mapped), nullptr);
  complete_on_x11(widget, own_startup_id());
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
        gtk_window_present(window);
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

void take_over_completion(GdkDisplay* display) {
  if (on_x11(display)) gtk_window_set_auto_startup_notification(FALSE);
}

void present_for_start(GtkWindow* window, const std::string& startup_id) {
  // Under Wayland the activation that presenting asks for completes the
  // sequence. Under X11 GTK sets the window's user time from the id, which
  // the presentation then carries, and the sequence is completed here.
  if (on_wayland(window)) {
    hand_token_to_display(window, startup_id);
    gtk_window_present(window);
    return;
  }
  const bool x11 = on_x11(gtk_widget_get_display(GTK_WIDGET(window)));
  if (!startup_id.empty()) gtk_window_set_startup_id(window, startup_id.c_str());
  if (x11) mark_on_x11(GTK_WIDGET(window), startup_id);
  gtk_window_present(window);
  if (x11) complete_on_x11(GTK_WIDGET(window), startup_id);
}

void complete_own_start(GtkWindow* window) {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string& id = own_startup_id();
  if (id.empty()) return;
  // Set before the window is shown: its first map carries the id's time.
  gtk_window_set_startup_id(window, id.c_str());
  if (on_wayland(window)) {
    hand_token_to_display(window, id);
    g_signal_connect_after(window, "draw", G_CALLBACK(complete_once_painted), nullptr);
  } else if (on_x11(gtk_widget_get_display(GTK_WIDGET(window)))) {
    g_signal_connect_after(window, "realize", G_CALLBACK(mark_once_realized), nullptr);
    g_signal_connect_after(window, "map", G_CALLBACK(complete_once_mapped), nullptr);
  }
}

}  // namespace kerbelle::gtk
