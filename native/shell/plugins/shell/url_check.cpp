/*
 * Decides by scheme. Any byte at or below space, or DEL, refuses first. Then the text before the
 * first colon, lowercased, picks http or https (which need "//" and a host) or mailto (which needs
 * text after the colon). Every refusal quotes the URL through shell::echoed.
 */
#include "url_check.hpp"

#include <algorithm>

#include "kerbelle/shell/ascii.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::plugins {
std::optional<std::string> url_refusal(std::string_view url) {
  const std::string quoted = "\"" + shell::echoed(url) + "\"";
  const bool unsafe_char =
      std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
  if (unsafe_char) return quoted + " is not a URL: it holds blanks or control characters";
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return quoted + " is not a URL";
  const std::string scheme = shell::ascii_lower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (!rest.starts_with("//")) return quoted + " is not a URL: " + scheme + " needs \"//\" and a host";
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    const std::string_view host = authority.substr(authority.rfind('@') + 1);
    if (host.empty() || host.front() == ':') return quoted + " is not a URL: it has no host";
    return std::nullopt;
  }
  if (scheme == "mailto") {
    if (rest.empty()) return quoted + " has no address";
    return std::nullopt;
  }
  return "only http, https and mailto URLs may be opened, not " + quoted;
}

}  // namespace kerbelle::plugins
