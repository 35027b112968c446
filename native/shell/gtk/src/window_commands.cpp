// "plugin:window|…" and "plugin:webview|…": the queries of a window or web
// view (sizes and positions in physical pixels), and the few actions offered.
#include <gtk/gtk.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "commands.hpp"
#include "gobject_ptr.hpp"
#include "gtk_backend_impl.hpp"
#include "kerbelle/shell/args.hpp"
#include "kerbelle/shell/log.hpp"
#include "print_page.hpp"

namespace kerbelle::gtk {

namespace {

using shell::Json;

// The window a command is about: `label` when given, else the caller's.
NativeWindow& target(GtkBackend& backend, const shell::IpcRequest& req) {
  // A request without a "label" argument is about the window whose page sent it. A label that
  // names no window throws, and the page sees "Window `nope` not found".
  const std::string label = shell::opt_arg<std::string>(req, "label").value_or(req.window);
  NativeWindow* w = backend.window_by_label(label);
  if (!w) throw shell::window_not_found_error(label);
  return *w;
}

// This is GTK's integer factor from logical to physical pixels. Every size and position reply
// below is multiplied by it.
int scale_of(const NativeWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

// Logical pixels become physical ones: an 800×600 client area at scale 2 answers 1600×1200.
Json size_json(int width, int height, int scale) {
  return {{"width", width * scale}, {"height", height * scale}};
}
Json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

// A window that has no GdkWindow yet gets an empty state, so is_minimized, is_fullscreen and
// is_always_on_top answer false for it.
GdkWindowState state_of(const NativeWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// The frame (decorations included) in logical pixels; the client area when
// the window is not on screen.
GdkRectangle frame_of(const NativeWindow& w) {
  // The rectangle starts zeroed, so off screen only the size is filled in and outer_position
  // answers (0, 0).
  GdkRectangle r{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) {
    gdk_window_get_frame_extents(gdk, &r);
  } else {
    gtk_window_get_size(w.window, &r.width, &r.height);
  }
  return r;
}

// No monitor answers JSON null rather than failing. Each monitor is scaled by its own factor, not
// the window's: a 1920×1080 logical geometry at scale 2 answers 3840×2160.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // The model may be NULL, and the name is then null.
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"size", size_json(geometry.width, geometry.height, scale)},
          {"position", position_json(geometry.x, geometry.y, scale)},
          {"scaleFactor", scale},
          {"workArea",
           {{"size", size_json(work.width, work.height, scale)},
            {"position", position_json(work.x, work.y, scale)}}}};
}

GdkDisplay* display_of(const NativeWindow& w) { return gtk_widget_get_display(GTK_WIDGET(w.window)); }

// When no primary monitor is set, the first monitor is used. On a display with none this is null
// too, and monitor_json then answers null.
GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  return m ? m : gdk_display_get_monitor(display, 0);
}

// The theme is dark when the application asks for dark or the theme's name ends in "-dark", such
// as "Adwaita-dark"; anything else counts as light.
std::string theme_name() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  const GCharPtr theme(name);
  // The theme name can come back NULL, so it is checked before the suffix test.
  const bool dark = prefer_dark || (theme && g_str_has_suffix(theme.get(), "-dark"));
  return dark ? "dark" : "light";
}

using Query = std::function<Json(GtkBackend&, const shell::IpcRequest&, NativeWindow&)>;

