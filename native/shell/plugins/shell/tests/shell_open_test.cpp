/*
 * Checks url_refusal's accepted and refused URLs directly, then exercises the shell plugin through
 * a TestShell.
 */
#include <gtest/gtest.h>

#include "../../registry/tests/shell_fixture.hpp"
#include "../url_check.hpp"
#include "kerbelle/plugins/plugins.hpp"

namespace kerbelle::plugins {
namespace {

using testing::TestShell;

TEST(UrlCheckTest, OnlyWebAndMailUrls) {
  const char* accepted[] = {
      "https://kerbelle.fr/telechargement",
      "http://localhost:8080/",
      "HTTPS://Example.org",
      "https://user@host/x?y#z",
      "mailto:contact@kerbelle.fr",
  };
  for (const char* url : accepted) EXPECT_EQ(url_refusal(url), std::nullopt) << url;

  const char* refused[] = {
      "/usr/bin/xterm",
      "file:///etc/passwd",
      "javascript:alert(1)",
      "smb://server/share",
      "https:/no-host",
      "https://",
      "https://:80/",
      "mailto:",
      "https://a b",
      "https://a\nb",
      "",
      ":x",
  };
  for (const char* url : refused) EXPECT_NE(url_refusal(url), std::nullopt) << url;
  EXPECT_EQ(url_refusal("file:///etc/passwd"),
            "only http, https and mailto URLs may be opened, not \"file:///etc/passwd\"");
}

TEST(ShellPluginTest, OpenHandsOnlyAcceptedUrlsToTheDesktop) {
  // The builtin list is empty, and both keys are granted. So the execute rejection comes from no
  // plugin offering it, not from the ACL.
  TestShell t(testing::only(make_shell_plugin()), {}, {{"plugin:shell|open", "plugin:shell|execute"}});
  t.value("plugin:shell|open", {{"url", "https://kerbelle.fr/changelog"}});
  // A bare path has no colon, so it gets the plain "is not a URL" refusal.
  EXPECT_EQ(t.rejection("plugin:shell|open", {{"url", "/bin/sh"}}), "\"/bin/sh\" is not a URL");
  EXPECT_EQ(t.rejection("plugin:shell|execute", {{"program", "sh"}}),
            "Command plugin:shell|execute is not available in this shell");
  // Only the accepted open is recorded; the refused path never reaches the backend.
  EXPECT_EQ(t.rec->opened, std::vector<std::string>{"https://kerbelle.fr/changelog"});
}

}  // namespace
}  // namespace kerbelle::plugins
