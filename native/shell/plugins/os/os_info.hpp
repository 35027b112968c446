#pragma once
// What the os plugin reports about this machine.
#include <optional>
#include <string>
#include <string_view>

namespace kerbelle::plugins {

// "fr_FR.UTF-8" -> "fr-FR"; nothing for "C", "POSIX" or an empty value.
std::optional<std::string> locale_tag(std::string_view posix_locale);
// VERSION_ID of an os-release text, unquoted.
std::optional<std::string> os_release_version(std::string_view os_release);

}  // namespace kerbelle::plugins
