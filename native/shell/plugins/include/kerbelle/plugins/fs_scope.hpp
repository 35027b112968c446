#pragma once
// Which paths the fs commands may touch: the ACL's fs globs, with their
// "$APPCONFIG"-style variables replaced by the user's folders. A path passes
// when an allowed glob matches it and no denied glob does.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kerbelle/shell/checked_path.hpp"
#include "kerbelle/shell/paths.hpp"
#include "kerbelle/shell/shell.hpp"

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

// The fs plugin's scope as the shell's context grants it.
FsScope fs_scope_of(const shell::Shell& shell);

// `text`, a page's path under `key` of `command`, through shell::checked_path
// (from `base` when given), refused outside `scope` ("forbidden path: …"):
// the fs commands' rule, also for the program's commands that read or write
// where a page says. Only the returned path may reach a system call.
std::filesystem::path scoped_path(const FsScope& scope, std::string_view command, std::string_view key,
                                  std::string_view text, const std::filesystem::path& base = {});

}  // namespace kerbelle::plugins
