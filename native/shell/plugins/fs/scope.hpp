#pragma once
// Which paths the fs commands may touch: the ACL's fs globs, with their
// "$APPCONFIG"-style variables replaced by the user's folders. A path passes
// when an allowed glob matches it and no denied glob does.
#include <filesystem>
#include <string>
#include <vector>

#include "kerbelle/shell/checked_path.hpp"
#include "kerbelle/shell/paths.hpp"

namespace kerbelle::plugins {

using shell::glob_match;

class FsScope {
 public:
  FsScope() = default;
  // Throws std::runtime_error on a variable that names no folder.
  FsScope(const std::vector<std::string>& allow, const std::vector<std::string>& deny,
          const shell::UserDirs& dirs);

  // `path` is resolved first (shell::resolved_path), so ".." cannot step out.
  bool allows(const std::filesystem::path& path) const;

 private:
  shell::PathScope scope_;
};

}  // namespace kerbelle::plugins