// The table is built once, on first use. The std::less<> comparator lets find take the
// std::string_view command without building a std::string.
const std::map<std::string, Query, std::less<>>& window_queries() {
  static const std::map<std::string, Query, std::less<>> table = {
      {"title",
       [](auto&, auto&, NativeWindow& w) {
         const char* title = gtk_window_get_title(w.window);
         return Json(title ? title : "");
       }},
      {"is_maximized",
       [](auto&, auto&, NativeWindow& w) { return Json(bool(gtk_window_is_maximized(w.window))); }},
      {"is_minimized",
       [](auto&, auto&, NativeWindow& w) { return Json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
      {"is_fullscreen",
       [](auto&, auto&, NativeWindow& w) { return Json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); }},
      {"is_always_on_top",
       [](auto&, auto&, NativeWindow& w) { return Json((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0); }},
      {"is_focused",
       [](auto&, auto&, NativeWindow& w) { return Json(bool(gtk_window_is_active(w.window))); }},
      {"is_decorated",
       [](auto&, auto&, NativeWindow& w) { return Json(bool(gtk_window_get_decorated(w.window))); }},
      {"is_resizable",
       [](auto&, auto&, NativeWindow& w) { return Json(bool(gtk_window_get_resizable(w.window))); }},
      {"is_closable",
       [](auto&, auto&, NativeWindow& w) { return Json(bool(gtk_window_get_deletable(w.window))); }},
      {"is_maximizable",
       [](auto&, auto&, NativeWindow& w) {
         // Maximizable needs both the configured flag and resizability; internal_toggle_maximize
         // checks the same pair.
         return Json(w.config.maximizable && gtk_window_get_resizable(w.window));
       }},
      {"is_minimizable", [](auto&, auto&, NativeWindow& w) { return Json(w.config.minimizable); }},
      {"is_visible",
       [](auto&, auto&, NativeWindow& w) { return Json(bool(gtk_widget_is_visible(GTK_WIDGET(w.window)))); }},
      {"is_enabled",
       [](auto&, auto&, NativeWindow& w) {
         return Json(bool(gtk_widget_get_sensitive(GTK_WIDGET(w.window))));
       }},
      {"scale_factor", [](auto&, auto&, NativeWindow& w) { return Json(double(scale_of(w))); }},
      {"inner_size",
       [](auto&, auto&, NativeWindow& w) {
         int width = 0, height = 0;
         // This is the client area alone, without decorations, in logical pixels.
         gtk_window_get_size(w.window, &width, &height);
         return size_json(width, height, scale_of(w));
       }},
      {"outer_size",
       [](auto&, auto&, NativeWindow& w) {
         const GdkRectangle r = frame_of(w);
         return size_json(r.width, r.height, scale_of(w));
       }},
      {"inner_position",
       [](auto&, auto&, NativeWindow& w) {
         int x = 0, y = 0;
         // This is the client area's origin on the screen. A window not yet on screen answers (0,
         // 0).
         if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) gdk_window_get_origin(gdk, &x, &y);
         return position_json(x, y, scale_of(w));
       }},
      {"outer_position",
       [](auto&, auto&, NativeWindow& w) {
         const GdkRectangle r = frame_of(w);
         return position_json(r.x, r.y, scale_of(w));
       }},
      {"theme", [](auto&, auto&, NativeWindow&) { return Json(theme_name()); }},
      {"current_monitor",
       [](auto&, auto&, NativeWindow& w) {
         GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
         GdkDisplay* display = display_of(w);
         // A window not on screen has no monitor of its own, so it answers the primary monitor.
         return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk)
                                 : primary_monitor(display));
       }},
      {"primary_monitor",
       [](auto&, auto&, NativeWindow& w) { return monitor_json(primary_monitor(display_of(w))); }},
      {"available_monitors",
       [](auto&, auto&, NativeWindow& w) {
         GdkDisplay* display = display_of(w);
         Json list = Json::array();
         for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
           list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
         }
         return list;
       }},
      {"monitor_from_point",
       [](auto&, const shell::IpcRequest& req, NativeWindow& w) {
         const int scale = scale_of(w);
         // The point comes in physical pixels and is divided by the window's scale, truncating
         // toward zero: x = 3001 at scale 2 looks up 1500. The monitor found may have another
         // scale.
         const auto x = static_cast<int>(shell::arg<double>(req, "x") / scale);
         const auto y = static_cast<int>(shell::arg<double>(req, "y") / scale);
         return monitor_json(gdk_display_get_monitor_at_point(display_of(w), x, y));
       }},
      {"cursor_position",
       [](auto&, auto&, NativeWindow& w) {
         GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
         int x = 0, y = 0;
         // With no seat or no pointer the answer stays (0, 0), scaled.
         if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
           gdk_device_get_position(pointer, nullptr, &x, &y);
         }
         return position_json(x, y, scale_of(w));
       }},
      {"get_all_windows",
       [](GtkBackend& backend, auto&, NativeWindow&) {
         // This lists every window whatever the target, yet run_window_command still resolves the
         // target first, so a bad "label" fails here too.
         Json labels = Json::array();
         for (NativeWindow* each : backend.windows()) labels.push_back(each->label());
         return labels;
       }},
      {"internal_toggle_maximize",
       [](auto&, auto&, NativeWindow& w) {
         // A window that cannot be maximized is left as it is, and the reply is null either way.
         if (w.config.maximizable && gtk_window_get_resizable(w.window)) {
           if (gtk_window_is_maximized(w.window)) {
             gtk_window_unmaximize(w.window);
           } else {
             gtk_window_maximize(w.window);
           }
         }
         return Json(nullptr);
       }},
  };
  return table;
}

const std::map<std::string, Query, std::less<>>& webview_queries() {
  static const std::map<std::string, Query, std::less<>> table = {
      {"get_all_webviews",
       [](GtkBackend& backend, auto&, NativeWindow&) {
         Json views = Json::array();
         for (NativeWindow* each : backend.windows()) {
           // Each window carries one web view, and both answer to the same label.
           views.push_back({{"label", each->label()}, {"windowLabel", each->label()}});
         }
         return views;
       }},
      {"webview_size",
       [](auto&, auto&, NativeWindow& w) {
         GtkAllocation a{};
         // The allocation is in logical pixels, relative to the view's parent.
         gtk_widget_get_allocation(GTK_WIDGET(w.view), &a);
         return size_json(a.width, a.height, scale_of(w));
       }},
      {"webview_position",
       [](auto&, auto&, NativeWindow& w) {
         int x = 0, y = 0;
         // This is the view's top-left corner in the window's own coordinates, so a view that
         // fills the window answers (0, 0).
         gtk_widget_translate_coordinates(GTK_WIDGET(w.view), GTK_WIDGET(w.window), 0, 0, &x, &y);
         return position_json(x, y, scale_of(w));
       }},
  };
  return table;
}

bool run_print_command(GtkBackend& backend, shell::IpcRequest& req) {
  // The target can differ from the caller when "label" names another window.
  NativeWindow& w = target(backend, req);
  // The window whose page asked: the one that tells a failure, while it is there.
  const NativeWindow* caller = backend.window_by_label(req.window);
  // The reply is handed on, so print_page settles the request and not this function. A caller that
  // is gone passes serial 0.
  print_page(w, caller ? caller->serial : 0, req.reply);
  return true;
}

}  // namespace

bool run_window_command(GtkBackend& backend, shell::IpcRequest& req, std::string_view plugin,
                        std::string_view cmd) {
  // Print comes first because it does not answer at once the way the queries in the tables do.
  if (plugin == "webview" && cmd == "print") return run_print_command(backend, req);
  // Any plugin other than "webview" is looked up among the window queries.
  const auto& table = plugin == "webview" ? webview_queries() : window_queries();
  const auto it = table.find(cmd);
  // False leaves a command not offered here to whoever called this function.
  if (it == table.end()) return false;
  // The window is looked up only once the command is known, so an unknown command is never
  // reported as a missing window.
  NativeWindow& w = target(backend, req);
  req.reply.resolve(it->second(backend, req, w));
  return true;
}

}  // namespace kerbelle::gtk
