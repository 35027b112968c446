/*
 * Checks resolve_user_dirs against a fake environment. with() turns a map into the lookup function
 * the resolver takes and always passes the app id "fr.kerbelle-app". The cases cover the defaults
 * below HOME, which XDG and TMPDIR values override them, the folder of the running executable, and
 * the fallback when HOME is unset.
 */
#include "kerbelle/shell/paths.hpp"

#include <gtest/gtest.h>

#include <map>

namespace kerbelle::shell {
namespace {

UserDirs with(std::map<std::string, std::string> vars) {
  // A name missing from the map yields nullopt, as an unset variable would.
  return resolve_user_dirs("fr.kerbelle-app", [vars](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

TEST(UserDirs, DefaultsBelowHome) {
  const UserDirs d = with({{"HOME", "/home/maitresse"}});
  EXPECT_EQ(d.home, "/home/maitresse");
  EXPECT_EQ(d.config, "/home/maitresse/.config");
  EXPECT_EQ(d.data, "/home/maitresse/.local/share");
  EXPECT_EQ(d.cache, "/home/maitresse/.cache");
  EXPECT_EQ(d.temp, "/tmp");
  EXPECT_EQ(d.app_config, "/home/maitresse/.config/fr.kerbelle-app");
  EXPECT_EQ(d.app_data, "/home/maitresse/.local/share/fr.kerbelle-app");
  // With no XDG value set, local data is the same folder as data.
  EXPECT_EQ(d.app_local_data, d.app_data);
  EXPECT_EQ(d.app_cache, "/home/maitresse/.cache/fr.kerbelle-app");
  EXPECT_EQ(d.app_log, "/home/maitresse/.local/share/fr.kerbelle-app/logs");
}

// Only absolute XDG values count. The relative data value and the empty cache value fall back to
// the HOME defaults, as app_log and cache show.
TEST(UserDirs, AbsoluteXdgValuesWinAndOthersAreIgnored) {
  const UserDirs d = with({{"HOME", "/h"},
                           {"XDG_CONFIG_HOME", "/cfg"},
                           {"XDG_DATA_HOME", "relative/data"},
                           {"XDG_CACHE_HOME", ""},
                           {"TMPDIR", "/var/tmp"}});
  EXPECT_EQ(d.app_config, "/cfg/fr.kerbelle-app");
  EXPECT_EQ(d.app_log, "/h/.local/share/fr.kerbelle-app/logs");
  EXPECT_EQ(d.cache, "/h/.cache");
  EXPECT_EQ(d.temp, "/var/tmp");
  // With an absolute XDG_DATA_HOME, the log folder follows it.
  EXPECT_EQ(with({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}}).app_log, "/d/fr.kerbelle-app/logs");
}

TEST(UserDirs, ExecutableAndResourceFolderAreThoseOfTheRunningProgram) {
  const UserDirs d = with({{"HOME", "/h"}});
  // The test binary must sit in the resolved executable folder, so this case depends on the
  // binary's file name.
  EXPECT_TRUE(std::filesystem::exists(d.executable / "kerbelle_shell_core_tests")) << d.executable;
  EXPECT_EQ(d.resource, d.executable);
}

TEST(UserDirs, WithoutHomeFallsBackToThePasswordDatabase) {
  // No variables at all. The account's home is unknown here, so only its absoluteness and the
  // config folder below it are checked.
  const UserDirs d = with({});
  EXPECT_TRUE(d.home.is_absolute());
  EXPECT_EQ(d.config, d.home / ".config");
}

}  // namespace
}  // namespace kerbelle::shell
