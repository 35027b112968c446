#pragma once
// Paths that pages give as text. Every command that turns a page's text into
// a file-system path takes it through checked_path, and then uses only the
// path it returns: the text the access check sees is then the text the
// system call gets (a NUL would cut it short, a ".." after a link would lead
// elsewhere than its lexical folding).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kerbelle::shell {

// `given` made absolute (from `base`, or the working folder when `base` is
// empty) with ".", ".." and repeated separators folded and no trailing
// separator. Lexical only: nothing is looked up on disk.
std::filesystem::path resolved_path(const std::filesystem::path& given,
                                    const std::filesystem::path& base = {});

// A page's `text` under `key` of `command`, as resolved_path makes it. Throws
// ArgError (the form of arg_error) for an empty text or one that holds a NUL
// character.
std::filesystem::path checked_path(std::string_view command, std::string_view key, std::string_view text,
                                   const std::filesystem::path& base = {});

// "**" matches any text, "*" any text without "/", "?" one character but "/".
bool glob_match(std::string_view pattern, std::string_view text);

// The paths that an allow list of globs admits and a deny list does not, for
// paths that come from checked_path.
class PathScope {
 public:
  PathScope() = default;
  PathScope(std::vector<std::string> allow, std::vector<std::string> deny)
      : allow_(std::move(allow)), deny_(std::move(deny)) {}
  bool allows(const std::filesystem::path& checked) const;

 private:
  std::vector<std::string> allow_, deny_;
};

}  // namespace kerbelle::shell
