#pragma once
#include <string>
#include <string_view>

namespace kerbelle::plugins {

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// Each ill-formed byte sequence becomes U+FFFD (for file names shown to the page).
std::string lossy_utf8(std::string_view text);

}  // namespace kerbelle::plugins
