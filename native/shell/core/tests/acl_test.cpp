/*
 * Tests Acl, built from per-command rules (page kind, window labels, web-view labels) and from
 * filesystem allow and deny scopes. A call passes only when its key matches exactly, with case and
 * spaces counting, its page kind matches, and its window or its web-view label is listed in one
 * rule of that key. The second test checks that the scopes are kept, that the allowed list is
 * sorted by key, and the text of a rejection.
 */
#include "kerbelle/shell/acl.hpp"

#include <gtest/gtest.h>

namespace kerbelle::shell {
namespace {

Acl sample() {
  // Each rule reads page kind, window labels, web-view labels; "plugin:event|emit" has two rules,
  // one for each kind of label, and either one admits a call. The last two arguments are the fs
  // allow and deny scopes.
  return Acl(
      {{"plugin:sql|load", {{PageKind::Local, {"main"}, {}}}},
       {"plugin:event|emit", {{PageKind::Local, {}, {"side"}}, {PageKind::Local, {"print-window"}, {}}}},
       {"plugin:app|version", {{PageKind::Remote, {"main"}, {}}}}},
      {"**"}, {});
}

TEST(Acl, MatchesKeyPageAndWindowOrWebview) {
  const Acl acl = sample();
  struct Case {
    const char* key;
    const char* window;
    const char* webview;
    PageKind page;
    bool allowed;
  } cases[] = {
      {"plugin:sql|load", "main", "main", PageKind::Local, true},
      {"plugin:sql|load", "other", "main", PageKind::Local, false},  // web-view label is not a window label
      {"plugin:sql|load", "main", "main", PageKind::Remote, false},
      {"plugin:sql|loa", "main", "main", PageKind::Local, false},
      {"plugin:sql|load ", "main", "main", PageKind::Local, false},
      {"plugin:SQL|load", "main", "main", PageKind::Local, false},
      {"plugin:event|emit", "x", "side", PageKind::Local, true},
      {"plugin:event|emit", "print-window", "y", PageKind::Local, true},
      {"plugin:event|emit", "main", "main", PageKind::Local, false},
      {"plugin:app|version", "main", "main", PageKind::Remote, true},
      {"plugin:app|version", "main", "main", PageKind::Local, false},
  };
  for (const auto& c : cases) {
    // Prints the key and window so that a failing row can be told apart.
    EXPECT_EQ(acl.allows(c.key, c.window, c.webview, c.page), c.allowed) << c.key << " " << c.window;
  }
}

TEST(Acl, KeepsScopesAndRejectionText) {
  const Acl acl = sample();
  EXPECT_EQ(acl.fs_allow(), std::vector<std::string>{"**"});
  EXPECT_TRUE(acl.fs_deny().empty());
  EXPECT_TRUE(std::is_sorted(acl.allowed().begin(), acl.allowed().end(),
                             [](const auto& a, const auto& b) { return a.key < b.key; }));
  EXPECT_EQ(Acl::not_allowed_text("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
}

}  // namespace
}  // namespace kerbelle::shell
