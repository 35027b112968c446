/*
 * Tests the full plugin set behind one shell. It checks the factory lists' names and order, the
 * app and os queries, the three kinds of rejection, how long page text is cut inside rejections,
 * and how process exit ends the loop. FullShellTest gives each shell its own temporary HOME and
 * XDG_DATA_HOME. It grants only the listed command keys and runs setup() before the test makes any
 * call.
 */
#include <gtest/gtest.h>

#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/utf8.hpp"
#include "shell_fixture.hpp"

namespace kerbelle::plugins {
namespace {

using shell::Json;
using testing::TempDir;
using testing::TestShell;

// Collects each plugin's name() in list order, so the comparisons below check order as well as
// membership.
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
  // Calls setup() before handing the shell back, so every test starts on a shell that is ready for
  // calls.
  TestShell make(std::vector<std::string> granted) {
    TestShell t(make_registered_plugins(), make_builtin_plugins(),
                {std::move(granted), {{"HOME", dir.path().string()}, {"XDG_DATA_HOME", dir / "share"}}});
    t.shell().setup();
    return t;
  }
  // Lives as long as the test, so the HOME and XDG_DATA_HOME paths given to the shell stay valid
  // until TempDir's destructor removes the folder.
  TempDir dir;
};

// The expected name, identifier and version are the ones TestShell puts into its AppContext and
// PackageInfo. The os values assume a Linux host, where executables have no extension.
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
  // Grants are given to "main" only, so the same granted command sent from "other-window" gets the
  // ACL text. call() is used directly because rejection() always sends from "main".
  EXPECT_EQ(t.call("plugin:fs|exists", {{"path", "/"}}, "other-window").value,
            "Command plugin:fs|exists not allowed by ACL");
  // Granted, but nobody offers it.
  EXPECT_EQ(t.rejection("plugin:fs|scope-app-index"),
            "Command plugin:fs|scope-app-index is not available in this shell");
  EXPECT_EQ(t.rejection("plugin:menu|append"), "Command plugin:menu|append is not available in this shell");
  // Not a plugin command, and there is no program handler here.
  EXPECT_EQ(t.rejection("copy_picture"), "Command copy_picture not found");
}

// Page-sent text quoted in a rejection: at most 300 bytes of it, marked as cut
// with its whole size; the rejection's own words stay whole around it.
TEST_F(FullShellTest, RejectionsQuoteAtMostThreeHundredBytesOfPageText) {
  const std::vector<std::string> granted = {
      "plugin:fs|exists",   "plugin:fs|read_text_file", "plugin:fs|rename",     "plugin:shell|open",
      "plugin:sql|execute", "plugin:event|emit_to",     "plugin:path|basename", "plugin:fs|no_such_command"};
  TestShell t = make(granted);
  // 10 << 10 is 10240 bytes, far past what a rejection echoes.
  const std::string long_name = std::string(10 << 10, 'n');
  // Any size past the echo shows the cut; this one is far past the system's own limits.
  const std::string huge_path = "/" + std::string(5 << 20, 'p');
  const std::string long_text = std::string(10 << 10, 'u');
  // The string is 100 'a', one NUL, then 700 'b', 801 bytes in all. The NUL sits at byte 100,
  // inside the echoed part, so the echo must carry it through.
  const std::string big_nul = std::string(100, 'a') + '\0' + std::string(700, 'b');
  struct Case {
    std::string name;
    std::string command;
    Json args;
    std::string before;  // the rejection's own words before the echo
    std::string after;   // and after it
    std::size_t whole;   // the size of the page's text that is echoed
  } cases[] = {
      {"ProgramCommandName", long_name, Json::object(), "Command ", " not found", long_name.size()},
      {"UngrantedPluginCommand", "plugin:fs|" + long_name, Json::object(), "Command ", " not allowed by ACL",
       long_name.size() + 10},
      {"HugePathChecked",
       "plugin:fs|exists",
       {{"path", huge_path}},
       "failed to check ",
       ": File name too long",
       huge_path.size()},
      {"HugePathRead",
       "plugin:fs|read_text_file",
       {{"path", huge_path}},
       "failed to open ",
       ": File name too long",
       huge_path.size()},
      {"HugePathRenamed",
       "plugin:fs|rename",
       {{"oldPath", huge_path}, {"newPath", "/tmp/x"}},
       "failed to rename ",
       " to /tmp/x: File name too long",
       huge_path.size()},
      {"LongUrl",
       "plugin:shell|open",
       {{"url", "ftp://" + long_text}},
       "only http, https and mailto URLs may be opened, not \"",
       "\"",
       long_text.size() + 6},
      {"LongDatabaseName",
       "plugin:sql|execute",
       {{"db", "sqlite:" + long_text}, {"query", "SELECT 1"}, {"values", Json::array()}},
       "database ",
       " not loaded",
       long_text.size() + 7},
      {"LongTargetKind",
       "plugin:event|emit_to",
       {{"target", {{"kind", long_text}}}, {"event", "x"}},
       "invalid args `target` for command `emit_to`: unknown target kind `",
       "`, expected Any, Window or Webview",
       long_text.size()},
      // Not cut at the NUL either: the rejection carries the whole echo.
      {"NulInAPath",
       "plugin:path|basename",
       {{"path", big_nul + "/.."}},
       "the path ",
       " has no file name",
       big_nul.size() + 3},
  };
  // SCOPED_TRACE names the failing case. The ASSERTs stop only the current iteration's checks, not
  // the other cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = t.call(c.command, c.args);
    ASSERT_FALSE(r.ok);
    const std::string text = r.value.get<std::string>();
    const std::string mark = "… (cut, " + std::to_string(c.whole) + " bytes in all)";
    const std::size_t at = text.find(mark);
    ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
    EXPECT_TRUE(text.starts_with(c.before)) << text.substr(0, 400);
    // The echoed part, between the rejection's leading words and the mark, must be at most
    // echo_max_bytes long, with up to 3 bytes of slack below it.
    EXPECT_LE(at - c.before.size(), shell::echo_max_bytes);
    EXPECT_GE(at - c.before.size(), shell::echo_max_bytes - 3);
    // The rejection's own trailing words must follow the mark exactly, with nothing added after
    // them.
    EXPECT_EQ(text.substr(at + mark.size()), c.after);
  }
  // Checks that the NUL at byte 100 survives into the rejection text rather than ending it.
  EXPECT_NE(t.call("plugin:path|basename", {{"path", big_nul + "/.."}}).value.get<std::string>().find('\0'),
            std::string::npos);
}

TEST_F(FullShellTest, ProcessExitEndsTheLoopWithItsCode) {
  TestShell t = make({"plugin:process|exit"});
  // 1 << 40 does not fit in an int, so the call is rejected and quit stays false. The in-range
  // code 3 then resolves and makes the backend record quit.
  EXPECT_EQ(t.rejection("plugin:process|exit", {{"code", 1LL << 40}}),
            "exit code 1099511627776 is out of range");
  EXPECT_FALSE(t.rec->quit);
  t.value("plugin:process|exit", {{"code", 3}});
  EXPECT_TRUE(t.rec->quit);
  // The recording backend's run() returns at once. The code passed to exit is what Shell::run must
  // give back.
  EXPECT_EQ(t.shell().run(), 3);
}

}  // namespace
}  // namespace kerbelle::plugins
