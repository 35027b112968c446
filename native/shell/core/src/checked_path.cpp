/*
 * Turns page-sent path text into an absolute, lexically normalized path and checks paths against
 * allow and deny glob lists. checked_path rejects empty text and text holding NUL, then calls
 * resolved_path. PathScope::allows matches the path's slash-separated generic string, and a deny
 * match overrides any allow match.
 */
#include "kerbelle/shell/checked_path.hpp"

#include "kerbelle/shell/args.hpp"

namespace kerbelle::shell {

namespace fs = std::filesystem;

namespace {

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  for (const auto& p : patterns) {
    if (glob_match(p, text)) return true;
  }
  return false;
}

}  // namespace

fs::path checked_path(std::string_view command, std::string_view key, std::string_view text,
                      const fs::path& base) {
  if (text.empty()) throw arg_error(command, key, "the path is empty");
  if (text.find('\0') != std::string_view::npos) {
    throw arg_error(command, key, "the path holds a NUL character");
  }
  return resolved_path(fs::path(text), base);
}

fs::path resolved_path(const fs::path& given, const fs::path& base) {
  fs::path path = given;
  // A relative path is taken against base, or against the working directory when base is empty;
  // normalizing is lexical, so links are not followed and the path need not exist.
  if (path.is_relative()) path = (base.empty() ? fs::current_path() : base) / path;
  path = path.lexically_normal();
  // "/a/b/.." folds to "/a/"; the folder is named without its separator.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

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
        // '?' matches one character other than '/'; every other pattern character matches itself,
        // with no escapes or character classes.
        next[j] = match[j - 1] && (p == '?' ? t != '/' : p == t);
      }
    }
    match.swap(next);
  }
  return match[text.size()];
}

bool PathScope::allows(const fs::path& checked) const {
  const std::string text = checked.generic_string();
  return any_match(allow_, text) && !any_match(deny_, text);
}

}  // namespace kerbelle::shell
