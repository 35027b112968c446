/*
 * Tests the lexical path functions directly, then the path plugin through a test shell. The
 * shell's environment points HOME and the XDG and temp variables into a temporary folder, and only
 * four commands are granted to the page.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../../registry/builtin_factories.hpp"
#include "../../registry/tests/shell_fixture.hpp"
#include "../path_text.hpp"

namespace kerbelle::plugins {
namespace {

using shell::Json;
using testing::TempDir;
using testing::TestShell;

// Each row is the parts given to `join_paths` and the expected result. Together they cover
// separator folding, absolute restarts, skipped empty parts, and ".." above the root or past the
// start.
TEST(PathTextTest, NormalizeAndJoin) {
  struct Case {
    std::vector<std::string> parts;
    std::string joined;
  } cases[] = {
      {{"/home/u/.config/fr.kerbelle-app", "settings.json"}, "/home/u/.config/fr.kerbelle-app/settings.json"},
      {{"/data/", "settings.json"}, "/data/settings.json"},  // one separator, never two
      {{"/data//", "/pictures"}, "/pictures"},               // an absolute part starts afresh
      {{"a", "", "b"}, "a/b"},
      {{"/a/b", "../c", "./d"}, "/a/c/d"},
      {{"/a", "../../.."}, "/"},
      {{"a", "../../b"}, "../b"},
      {{"a", ".."}, "."},
      {{}, "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_paths(c.parts), c.joined) << ::testing::PrintToString(c.parts);
  }
  EXPECT_EQ(normalize_path("/a/./b//c/"), "/a/b/c");
  // The working directory "/work" is used only because the first part is relative.
  EXPECT_EQ(resolve_paths({"b", "../c"}, "/work"), "/work/c");
  EXPECT_EQ(resolve_paths({"/abs", "x"}, "/work"), "/abs/x");
}

// Covers the name helpers, including a trailing separator, an extension longer than the name's
// stem, and the throwing cases for hidden names, bare names and "/".
TEST(PathTextTest, Components) {
  EXPECT_EQ(extname_of("/data/pictures/photo.JPG"), "JPG");
  EXPECT_EQ(extname_of("archive.tar.gz"), "gz");
  EXPECT_EQ(basename_of("/data/pictures/photo.png/"), "photo.png");
  EXPECT_EQ(basename_of("/data/photo.png", ".png"), "photo");
  EXPECT_EQ(basename_of("/data/.png", ".png"), ".png");
  EXPECT_EQ(dirname_of("/data/pictures/photo.png"), "/data/pictures");
  EXPECT_EQ(dirname_of("/photo.png"), "/");
  EXPECT_EQ(dirname_of("photo.png"), ".");
  EXPECT_THROW(extname_of("/home/u/.bashrc"), std::runtime_error);
  EXPECT_THROW(extname_of("/home/u/README"), std::runtime_error);
  EXPECT_THROW(basename_of("/"), std::runtime_error);
  EXPECT_THROW(dirname_of("/"), std::runtime_error);
}

class PathPluginTest : public ::testing::Test {
 protected:
  // Only resolve_directory, join, extname and is_absolute are granted, so any other path command
  // is refused by the access list.
  TestShell make() {
    return TestShell({}, testing::only(make_path_plugin()),
                     {{"plugin:path|resolve_directory", "plugin:path|join", "plugin:path|extname",
                       "plugin:path|is_absolute"},
                      {{"HOME", dir / "home"},
                       {"XDG_CONFIG_HOME", dir / "cfg"},
                       {"XDG_DATA_HOME", dir / "share"},
                       {"XDG_CACHE_HOME", dir / "cache"},
                       {"TMPDIR", dir / "tmp"}}});
  }
  TempDir dir;
};

// The app folders sit under the XDG folders with the app identifier added, and the log folder is
// the app data folder plus "logs". Resource (6) and codes 10 to 12 are not checked here.
TEST_F(PathPluginTest, ResolveDirectoryFollowsXdg) {
  TestShell t = make();
  struct Case {
    int directory;
    std::string expected;
  } cases[] = {
      {1, dir / "cfg/fr.kerbelle-app"},
      {2, dir / "share/fr.kerbelle-app"},
      {3, dir / "share/fr.kerbelle-app"},
      {4, dir / "cache/fr.kerbelle-app"},
      {5, dir / "share/fr.kerbelle-app/logs"},
      {7, dir / "tmp"},
      {8, dir / "home"},
      {9, dir / "cfg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(t.value("plugin:path|resolve_directory", {{"directory", c.directory}}), c.expected)
        << c.directory;
  }
  EXPECT_EQ(t.value("plugin:path|resolve_directory", {{"directory", 1}, {"path", "config.json"}}),
            dir / "cfg/fr.kerbelle-app/config.json");
  // 0 is not in the table, so the rejection quotes the number.
  EXPECT_EQ(t.rejection("plugin:path|resolve_directory", {{"directory", 0}}), "unknown base directory 0");
}

TEST_F(PathPluginTest, CommandsAndArgumentErrors) {
  TestShell t = make();
  EXPECT_EQ(t.value("plugin:path|join", {{"paths", {"/data", "pictures", "a.png"}}}), "/data/pictures/a.png");
  EXPECT_EQ(t.value("plugin:path|extname", {{"path", "/x/a.jpeg"}}), "jpeg");
  EXPECT_EQ(t.value("plugin:path|is_absolute", {{"path", "a/b"}}), false);
  // Argument errors name the key and the command's short name, "join", not the full
  // "plugin:path|join".
  EXPECT_EQ(t.rejection("plugin:path|join", {{"paths", {"/data", 1}}}),
            "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(t.rejection("plugin:path|join", {{"paths", "/data"}}),
            "invalid args `paths` for command `join`: invalid type: string \"/data\", expected a sequence");
  EXPECT_EQ(t.rejection("plugin:path|extname", {{"path", "/x/README"}}),
            "the file name of /x/README has no extension");
  // Not granted to this page.
  EXPECT_EQ(t.rejection("plugin:path|normalize", {{"path", "a"}}),
            "Command plugin:path|normalize not allowed by ACL");
}

}  // namespace
}  // namespace kerbelle::plugins
