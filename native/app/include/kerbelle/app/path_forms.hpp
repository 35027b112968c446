#pragma once
// How the picture copy reads a path's extension and prints a path.
#include <optional>
#include <string>
#include <string_view>

namespace kerbelle::app {

// The text after the last dot of the last component (after the last '/' or
// '\'). None for a component without a dot, one whose only dot leads (".jpg")
// or "..". A component ending with a dot has the empty extension.
std::optional<std::string_view> path_extension(std::string_view path);

// `text` between double quotes, with '\' and '"' escaped and control or
// invisible characters as escape sequences ("\n", "\u{7f}").
std::string quoted_form(std::string_view text);

}  // namespace kerbelle::app
