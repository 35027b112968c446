#pragma once
// Which plugin commands a page may call. Fixed at build time.
#include <string>
#include <string_view>
#include <vector>

#include "kerbelle/shell/ipc.hpp"

namespace kerbelle::shell {

struct GrantEntry {
  PageKind page = PageKind::Local;
  std::vector<std::string> windows;   // exact window labels
  std::vector<std::string> webviews;  // exact web-view labels
};

class Acl {
 public:
  struct Command {
    std::string key;  // "plugin:<plugin>|<command>"
    std::vector<GrantEntry> grants;
  };
  Acl() = default;  // grants nothing
  Acl(std::vector<Command> allowed, std::vector<std::string> fs_allow, std::vector<std::string> fs_deny);

  // True when `key` is granted to this caller.
  bool allows(std::string_view key, std::string_view window, std::string_view webview, PageKind page) const;
  const std::vector<Command>& allowed() const { return allowed_; }
  const std::vector<std::string>& fs_allow() const { return fs_allow_; }
  const std::vector<std::string>& fs_deny() const { return fs_deny_; }

  static std::string not_allowed_text(std::string_view key);  // "Command <key> not allowed by ACL"

 private:
  std::vector<Command> allowed_;  // sorted by key
  std::vector<std::string> fs_allow_, fs_deny_;
};

}  // namespace kerbelle::shell
