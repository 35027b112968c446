/*
 * Checks the access list built by app_acl. Every granted key has the form
 * "plugin:<name>|<command>". The tests check the exact number of grants per plugin, that each
 * command the front end calls is allowed from both the main and the print window, and a table of
 * allowed and refused calls by window label and page kind. They also check the file-system scope.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "kerbelle/app/context.hpp"

namespace kerbelle::app {
namespace {

using shell::PageKind;

TEST(AppGrants, ExactlyTheGrantedCommandsPerPlugin) {
  const shell::Acl acl = app_acl();
  std::map<std::string, int> per_plugin;
  for (const auto& c : acl.allowed()) {
    ASSERT_TRUE(c.key.starts_with("plugin:")) << c.key;
    // 7 is the length of "plugin:", so "plugin:fs|mkdir" counts for "fs". A key with no '|' would
    // make find return npos, and substr would then take the rest.
    per_plugin[c.key.substr(7, c.key.find('|') - 7)]++;
  }
  // The total must equal the sum of the map below: 4+5+4+14+5+1+22+8+8+2+1+1+5+11+5+26 = 122.
  EXPECT_EQ(acl.allowed().size(), 122);
  const std::map<std::string, int> expected = {
      {"app", 4},   {"dialog", 5}, {"event", 4},   {"fs", 14},     {"image", 5},     {"log", 1},
      {"menu", 22}, {"os", 8},     {"path", 8},    {"process", 2}, {"resources", 1}, {"shell", 1},
      {"sql", 5},   {"tray", 11},  {"webview", 5}, {"window", 26}};
  // Comparing whole maps also fails on a plugin that is granted but not expected.
  EXPECT_EQ(per_plugin, expected);
}

TEST(AppGrants, EveryCommandTheFrontEndCallsIsGranted) {
  const shell::Acl acl = app_acl();
  for (const char* key : {"plugin:app|version",
                          "plugin:dialog|open",
                          "plugin:event|emit",
                          "plugin:event|listen",
                          "plugin:event|unlisten",
                          "plugin:fs|exists",
                          "plugin:fs|mkdir",
                          "plugin:fs|read_text_file",
                          "plugin:fs|write_text_file",
                          "plugin:fs|replace_text_file",
                          "plugin:log|log",
                          "plugin:path|extname",
                          "plugin:path|join",
                          "plugin:path|resolve_directory",
                          "plugin:process|restart",
                          "plugin:shell|open",
                          "plugin:sql|load",
                          "plugin:sql|execute",
                          "plugin:sql|select",
                          "plugin:sql|batch",
                          "plugin:sql|close",
                          "plugin:webview|print"}) {
    // The same label is given both as the window and as the webview.
    EXPECT_TRUE(acl.allows(key, "main", "main", PageKind::Local)) << key;
    EXPECT_TRUE(acl.allows(key, "print-window", "print-window", PageKind::Local)) << key;
  }
}

struct GrantCase {
  const char* key;
  const char* window;
  PageKind page;
  bool allowed;
};

TEST(AppGrants, WhoMayCallWhat) {
  const shell::Acl acl = app_acl();
  // Labels compare case-sensitively ("Main" is refused) and an unknown window ("settings") is
  // refused. A remote page is refused even a granted command. Commands that are not granted, or do
  // not exist, are refused from the main window too.
  const GrantCase cases[] = {
      {"plugin:window|internal_toggle_maximize", "main", PageKind::Local, true},
      {"plugin:fs|write_text_file", "main", PageKind::Local, true},
      {"plugin:fs|write_text_file", "print-window", PageKind::Local, true},
      {"plugin:window|set_title", "main", PageKind::Local, false},
      {"plugin:window|set_size", "main", PageKind::Local, false},
      {"plugin:window|close", "main", PageKind::Local, false},
      {"plugin:window|destroy", "main", PageKind::Local, false},
      {"plugin:webview|create_webview_window", "main", PageKind::Local, false},
      {"plugin:fs|write_file", "main", PageKind::Local, false},
      {"plugin:shell|execute", "main", PageKind::Local, false},
      {"plugin:fs|nonexistent", "main", PageKind::Local, false},
      {"plugin:fs|read_text_file", "settings", PageKind::Local, false},
      {"plugin:fs|read_text_file", "Main", PageKind::Local, false},
      {"plugin:fs|read_text_file", "main", PageKind::Remote, false},
      {"plugin:log|log", "print-window", PageKind::Remote, false},
  };
  for (const auto& c : cases) {
    // The window label doubles as the webview label, as in the test above.
    EXPECT_EQ(acl.allows(c.key, c.window, c.window, c.page), c.allowed) << c.key << " from " << c.window;
  }
}

TEST(AppGrants, FileSystemScopeAllowsEveryPath) {
  const shell::Acl acl = app_acl();
  // "**" already admits every path. The deny list is empty, so nothing is taken back out.
  EXPECT_EQ(acl.fs_allow(), (std::vector<std::string>{"**", "$APPCONFIG/**"}));
  EXPECT_TRUE(acl.fs_deny().empty());
}

}  // namespace
}  // namespace kerbelle::app
