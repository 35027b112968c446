/*
 * Builds the fs plugin's path scope from the ACL's allow and deny globs and applies it to the
 * paths a page sends. Each glob first has its `$NAME` variables replaced by the user's folders,
 * and the results go into a shell::PathScope. A page's path text then passes through
 * shell::checked_path before the scope check, so the path that `scoped_path` returns is both well
 * formed and allowed.
 */
#include <stdexcept>

#include "../path/base_directory.hpp"
#include "kerbelle/plugins/fs_scope.hpp"
#include "kerbelle/shell/utf8.hpp"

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
    // An unknown name makes the whole scope fail to build rather than silently dropping that glob.
    if (!folder) throw std::runtime_error("fs scope " + pattern + " names the unknown folder $" + name);
    out += folder->generic_string();
    i = end;
  }
  return out;
}

}  // namespace

FsScope::FsScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                 const shell::UserDirs& dirs) {
  // All patterns are expanded before `scope_` is assigned, so a throwing pattern leaves no
  // half-built scope behind.
  std::vector<std::string> allowed, denied;
  for (const auto& p : allow) allowed.push_back(expand(p, dirs));
  for (const auto& p : deny) denied.push_back(expand(p, dirs));
  scope_ = shell::PathScope(std::move(allowed), std::move(denied));
}

bool FsScope::allows(const std::filesystem::path& path) const {
  return scope_.allows(shell::resolved_path(path));
}

FsScope fs_scope_of(const shell::Shell& shell) {
  return {shell.context().acl.fs_allow(), shell.context().acl.fs_deny(), shell.dirs()};
}

std::filesystem::path scoped_path(const FsScope& scope, std::string_view command, std::string_view key,
                                  std::string_view text, const std::filesystem::path& base) {
  std::filesystem::path path = shell::checked_path(command, key, text, base);
  if (!scope.allows(path)) {
    // The message shows the page's text, joined to `base` when one is given, not the resolved
    // path.
    throw std::runtime_error("forbidden path: " +
                             shell::echoed(base.empty() ? std::string(text) : (base / text).string()));
  }
  return path;
}

}  // namespace kerbelle::plugins
