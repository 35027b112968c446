#pragma once
// Lexical path operations on "/"-separated texts. Nothing here touches the
// disk; failures throw std::runtime_error with the path in the text.
#include <string>
#include <string_view>
#include <vector>

namespace kerbelle::plugins {

// Folds ".", ".." and repeated separators; no trailing separator except for
// "/"; the empty result is ".". ".." above the root stays at the root.
std::string normalize_path(std::string_view path);
// Each part appended with one separator; an absolute part starts afresh.
std::string join_paths(const std::vector<std::string>& parts);
// join_paths, made absolute against `cwd` when it is relative.
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd);
bool is_absolute_path(std::string_view path);
// The folder that holds the last component ("." for a bare name).
std::string dirname_of(std::string_view path);
// The last component, without `ext` when it ends with it.
std::string basename_of(std::string_view path, std::string_view ext = {});
// The last component's extension without its dot ("gz" for "a.tar.gz").
std::string extname_of(std::string_view path);

}  // namespace kerbelle::plugins
