#include "scope.hpp"

#include <stdexcept>

#include "../path/base_directory.hpp"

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

}  // namespace

FsScope::FsScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                 const shell::UserDirs& dirs) {
  std::vector<std::string> allowed, denied;
  for (const auto& p : allow) allowed.push_back(expand(p, dirs));
  for (const auto& p : deny) denied.push_back(expand(p, dirs));
  scope_ = shell::PathScope(std::move(allowed), std::move(denied));
}

bool FsScope::allows(const std::filesystem::path& path) const {
  return scope_.allows(shell::resolved_path(path));
}

}  // namespace kerbelle::plugins
