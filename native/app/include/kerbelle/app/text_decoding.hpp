#pragma once
// Turning an HTTP body into text the way browsers do: the charset of the
// Content-Type, resolved through the WHATWG label table, with a byte order
// mark taking precedence.
#include <optional>
#include <string>
#include <string_view>

namespace kerbelle::app {

// Canonical WHATWG encoding name ("UTF-8", "windows-1252", "replacement"...)
// for a label, case-insensitive and with surrounding whitespace ignored;
// nullopt when the label names no encoding.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The charset label of a Content-Type value, or "utf-8" when the value holds
// bytes other than visible ASCII and tabs, is not a media type or has no
// charset parameter.
std::string charset_label(std::optional<std::string_view> content_type);

// Decodes `body` as UTF-8 after the byte order mark rules, each malformed
// sequence becoming U+FFFD; never fails.
std::string decode_body(std::string_view body, std::optional<std::string_view> content_type);

}  // namespace kerbelle::app
