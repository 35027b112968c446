// The reference of the start-up benchmark: a bare WebKitGTK window of the program's size, maximized, loading
// one small static page (a header bar in the layout's colour) through a custom scheme, painting the way the
// program's windows paint on this display (the backend's own decision).
//   kerbelle_bare_window [--styled <built front end>]
// With --styled it loads the program's built entry page without its script instead, its #app holding a
// header bar of the same classes: the style sheet, the fonts and their preloads alone, served from the
// folder.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "kerbelle/gtk/painting.hpp"

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title>"
    "<style>body{margin:0;font-family:sans-serif}header{height:50px;background:#1976d2;color:#fff;"
    "line-height:50px;padding-left:16px}</style></head>"
    "<body><header>Kerbelle</header><main><p>Page statique</p></main></body></html>";

constexpr const char* kStyledApp =
    "<div id=\"app\"><div class=\"q-layout q-layout--standard\"><header class=\"q-header "
    "q-layout__section--marginal fixed-top q-header--bordered bg-primary text-white\"><div class=\"q-toolbar "
    "row no-wrap items-center\"><button class=\"q-btn q-btn-item non-selectable no-outline q-btn--flat "
    "q-btn--round q-btn--rectangle q-btn--actionable q-btn--dense\" type=\"button\"><span "
    "class=\"q-btn__content\"><i class=\"q-icon notranslate material-icons\">menu</i></span></button><div "
    "class=\"q-toolbar__title ellipsis\">Kerbelle</div></div></header><div class=\"q-page-container\" "
    "style=\"padding-top: 50px\"></div></div></div>";

std::string styled_root;  // the built front end, for --styled
std::string styled_page;

void finish(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()),
                                                             static_cast<gssize>(body.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), type);
  g_object_unref(stream);
}

const char* content_type(const std::string& path) {
  for (const auto& [suffix, type] : {std::pair{".css", "text/css"},
                                     {".woff2", "font/woff2"},
                                     {".svg", "image/svg+xml"},
                                     {".html", "text/html"}}) {
    if (path.ends_with(suffix)) return type;
  }
  return "application/octet-stream";
}

void serve_styled(WebKitURISchemeRequest* request) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/index.html") return finish(request, styled_page, "text/html");
  gchar* data = nullptr;
  gsize size = 0;
  if (path.find("..") != std::string::npos ||
      !g_file_get_contents((styled_root + path).c_str(), &data, &size, nullptr)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), content_type(path));
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  if (!styled_root.empty()) return serve_styled(request);
  GInputStream* stream =
      g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

// The program's entry page without its scripts, the header bar in its #app: the page's own when it holds
// one, this one's in an empty #app (an earlier build's page).
bool load_styled(const char* root) {
  styled_root = root;
  gchar* data = nullptr;
  if (!g_file_get_contents((styled_root + "/index.html").c_str(), &data, nullptr, nullptr)) return false;
  std::string page(data);
  g_free(data);
  page = std::regex_replace(page, std::regex("<script[^>]*>[^<]*</script>"), "");
  if (page.find("<div id=\"app\">") == std::string::npos) return false;
  const std::string empty_app = "<div id=\"app\"></div>";
  if (const auto at = page.find(empty_app); at != std::string::npos)
    page.replace(at, empty_app.size(), kStyledApp);
  styled_page = page;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc == 3 && std::strcmp(argv[1], "--styled") == 0) {
    if (!load_styled(argv[2])) {
      std::fprintf(stderr, "bare window: no entry page with <div id=\"app\"> in %s\n", argv[2]);
      return 2;
    }
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--styled <built front end>]\n", argv[0]);
    return 2;
  }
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
