#pragma once
// The app protocol: request path -> embedded asset with content type and,
// for HTML pages, the content-security policy.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kerbelle/shell/assets.hpp"

namespace kerbelle::shell {

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Steps 1-3 of asset finding: drop one trailing "/", percent-decode (invalid
// UTF-8 becomes U+FFFD), empty -> "index.html", else drop one leading "/".
std::string normalise_request_path(std::string_view url_path);
// "/" followed by the path's components joined by "/".
std::string asset_key(std::string_view p);
std::string content_type_for(std::string_view requested_path, std::string_view bytes);
// Adds "script-src 'self' <hashes…>" (and style hashes) to the policy.
std::string page_policy(std::string_view csp, const std::vector<std::string>& script_hashes);

// `origin` is the requesting page's origin, echoed in Access-Control-Allow-Origin.
HttpResponse serve_app_request(const AssetTable& table, std::string_view csp, std::string_view url_path,
                               std::string_view origin);

}  // namespace kerbelle::shell
