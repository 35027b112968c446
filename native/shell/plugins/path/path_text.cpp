/*
 * Lexical path operations. `components` splits a text on "/", `normalize_path` folds "." and "..",
 * `join_paths` concatenates and then normalizes, and `resolve_paths` puts the working directory in
 * front. The name helpers trim trailing separators, then throw `shell::PageError` with the echoed
 * path when there is no name, parent or extension.
 */
#include "path_text.hpp"

#include <stdexcept>

#include "kerbelle/shell/ipc.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::plugins {
namespace {

// Empty segments are dropped, so "/a//b/" gives {"a","b"}. Whether the path is absolute is tracked
// by the caller. Looping while `start <= size` also reads the last segment after the final '/'.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The path without trailing separators ("/" stays "/").
std::string_view trim_trailing(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Throws for "", "/", "." and "..", and for any path that ends in those.
std::string_view last_component(std::string_view path) {
  path = trim_trailing(path);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    throw shell::PageError("the path " + shell::echoed(path) + " has no file name");
  }
  return name;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  const bool absolute = is_absolute_path(path);
  std::vector<std::string_view> kept;
  for (std::string_view c : components(path)) {
    if (c == ".") continue;
    if (c == "..") {
      // ".." removes the previous kept name. At the root of an absolute path it is dropped, and in
      // a relative path it is kept. For example, "a/../../b" keeps [a], pops it, keeps "..", then
      // keeps "b", giving "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(c);
      }
      continue;
    }
    kept.push_back(c);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // A result that folds to nothing is "." for a relative path; an absolute one is already "/".
  return out.empty() ? "." : out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    // Empty parts are skipped. An absolute part replaces everything before it, so "/data//" then
    // "/pictures" gives "/pictures".
    if (part.empty()) continue;
    if (is_absolute_path(part) || joined.empty()) {
      joined = part;
    } else {
      joined += '/';
      joined += part;
    }
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd) {
  // The working directory goes first, so a relative first part lands under it, while an absolute
  // part discards it.
  std::vector<std::string> all{std::string(cwd)};
  all.insert(all.end(), parts.begin(), parts.end());
  return join_paths(all);
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

// "/photo.png" gives an empty parent, which becomes "/". "a//b" gives "a/", which is trimmed to
// "a".
std::string dirname_of(std::string_view path) {
  std::string_view trimmed = trim_trailing(path);
  if (trimmed.empty() || trimmed == "/") {
    throw shell::PageError("the path " + shell::echoed(path) + " has no parent folder");
  }
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = trim_trailing(trimmed.substr(0, slash));
  return parent.empty() ? "/" : std::string(parent);
}

std::string basename_of(std::string_view path, std::string_view ext) {
  std::string_view name = last_component(path);
  // The name must be longer than `ext`, so ".png" with ".png" stays ".png".
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.remove_suffix(ext.size());
  return std::string(name);
}

std::string extname_of(std::string_view path) {
  std::string_view name = last_component(path);
  std::size_t dot = name.rfind('.');
  // A dot in first place marks a hidden name rather than an extension, so ".bashrc" throws.
  // "photo." returns an empty extension.
  if (dot == std::string_view::npos || dot == 0) {
    throw shell::PageError("the file name of " + shell::echoed(path) + " has no extension");
  }
  return std::string(name.substr(dot + 1));
}

}  // namespace kerbelle::plugins
