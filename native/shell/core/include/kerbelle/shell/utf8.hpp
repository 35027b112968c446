#pragma once
// Texts that reach a page as JSON strings must be well-formed UTF-8, while
// file names and page-sent names may hold any bytes.
#include <string>
#include <string_view>

namespace kerbelle::shell {

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool is_valid_utf8(std::string_view text);
// Each ill-formed byte becomes U+FFFD.
std::string lossy_utf8(std::string_view text);

}  // namespace kerbelle::shell
