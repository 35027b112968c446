#pragma once
// ASCII case folding for protocol words (URL schemes, header names, encoding
// labels, renderer names) and the program's own sentences: only A-Z change,
// whatever the process's locale, which GTK sets from the user's environment.
#include <string>
#include <string_view>

namespace kerbelle::shell {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Whether `text` begins with `lower_prefix` (written in lower case), ignoring ASCII case.
constexpr bool starts_with_ascii_ci(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (ascii_lower(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace kerbelle::shell
