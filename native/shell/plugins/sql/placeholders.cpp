#include "placeholders.hpp"

namespace kerbelle::plugins::sql {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters SQLite allows inside a bare name (and so after "$N" in one).
bool is_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::size_t end_of(std::string_view sql, std::size_t from, std::string_view closing) {
  const auto at = sql.find(closing, from);
  return at == std::string_view::npos ? sql.size() : at + closing.size();
}

// Past the quoted text opening at `i`; a doubled quote stays inside.
std::size_t end_of_quoted(std::string_view sql, std::size_t i) {
  const char quote = sql[i];
  for (std::size_t j = i + 1; j < sql.size(); ++j) {
    if (sql[j] != quote) continue;
    if (j + 1 < sql.size() && sql[j + 1] == quote) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return sql.size();
}

}  // namespace

std::string with_numbered_placeholders(std::string_view sql, std::uint64_t max_number) {
  std::string out(sql);
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if (c == '\'' || c == '"' || c == '`') {
      i = end_of_quoted(sql, i);
    } else if (c == '[') {
      i = end_of(sql, i + 1, "]");
    } else if (c == '-' && next == '-') {
      i = end_of(sql, i + 2, "\n");
    } else if (c == '/' && next == '*') {
      i = end_of(sql, i + 2, "*/");
    } else if (c == '$') {
      std::size_t j = i + 1;
      std::uint64_t n = 0;
      while (j < sql.size() && is_digit(sql[j])) {
        if (n <= max_number) n = n * 10 + static_cast<std::uint64_t>(sql[j] - '0');
        ++j;
      }
      // "$1abc" or "$1::x" is another named parameter; leave it be.
      const bool ends = j == sql.size() || !(is_name_char(sql[j]) || sql[j] == ':' || sql[j] == '(');
      if (j > i + 1 && ends && n >= 1 && n <= max_number) out[i] = '?';
      i = j;
      while (i < sql.size() && is_name_char(sql[i])) ++i;
    } else if ((c == ':' || c == '@' || c == '#') && is_name_char(next)) {
      // A named parameter: a "$3" inside ":$3" or "@$3" is part of its name.
      ++i;
      while (i < sql.size() && is_name_char(sql[i])) ++i;
    } else if (is_name_char(c)) {
      while (i < sql.size() && is_name_char(sql[i])) ++i;  // a "$" inside a name is part of it
    } else {
      ++i;
    }
  }
  return out;
}

std::uint64_t placeholder_number(const char* name, int position) {
  const auto positional = static_cast<std::uint64_t>(position);
  if (name == nullptr || (name[0] != '?' && name[0] != '$') || name[1] == '\0') return positional;
  std::uint64_t n = 0;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (!is_digit(*p)) return positional;
    // Any number this large is past every value list; saturate instead of wrapping.
    if (n > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    n = n * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  return n;
}

}  // namespace kerbelle::plugins::sql
