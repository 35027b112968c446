#include <gtest/gtest.h>

#include "kerbelle/plugins/plugins.hpp"
#include "shell_fixture.hpp"

namespace kerbelle::plugins {
namespace {

using shell::Json;
using testing::TempDir;
using testing::TestShell;

std::vector<std::string> names(const std::vector<std::unique_ptr<shell::Plugin>>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p->name());
  return out;
}

TEST(RegistryTest, PluginsInRegistrationOrder) {
  EXPECT_EQ(names(make_registered_plugins()),
            (std::vector<std::string>{"sql", "process", "fs", "dialog", "shell", "os", "log"}));
  EXPECT_EQ(names(make_builtin_plugins()), (std::vector<std::string>{"app", "event", "path"}));
}

class FullShellTest : public ::testing::Test {
 protected:
  TestShell make(std::vector<std::string> granted) {
    TestShell t(make_registered_plugins(), make_builtin_plugins(),
                {std::move(granted), {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", dir / "share"}}});
    t.shell().setup();
    return t;
  }
  TempDir dir;
};

TEST_F(FullShellTest, AppAndOsQueries) {
  TestShell t =
      make({"plugin:app|version", "plugin:app|name", "plugin:app|identifier", "plugin:app|shell_version",
            "plugin:os|platform", "plugin:os|family", "plugin:os|arch", "plugin:os|exe_extension"});
  EXPECT_EQ(t.value("plugin:app|version"), "1.2.5");
  EXPECT_EQ(t.value("plugin:app|name"), "Kerbelle");
  EXPECT_EQ(t.value("plugin:app|identifier"), "fr.kerbelle-app");
  EXPECT_TRUE(t.value("plugin:app|shell_version").is_string());
  EXPECT_EQ(t.value("plugin:os|platform"), "linux");
  EXPECT_EQ(t.value("plugin:os|family"), "unix");
  EXPECT_EQ(t.value("plugin:os|exe_extension"), "");
  EXPECT_FALSE(t.value("plugin:os|arch").get<std::string>().empty());
}

TEST_F(FullShellTest, UngrantedUnknownAndUnofferedCommands) {
  TestShell t = make({"plugin:fs|exists", "plugin:fs|scope-app-index", "plugin:menu|append"});
  // Not granted: the same text whether the command exists or not.
  EXPECT_EQ(t.rejection("plugin:fs|write_file", {{"path", "/tmp/x"}}),
            "Command plugin:fs|write_file not allowed by ACL");
  EXPECT_EQ(t.rejection("plugin:fs|nothing"), "Command plugin:fs|nothing not allowed by ACL");
  EXPECT_EQ(t.call("plugin:fs|exists", {{"path", "/"}}, "other-window").value,
            "Command plugin:fs|exists not allowed by ACL");
  // Granted, but nobody offers it.
  EXPECT_EQ(t.rejection("plugin:fs|scope-app-index"),
            "Command plugin:fs|scope-app-index is not available in this shell");
  EXPECT_EQ(t.rejection("plugin:menu|append"), "Command plugin:menu|append is not available in this shell");
  // Not a plugin command, and there is no program handler here.
  EXPECT_EQ(t.rejection("copy_picture"), "Command copy_picture not found");
}

TEST_F(FullShellTest, ProcessExitEndsTheLoopWithItsCode) {
  TestShell t = make({"plugin:process|exit"});
  EXPECT_EQ(t.rejection("plugin:process|exit", {{"code", 1LL << 40}}),
            "exit code 1099511627776 is out of range");
  EXPECT_FALSE(t.rec->quit);
  t.value("plugin:process|exit", {{"code", 3}});
  EXPECT_TRUE(t.rec->quit);
  EXPECT_EQ(t.shell().run(), 3);
}

}  // namespace
}  // namespace kerbelle::plugins
