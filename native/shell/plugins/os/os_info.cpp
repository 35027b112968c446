/*
 * Pure text parsing that the os plugin uses for its locale and version answers. It makes no system
 * calls: callers pass in the environment value or the os-release text.
 */
#include "os_info.hpp"

namespace kerbelle::plugins {

std::optional<std::string> locale_tag(std::string_view posix_locale) {
  // Cuts at the codeset or modifier: "de_CH@euro" becomes "de_CH" and then "de-CH". With no '.' or
  // '@' found, the whole text is used.
  const std::size_t end = posix_locale.find_first_of(".@");
  std::string tag(posix_locale.substr(0, end));
  if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

// Scans line by line. The first VERSION_ID with a non-empty value wins, and quotes are stripped
// only when both ends hold the same quote character.
std::optional<std::string> os_release_version(std::string_view os_release) {
  constexpr std::string_view key = "VERSION_ID=";
  std::size_t start = 0;
  while (start < os_release.size()) {
    std::size_t end = os_release.find('\n', start);
    if (end == std::string_view::npos) end = os_release.size();
    std::string_view line = os_release.substr(start, end - start);
    if (line.starts_with(key)) {
      line.remove_prefix(key.size());
      if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front()) {
        line = line.substr(1, line.size() - 2);
      }
      // An empty value does not stop the scan, so a later VERSION_ID line can still match.
      if (!line.empty()) return std::string(line);
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace kerbelle::plugins
