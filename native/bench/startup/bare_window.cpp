// The reference of the start-up benchmark: a bare WebKitGTK window of the program's size, maximized, loading
// one small static page (a header bar in the layout's colour) through a custom scheme, painting the way the
// program's windows paint on this display (the backend's own decision).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "kerbelle/gtk/painting.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title>"
    "<style>body{margin:0;font-family:sans-serif}header{height:50px;background:#1976d2;color:#fff;"
    "line-height:50px;padding-left:16px}</style></head>"
    "<body><header>Kerbelle</header><main><p>Page statique</p></main></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream =
      g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "bare");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 1000);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  const kerbelle::gtk::Painting painting = kerbelle::gtk::painting_for_display();
  std::fprintf(stderr, "bare window: OpenGL renderer %s, %s\n", painting.renderer.value_or("none").c_str(),
               painting.on_cpu ? "painting on the CPU" : "GPU compositing");
  kerbelle::gtk::apply_painting(painting, webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
