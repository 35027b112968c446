#pragma once
// Which paths the fs commands may touch: the ACL's fs globs, with their
// "$APPCONFIG"-style variables replaced by the user's folders. A path passes
// when an allowed glob matches it and no denied glob does.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kerbelle/shell/paths.hpp"

namespace kerbelle::plugins {

// "**" matches any text, "*" any text without "/", "?" one character but "/".
bool glob_match(std::string_view pattern, std::string_view text);

class FsScope {
 public:
  FsScope() = default;
  // Throws std::runtime_error on a variable that names no folder.
  FsScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
          const shell::UserDirs& dirs);

  // `path` is made absolute and normalised first, so ".." cannot step out.
  bool allows(const std::filesystem::path& path) const;

 private:
  std::vector<std::string> allow_, deny_;
};

}  // namespace kerbelle::plugins
