#pragma once
// The custom URI schemes of the page: "kerbelle" (the app's pages) and "asset"
// (local files). Calls into the shell are script messages (ipc_messages.hpp).
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerbelle::gtk {

class GtkBackend;

inline constexpr std::string_view kAppOrigin = "kerbelle://localhost";

using Headers = std::vector<std::pair<std::string, std::string>>;

void register_schemes(GtkBackend& backend, WebKitWebContext* context);

// Registers one scheme, secure and CORS-enabled, answered by `callback` with `data`.
void register_scheme(WebKitWebContext* context, const char* scheme, WebKitURISchemeRequestCallback callback,
                     gpointer data);

// Ends a request with a whole response; a "Content-Type" among the headers
// becomes the response's content type.
void finish_request(WebKitURISchemeRequest* request, int status, const Headers& headers, std::string body);

// The URL that a window's app-relative page is loaded from. The entry page
// is loaded at the root so that the front end's router starts at "/".
std::string app_url(std::string_view page);

// A page served by the app protocol, as opposed to anything else a view
// may have navigated to.
bool is_local_page(const char* uri);

// The origin to allow in a reply: the page's own, as the request states it.
std::string request_origin(WebKitURISchemeRequest* request);

}  // namespace kerbelle::gtk
