#include "kerbelle/app/path_forms.hpp"

#include <cstdint>
#include <cstdio>

namespace kerbelle::app {
namespace {

// Code points printed as escapes: controls, and characters that show nothing
// or reorder text (format characters, separators, private use).
bool is_invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0xad || c == 0x61c || c == 0x180e ||
         (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) ||
         c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb) || (c >= 0xe000 && c <= 0xf8ff) ||
         (c >= 0xe0000 && c <= 0xe007f) || c >= 0xf0000;
}

// The code point starting at text[i] and its length; length 0 for a byte
// that starts no well-formed sequence.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1};
  // The lead byte gives the length, and a continuation byte (0x80–0xBF) gives 0; "é" is C3 A9, so
  // length 2.
  const std::size_t len = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
  if (len == 0 || i + len > text.size()) return {0, 0};
  // The mask keeps the lead byte's payload bits: 0x1f for 2 bytes, 0x0f for 3, 0x07 for 4; for C3
  // A9, c = 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t c = b & (0x7f >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(text[i + k]);
    if ((cb & 0xc0) != 0x80) return {0, 0};
    c = (c << 6) | (cb & 0x3f);
  }
  return {c, len};
}

void append_format(std::string& out, const char* format, unsigned v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, format, v);
  out += buf;
}

}  // namespace

std::optional<std::string_view> path_extension(std::string_view path) {
  const std::size_t sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot, as in ".bashrc" or ".", and ".." give nothing; "a.tar.gz" gives "gz" and "a."
  // gives an empty extension.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

std::string quoted_form(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = decode_at(text, i);
    if (len == 0) {
      append_format(out, "\\x%02x", static_cast<unsigned char>(text[i]));
      // Only the bad byte is escaped, and decoding tries again at the next one.
      ++i;
      continue;
    }
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (is_invisible(c)) {
          append_format(out, "\\u{%x}", static_cast<unsigned>(c));
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  return out + "\"";
}

}  // namespace kerbelle::app
