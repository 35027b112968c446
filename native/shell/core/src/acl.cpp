/*
 * Decides whether a command key may be run from a given window or web view of a given page kind.
 * The constructor sorts the allowed commands by key once, so each allows() call is a binary search
 * followed by a scan of that command's grants. not_allowed_text builds the rejection message, with
 * the key echoed.
 */
#include "kerbelle/shell/acl.hpp"

#include <algorithm>
#include <utility>

#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::shell {

namespace {

bool contains(const std::vector<std::string>& labels, std::string_view label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

Acl::Acl(std::vector<Command> allowed, std::vector<std::string> fs_allow, std::vector<std::string> fs_deny)
    : allowed_(std::move(allowed)), fs_allow_(std::move(fs_allow)), fs_deny_(std::move(fs_deny)) {
  // A stable sort keeps commands that share a key in the order they were given.
  std::stable_sort(allowed_.begin(), allowed_.end(),
                   [](const Command& a, const Command& b) { return a.key < b.key; });
}

bool Acl::allows(std::string_view key, std::string_view window, std::string_view webview,
                 PageKind page) const {
  const auto it = std::lower_bound(allowed_.begin(), allowed_.end(), key,
                                   [](const Command& c, std::string_view k) { return c.key < k; });
  if (it == allowed_.end() || it->key != key) return false;
  return std::any_of(it->grants.begin(), it->grants.end(), [&](const GrantEntry& g) {
    // A grant matches only the same page kind, and then when either the window label or the web
    // view label is listed in it.
    return g.page == page && (contains(g.windows, window) || contains(g.webviews, webview));
  });
}

std::string Acl::not_allowed_text(std::string_view key) {
  return "Command " + echoed(key) + " not allowed by ACL";
}

}  // namespace kerbelle::shell
