/*
 * Answers the page's two custom schemes and builds the app's URLs. register_schemes binds
 * "kerbelle" to serve_app, which hands the request path to the shell's asset server along with the
 * page's CSP. It binds "asset" to serve_asset, which decodes, checks and scopes an absolute file
 * path and then streams the file. Whole-body replies go through finish_request. Every asset reply
 * allows the origin the request states, or the app origin when it states none. The GtkBackend
 * given at registration is the callbacks' data with no destroy notify, so it has to outlive the
 * web context.
 */
#include "schemes.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstring>
#include <string>

#include "gobject_ptr.hpp"
#include "gtk_backend_impl.hpp"
#include "kerbelle/shell/checked_path.hpp"
#include "kerbelle/shell/protocol.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::gtk {

namespace {

// The body moves to the heap and the GBytes owns it, deleting it from the free function, so the
// stream reads the bytes without a copy; the local GBytesPtr drops only its own reference, since
// the memory stream takes one of its own.
GInputStream* stream_of(std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned));
  return g_memory_input_stream_new_from_bytes(bytes.get());
}

void serve_app(WebKitURISchemeRequest* request, gpointer self) {
  auto& backend = *static_cast<GtkBackend*>(self);
  const shell::AppContext& context = backend.shell().context();
  // With no packed front end, every app request gets a plain-text 404 with no CORS header.
  if (!context.assets) {
    finish_request(request, 404, {{"Content-Type", "text/plain"}}, "This build holds no front end");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is served as the empty path.
  shell::HttpResponse r = shell::serve_app_request(*context.assets, backend.page_csp(), path ? path : "",
                                                   request_origin(request));
  finish_request(request, r.status, r.headers, std::move(r.body));
}

void reply_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  finish_request(request, status,
                 {{"Content-Type", "text/plain; charset=utf-8"},
                  {"Access-Control-Allow-Origin", request_origin(request)}},
                 text);
}

// asset://localhost/<percent-encoded absolute path>: the page writes
// "asset://localhost/" + encodeURIComponent(path).
void serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto& backend = *static_cast<GtkBackend*>(self);
  const char* requested = webkit_uri_scheme_request_get_path(request);
  std::string_view raw = requested ? requested : "";
  if (raw.starts_with('/')) raw.remove_prefix(1);
  // Decoded as bytes, so that a "%00" reaches the path check instead of
  // ending the text early.
  GError* decode_error = nullptr;
  // A malformed escape such as "%G1" yields null bytes and the 400 below; decode_failure frees the
  // error either way.
  GBytesPtr bytes(g_uri_unescape_bytes(raw.data(), static_cast<gssize>(raw.size()), nullptr, &decode_error));
  GErrorPtr decode_failure(decode_error);
  if (!bytes) {
    reply_text(request, 400, "Asset path is not correctly percent-encoded");
    return;
  }
  gsize length = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &length));
  // A null data pointer gives an empty text, which the absolute-path check then refuses.
  const std::string text(data == nullptr ? "" : data, length);
  bytes.reset();
  if (!shell::is_valid_utf8(text)) {
    reply_text(request, 400, "Asset path is not valid UTF-8: " + shell::echoed(text));
    return;
  }
  // The page must have encoded the leading slash itself, so the decoded text, not the URL path,
  // has to start with '/'.
  if (!text.starts_with('/')) {
    reply_text(request, 400, "Asset path is not absolute: " + shell::echoed(text));
    return;
  }
  std::string path;
  try {
    // The fs plugin's resolution: the scope sees ".." folded, and the file
    // opened is the path the scope saw.
    path = shell::checked_path("asset", "path", text).string();
  } catch (const shell::PageError& e) {
    reply_text(request, 400, "Asset path refused: " + e.text());
    return;
  }
  // The scope sees the same folded path that is opened below, so a ".." cannot pass the check and
  // then reach a different file.
  if (!shell::PathScope(backend.shell().context().asset_scope, {}).allows(path)) {
    reply_text(request, 403, "Asset path is outside the asset scope: " + shell::echoed(path));
    return;
  }
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GError* raw_error = nullptr;
  // raw_error is reused for the size query below; each result goes into error, so the last failure
  // is the one reported.
  GObjectPtr<GFileInputStream> stream(g_file_read(file.get(), nullptr, &raw_error));
  GErrorPtr error(raw_error);
  GObjectPtr<GFileInfo> info;
  if (stream) {
    info.reset(
        g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, &raw_error));
    error.reset(raw_error);
  }
  if (!stream || !info) {
    // Only a missing file gives 404; any other open or query failure gives 500.
    const bool missing = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    reply_text(request, missing ? 404 : 500,
               "Asset `" + path + "` cannot be read: " + error_text(error.get()));
    return;
  }
  // The type by name, refined by the first bytes when the name says little.
  char head[4096];
  // A failed read (-1) is guessed from as zero bytes; the seek back to 0 lets the response stream
  // the file from its start, including the sniffed head.
  const gssize n = g_input_stream_read(G_INPUT_STREAM(stream.get()), head, sizeof head, nullptr, nullptr);
  g_seekable_seek(G_SEEKABLE(stream.get()), 0, G_SEEK_SET, nullptr, nullptr);
  GCharPtr type(
      g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head), n > 0 ? n : 0, nullptr));
  GCharPtr mime(g_content_type_get_mime_type(type.get()));
  // The length from the file's info is the response's declared length.
  const goffset size = g_file_info_get_size(info.get());

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(G_INPUT_STREAM(stream.get()), size));
  // When no MIME type is known for the guessed type, the reply falls back to a generic binary
  // type.
  const char* content_type = mime ? mime.get() : "application/octet-stream";
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  // The headers go to the response, which takes ownership of them.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", request_origin(request).c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, int status, const Headers& headers, std::string body) {
  const gint64 size = static_cast<gint64>(body.size());
  GObjectPtr<GInputStream> stream(stream_of(std::move(body)));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  // A null reason phrase lets the default text for the status be used.
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    // The name is matched without regard to case, and the header is still appended to the HTTP
    // headers as well.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string app_url(std::string_view page) {
  if (page.find("://") != std::string_view::npos) return std::string(page);
  while (page.starts_with("./")) page.remove_prefix(2);
  while (page.starts_with("/")) page.remove_prefix(1);
  if (page == "index.html") page = {};
  return std::string(kAppOrigin) + "/" + std::string(page);
}

bool is_local_page(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  return u.starts_with(kAppOrigin) && (u.size() == kAppOrigin.size() || u[kAppOrigin.size()] == '/');
}

std::string request_origin(WebKitURISchemeRequest* request) {
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    // The Origin header is copied into the returned string, so the result outlives the request's
    // headers.
    if (const char* origin = soup_message_headers_get_one(h, "Origin")) return origin;
  }
  return std::string(kAppOrigin);
}

void register_scheme(WebKitWebContext* context, const char* scheme, WebKitURISchemeRequestCallback callback,
                     gpointer data) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The scheme is marked secure and CORS-enabled before any request can be routed to it.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  // A null destroy notify means the context never frees `data`.
  webkit_web_context_register_uri_scheme(context, scheme, callback, data, nullptr);
}

void register_schemes(GtkBackend& backend, WebKitWebContext* context) {
  register_scheme(context, "kerbelle", serve_app, &backend);
  register_scheme(context, "asset", serve_asset, &backend);
}

}  // namespace kerbelle::gtk
