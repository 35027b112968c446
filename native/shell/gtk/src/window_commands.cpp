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
#include "kerbelle/shell/test_settings.hpp"

namespace kerbelle::gtk {

namespace {

using shell::Json;

// The window a command is about: `label` when given, else the caller's.
NativeWindow& target(GtkBackend& backend, const shell::IpcRequest& req) {
  const std::string label = shell::opt_arg<std::string>(req, "label").value_or(req.window);
  NativeWindow* w = backend.window_by_label(label);
  if (!w) throw shell::window_not_found_error(label);
  return *w;
}

int scale_of(const NativeWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

Json size_json(int width, int height, int scale) {
  return {{"width", width * scale}, {"height", height * scale}};
}
Json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

GdkWindowState state_of(const NativeWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// The frame (decorations included) in logical pixels; the client area when
// the window is not on screen.
GdkRectangle frame_of(const NativeWindow& w) {
  GdkRectangle r{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) {
    gdk_window_get_frame_extents(gdk, &r);
  } else {
    gtk_window_get_size(w.window, &r.width, &r.height);
  }
  return r;
}

Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{}, work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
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

GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  return m ? m : gdk_display_get_monitor(display, 0);
}

std::string theme_name() {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  const GCharPtr theme(name);
  const bool dark = prefer_dark || (theme && g_str_has_suffix(theme.get(), "-dark"));
  return dark ? "dark" : "light";
}

// Test-only: a PDF file to print into instead of showing the dialog.
constexpr const char* kTestPrintPdf = "KERBELLE_TEST_PRINT_PDF";

// Portrait A4 with 12 mm margins: the booklet is laid out for it, whatever
// the printer's own default.
GObjectPtr<GtkPageSetup> a4_page_setup() {
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  const Owned<GtkPaperSize, gtk_paper_size_free> a4(gtk_paper_size_new(GTK_PAPER_NAME_A4));
  gtk_page_setup_set_paper_size(setup.get(), a4.get());
  gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
  for (auto set_margin : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                          gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin}) {
    set_margin(setup.get(), 12.0, GTK_UNIT_MM);
  }
  return setup;
}

void log_print_failure(WebKitPrintOperation*, GError* error, gpointer) {
  shell::log_error("kerbelle::gtk", std::string("printing failed: ") + (error ? error->message : "unknown"));
}

// WebKitGTK's print operation on the window's page, backgrounds included so
// that coloured bands print; the GTK dialog, or straight into a PDF file
// when the test-only setting names one.
void print_page(NativeWindow& w) {
  webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(w.view), TRUE);
  GObjectPtr<WebKitPrintOperation> op(webkit_print_operation_new(w.view));
  GObjectPtr<GtkPageSetup> setup = a4_page_setup();
  webkit_print_operation_set_page_setup(op.get(), setup.get());
  g_signal_connect(op.get(), "failed", G_CALLBACK(log_print_failure), nullptr);
  const char* pdf = shell::test_setting(kTestPrintPdf);
  if (!pdf || !*pdf) {
    webkit_print_operation_run_dialog(op.get(), w.window);
    return;
  }
  GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  GCharPtr uri(g_filename_to_uri(pdf, nullptr, nullptr));
  if (uri) gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  webkit_print_operation_set_print_settings(op.get(), settings.get());
  // Printing goes on after this returns: the operation holds itself until it has finished.
  g_signal_connect(op.get(), "finished",
                   G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }), nullptr);
  WebKitPrintOperation* running = op.release();
  webkit_print_operation_print(running);
}

using Query = std::function<Json(GtkBackend&, const shell::IpcRequest&, NativeWindow&)>;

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
         const auto x = static_cast<int>(shell::arg<double>(req, "x") / scale);
         const auto y = static_cast<int>(shell::arg<double>(req, "y") / scale);
         return monitor_json(gdk_display_get_monitor_at_point(display_of(w), x, y));
       }},
      {"cursor_position",
       [](auto&, auto&, NativeWindow& w) {
         GdkSeat* seat = gdk_display_get_default_seat(display_of(w));
         int x = 0, y = 0;
         if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
           gdk_device_get_position(pointer, nullptr, &x, &y);
         }
         return position_json(x, y, scale_of(w));
       }},
      {"get_all_windows",
       [](GtkBackend& backend, auto&, NativeWindow&) {
         Json labels = Json::array();
         for (NativeWindow* each : backend.windows()) labels.push_back(each->label());
         return labels;
       }},
      {"internal_toggle_maximize",
       [](auto&, auto&, NativeWindow& w) {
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
           views.push_back({{"label", each->label()}, {"windowLabel", each->label()}});
         }
         return views;
       }},
      {"webview_size",
       [](auto&, auto&, NativeWindow& w) {
         GtkAllocation a{};
         gtk_widget_get_allocation(GTK_WIDGET(w.view), &a);
         return size_json(a.width, a.height, scale_of(w));
       }},
      {"webview_position",
       [](auto&, auto&, NativeWindow& w) {
         int x = 0, y = 0;
         gtk_widget_translate_coordinates(GTK_WIDGET(w.view), GTK_WIDGET(w.window), 0, 0, &x, &y);
         return position_json(x, y, scale_of(w));
       }},
      {"print",
       [](GtkBackend& backend, auto&, NativeWindow& w) {
         // The dialog runs its own loop: started after this call is answered.
         post_to_main([alive = backend.liveness(), label = w.label()] {
           if (!alive->backend) return;
           if (NativeWindow* now = alive->backend->window_by_label(label)) print_page(*now);
         });
         return Json(nullptr);
       }},
  };
  return table;
}

}  // namespace

bool run_window_command(GtkBackend& backend, shell::IpcRequest& req, std::string_view plugin,
                        std::string_view cmd) {
  const auto& table = plugin == "webview" ? webview_queries() : window_queries();
  const auto it = table.find(cmd);
  if (it == table.end()) return false;
  NativeWindow& w = target(backend, req);
  req.reply.resolve(it->second(backend, req, w));
  return true;
}

}  // namespace kerbelle::gtk
