#include "scope.hpp"

#include <stdexcept>

#include "../path/base_directory.hpp"
#include "../path/path_text.hpp"

namespace kerbelle::plugins {
namespace {

bool is_variable_char(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

std::string expand(const std::string& pattern, const shell::UserDirs& dirs) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern[i] != '$') {
      out += pattern[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < pattern.size() && is_variable_char(pattern[end])) ++end;
    const std::string name = pattern.substr(i + 1, end - i - 1);
    const auto folder = directory_variable(dirs, name);
    if (!folder) throw std::runtime_error("fs scope " + pattern + " names the unknown folder $" + name);
    out += folder->generic_string();
    i = end;
  }
  return out;
}

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& p : patterns) {
    if (glob_match(p, text)) return true;
  }
  return false;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // match[j]: pattern[0..i) matches text[0..j); rows grow with the pattern.
  std::vector<bool> match(text.size() + 1, false);
  match[0] = true;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    std::vector<bool> next(text.size() + 1, false);
    const char p = pattern[i];
    if (p == '*') {
      const bool any = i + 1 < pattern.size() && pattern[i + 1] == '*';
      for (std::size_t j = 0; j <= text.size(); ++j) {
        next[j] = match[j] || (j > 0 && next[j - 1] && (any || text[j - 1] != '/'));
      }
      if (any) ++i;
    } else {
      for (std::size_t j = 1; j <= text.size(); ++j) {
        const char t = text[j - 1];
        next[j] = match[j - 1] && (p == '?' ? t != '/' : p == t);
      }
    }
    match.swap(next);
  }
  return match[text.size()];
}

FsScope::FsScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                 const shell::UserDirs& dirs) {
  for (const auto& p : allow) allow_.push_back(expand(p, dirs));
  for (const auto& p : deny) deny_.push_back(expand(p, dirs));
}

bool FsScope::allows(const std::filesystem::path& path) const {
  const std::string text = normalize_path(std::filesystem::absolute(path).generic_string());
  return any_match(allow_, text) && !any_match(deny_, text);
}

}  // namespace kerbelle::plugins
