#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kerbelle::plugins {

// Why `url` may not be handed to the desktop's default handler, or nothing
// when it may: only http and https URLs with a host, and mailto addresses.
// Anything else (file paths, other schemes) could start programs or open
// local files on a page's say-so.
std::optional<std::string> url_refusal(std::string_view url);

}  // namespace kerbelle::plugins
