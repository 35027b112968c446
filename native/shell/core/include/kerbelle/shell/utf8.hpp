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

// The length in UTF-16 code units of well-formed UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

// Page-sent text quoted back in an error: lossy_utf8 of it, cut at a
// character boundary to at most `max_bytes` and then marked as cut.
inline constexpr std::size_t echo_max_bytes = 300;
std::string echoed(std::string_view text, std::size_t max_bytes = echo_max_bytes);

}  // namespace kerbelle::shell
