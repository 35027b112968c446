/*
 * Exercises the fs plugin end to end through a test shell whose user folders lie inside a
 * temporary folder. The tests cover text and byte reads and writes, folder commands, line reading
 * across calls, base directories, scope refusals, paths holding a NUL, and the mode and leftover
 * rules of durable replacement. Each case drives a command with JSON arguments and checks either
 * the returned value or the exact rejection text, then checks the files on disk. Separate tests
 * call replace_whole_file under SIGKILL, and check glob matching and FsScope directly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "../../registry/tests/shell_fixture.hpp"
#include "../file_io.hpp"
#include "kerbelle/plugins/fs_scope.hpp"
#include "kerbelle/plugins/plugins.hpp"

namespace kerbelle::plugins {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing::TempDir;
using testing::TestShell;

// Passed as the command list of every test shell, so each fs command the tests call is listed
// there.
const std::vector<std::string> kFsCommands{
    "plugin:fs|exists",
    "plugin:fs|mkdir",
    "plugin:fs|read_dir",
    "plugin:fs|read_file",
    "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines",
    "plugin:fs|read_text_file_lines_next",
    "plugin:fs|remove",
    "plugin:fs|rename",
    "plugin:fs|copy_file",
    "plugin:fs|write_text_file",
    "plugin:fs|replace_text_file",
};

void write_raw(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string read_raw(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FsPluginTest : public ::testing::Test {
 protected:
  // The default allow "**" matches any path (see GlobMatching), so only the scope test narrows it.
  // XDG_CONFIG_HOME and HOME are set inside `dir`, so `$APPCONFIG` and base directory 1 land under
  // dir/config.
  TestShell make(std::vector<std::string> allow = {"**"}) {
    TestShell t(testing::only(make_fs_plugin()), {},
                {kFsCommands,
                 {{"XDG_CONFIG_HOME", dir / "config"}, {"HOME", dir.path().string()}},
                 std::move(allow)});
    t.shell().setup();
    return t;
  }
  TempDir dir;
};

TEST_F(FsPluginTest, TextFilesRoundTripAppendAndCreate) {
  TestShell t = make();
  const std::string file = dir / "settings.json";
  // The non-ASCII "É" checks that UTF-8 text comes back byte for byte.
  t.value("plugin:fs|write_text_file", {{"path", file}, {"contents", "{\"schoolName\": \"École\"}"}});
  EXPECT_EQ(t.value("plugin:fs|read_text_file", {{"path", file}}), "{\"schoolName\": \"École\"}");

  // Writing replaces the whole content; append adds to it.
  t.value("plugin:fs|write_text_file", {{"path", file}, {"contents", "ab"}});
  t.value("plugin:fs|write_text_file", {{"path", file}, {"contents", "cd"}, {"append", true}});
  EXPECT_EQ(read_raw(file), "abcd");

  const std::string missing = dir / "missing.txt";
  // With "create" false, a missing file is an open failure carrying the system's text, and no file
  // is made.
  const std::string text =
      t.rejection("plugin:fs|write_text_file", {{"path", missing}, {"contents", "x"}, {"create", false}});
  EXPECT_EQ(text, "failed to open " + missing + ": No such file or directory");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(FsPluginTest, ReadErrorsNameThePath) {
  TestShell t = make();
  const std::string missing = dir / "nope.json";
  EXPECT_EQ(t.rejection("plugin:fs|read_text_file", {{"path", missing}}),
            "failed to open " + missing + ": No such file or directory");

  const std::string latin1 = dir / "latin1.txt";
  // The lone byte 0xC9 (201 in the read_file result) is followed by 'c', which is not a
  // continuation byte, so the text read refuses it.
  write_raw(latin1,
            "\xC9"
            "cole");
  EXPECT_EQ(t.rejection("plugin:fs|read_text_file", {{"path", latin1}}),
            "the file " + latin1 + " is not UTF-8 text");
  // The same bytes are fine as bytes.
  EXPECT_EQ(t.value("plugin:fs|read_file", {{"path", latin1}}), Json::parse("[201,99,111,108,101]"));

  // A wrong argument type is refused while the arguments are decoded, naming the key and the
  // command.
  EXPECT_EQ(t.rejection("plugin:fs|read_text_file", {{"path", 3}}),
            "invalid args `path` for command `read_text_file`: invalid type: integer `3`, expected a string");
}

TEST_F(FsPluginTest, MkdirRecursiveOrNot) {
  TestShell t = make();
  const std::string deep = dir / "a/b/c";
  // Without "recursive", a missing parent folder is an error.
  EXPECT_EQ(t.rejection("plugin:fs|mkdir", {{"path", deep}}),
            "failed to create the folder " + deep + ": No such file or directory");
  t.value("plugin:fs|mkdir", {{"path", deep}, {"recursive", true}});
  EXPECT_TRUE(fs::is_directory(deep));
  // An existing folder is no error when recursive, and is one otherwise.
  t.value("plugin:fs|mkdir", {{"path", deep}, {"recursive", true}});
  EXPECT_EQ(t.rejection("plugin:fs|mkdir", {{"path", deep}}),
            "failed to create the folder " + deep + ": File exists");

  const std::string file = dir / "plain";
  write_raw(file, "x");
  // Recursive mkdir still fails when a file stands at the path.
  EXPECT_EQ(t.rejection("plugin:fs|mkdir", {{"path", file}, {"recursive", true}}),
            "failed to create the folder " + file + ": Not a directory");
}

TEST_F(FsPluginTest, ExistsAndReadDir) {
  TestShell t = make();
  fs::create_directory(dir.path() / "pictures");
  write_raw(dir.path() / "b.txt", "");
  write_raw(dir.path() / "a.txt", "");
  // The link points to a file, so its entry below reports isFile true as well as isSymlink true.
  fs::create_symlink(dir.path() / "a.txt", dir.path() / "link");

  EXPECT_EQ(t.value("plugin:fs|exists", {{"path", dir / "a.txt"}}), true);
  EXPECT_EQ(t.value("plugin:fs|exists", {{"path", dir / "z.txt"}}), false);
  // A path through a file is simply absent.
  EXPECT_EQ(t.value("plugin:fs|exists", {{"path", dir / "a.txt/inner"}}), false);

  const Json listing = t.value("plugin:fs|read_dir", {{"path", dir.path().string()}});
  // EXPECT_EQ compares the arrays in order, so this holds only if read_dir returns entries sorted
  // by name.
  EXPECT_EQ(listing, Json::parse(R"([
    {"name": "a.txt", "isDirectory": false, "isFile": true, "isSymlink": false},
    {"name": "b.txt", "isDirectory": false, "isFile": true, "isSymlink": false},
    {"name": "link", "isDirectory": false, "isFile": true, "isSymlink": true},
    {"name": "pictures", "isDirectory": true, "isFile": false, "isSymlink": false}])"));

  EXPECT_EQ(t.rejection("plugin:fs|read_dir", {{"path", dir / "a.txt"}}),
            "failed to read the folder " + (dir / "a.txt") + ": Not a directory");
}

TEST_F(FsPluginTest, RemoveRenameCopy) {
  TestShell t = make();
  const fs::path folder = dir.path() / "data";
  fs::create_directories(folder / "pictures");
  write_raw(folder / "pictures/p.png", "png");

  // A non-empty folder needs "recursive"; a missing path is an error even when recursive.
  EXPECT_EQ(t.rejection("plugin:fs|remove", {{"path", folder.string()}}),
            "failed to remove " + folder.string() + ": Directory not empty");
  t.value("plugin:fs|remove", {{"path", folder.string()}, {"recursive", true}});
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(t.rejection("plugin:fs|remove", {{"path", folder.string()}, {"recursive", true}}),
            "failed to remove " + folder.string() + ": No such file or directory");

  const std::string a = dir / "a.txt", b = dir / "b.txt", c = dir / "c.txt";
  write_raw(a, "first");
  write_raw(b, "old");
  // The rename replaces the existing b.txt.
  t.value("plugin:fs|rename", {{"oldPath", a}, {"newPath", b}});
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(read_raw(b), "first");
  t.value("plugin:fs|copy_file", {{"fromPath", b}, {"toPath", c}});
  EXPECT_EQ(read_raw(c), "first");
  EXPECT_EQ(read_raw(b), "first");
  // a.txt no longer exists after the first rename, so renaming it fails.
  EXPECT_EQ(t.rejection("plugin:fs|rename", {{"oldPath", a}, {"newPath", c}}),
            "failed to rename " + a + " to " + c + ": No such file or directory");

  t.value("plugin:fs|remove", {{"path", c}});
  EXPECT_FALSE(fs::exists(c));
}

TEST_F(FsPluginTest, TextFileLinesAcrossCalls) {
  TestShell t = make();
  const std::string file = dir / "lines.txt";
  // Four lines ending in CRLF, LF, LF, and none: the calls give "un" with its CR dropped, "deux",
  // "", "trois", then null at the end.
  write_raw(file, "un\r\ndeux\n\ntrois");
  const Json rid = t.value("plugin:fs|read_text_file_lines", {{"path", file}});
  std::vector<Json> lines;
  for (int i = 0; i < 5; ++i) lines.push_back(t.value("plugin:fs|read_text_file_lines_next", {{"rid", rid}}));
  EXPECT_EQ(lines, (std::vector<Json>{"un", "deux", "", "trois", nullptr}));
  // The reader is gone once the end has been reported.
  EXPECT_EQ(t.rejection("plugin:fs|read_text_file_lines_next", {{"rid", rid}}),
            "no open line reader " + rid.dump());
}

TEST_F(FsPluginTest, BaseDirectoryJoinsRelativePaths) {
  TestShell t = make();
  const fs::path app_config = dir.path() / "config/fr.kerbelle-app";
  fs::create_directories(app_config);
  // baseDir 1 joins the relative "config.json" onto the app config folder created above.
  t.value("plugin:fs|write_text_file", {{"path", "config.json"}, {"contents", "{}"}, {"baseDir", 1}});
  EXPECT_EQ(read_raw(app_config / "config.json"), "{}");
  EXPECT_EQ(t.rejection("plugin:fs|exists", {{"path", "x"}, {"baseDir", 99}}), "unknown base directory 99");
  // An empty path is refused as invalid arguments before any base directory is applied.
  EXPECT_EQ(t.rejection("plugin:fs|exists", {{"path", ""}}),
            "invalid args `path` for command `exists`: the path is empty");
}

TEST_F(FsPluginTest, ScopeLimitsEveryCommand) {
  // Only paths under the app config folder are allowed here.
  TestShell t = make({"$APPCONFIG/**"});
  const fs::path app_config = dir.path() / "config/fr.kerbelle-app";
  fs::create_directories(app_config);
  const std::string inside = (app_config / "config.json").string();
  t.value("plugin:fs|write_text_file", {{"path", inside}, {"contents", "{}"}});

  const std::string outside = dir / "elsewhere.txt";
  // Starts under the app config folder but resolves to dir/elsewhere.txt, so the ".." steps out
  // and the path is refused; the message echoes the path as sent.
  const std::string escape = (app_config / "../../elsewhere.txt").string();
  write_raw(outside, "secret");
  for (const std::string& path : {outside, escape}) {
    EXPECT_EQ(t.rejection("plugin:fs|read_text_file", {{"path", path}}), "forbidden path: " + path);
    EXPECT_EQ(t.rejection("plugin:fs|remove", {{"path", path}}), "forbidden path: " + path);
  }
  // Both ends of a copy are checked.
  EXPECT_EQ(t.rejection("plugin:fs|copy_file", {{"fromPath", inside}, {"toPath", outside}}),
            "forbidden path: " + outside);
  // The refused copy left the outside file unchanged.
  EXPECT_EQ(read_raw(outside), "secret");
}

// The check and the system call must see the same path: a NUL would cut it
// short after the check. The recursive removal comes first, as the worst case.
TEST_F(FsPluginTest, PathsWithANulAreRefusedWhole) {
  TestShell t = make();
  const fs::path keep = dir / "keep";
  fs::create_directories(keep / "x");
  write_raw(keep / "pupils.txt", "Léa");
  write_raw(dir / "f.txt", "text");
  // For example, nul(keep, "/x") is keep, then a NUL, then "/x"; cut at the NUL it would name keep
  // itself.
  const auto nul = [](const fs::path& before, std::string_view after) {
    return before.string() + std::string(1, '\0') + std::string(after);
  };
  struct Case {
    std::string command;
    Json args;
    std::string key;
  } cases[] = {
      {"remove", {{"path", nul(keep, "/x")}, {"recursive", true}}, "path"},
      {"remove", {{"path", nul(keep / "pupils.txt", "")}}, "path"},
      {"write_text_file", {{"path", nul(dir / "a", "b")}, {"contents", "x"}}, "path"},
      {"replace_text_file", {{"path", nul(dir / "a", "b")}, {"contents", "x"}}, "path"},
      {"read_text_file", {{"path", nul(dir / "f.txt", ".png")}}, "path"},
      {"read_file", {{"path", nul(dir / "f.txt", ".png")}}, "path"},
      {"exists", {{"path", nul(dir / "f.txt", "")}}, "path"},
      {"mkdir", {{"path", nul(dir / "new", "/deeper")}, {"recursive", true}}, "path"},
      {"read_dir", {{"path", nul(keep, "/x")}}, "path"},
      {"rename", {{"oldPath", nul(dir / "f.txt", "")}, {"newPath", dir / "g.txt"}}, "oldPath"},
      {"rename", {{"oldPath", dir / "f.txt"}, {"newPath", nul(dir / "g", ".txt")}}, "newPath"},
      {"copy_file", {{"fromPath", dir / "f.txt"}, {"toPath", nul(dir / "c", "")}}, "toPath"},
      {"write_text_file", {{"path", std::string("a\0b", 3)}, {"contents", "x"}, {"baseDir", 1}}, "path"},
  };
  // Each path must be refused as a bad argument under its own key, before any scope check or
  // system call.
  for (const auto& c : cases) {
    EXPECT_EQ(t.rejection("plugin:fs|" + c.command, c.args),
              "invalid args `" + c.key + "` for command `" + c.command + "`: the path holds a NUL character")
        << c.command << " " << c.args.dump();
  }
  // Nothing was removed or changed, and no file was made under a name cut at the NUL.
  EXPECT_EQ(read_raw(keep / "pupils.txt"), "Léa");
  EXPECT_TRUE(fs::is_directory(keep / "x"));
  EXPECT_EQ(read_raw(dir / "f.txt"), "text");
  for (const char* made : {"a", "c", "g", "g.txt", "new"}) EXPECT_FALSE(fs::exists(dir / made)) << made;
}

// The durable replacement: content replaced whole, and the temporary files
// of interrupted earlier replacements of the same file gone.
TEST_F(FsPluginTest, ReplaceTextFileReplacesWholeAndClearsLeftovers) {
  TestShell t = make();
  const fs::path file = dir / "settings.json";
  write_raw(file, "{\"old\": true}");
  // Names in the leftover form "<name>.<hex digits and dashes>.tmp"; the kept names differ in
  // suffix, middle part or base name.
  const std::vector<std::string> leftovers = {"settings.json.3f2a9c0d1e4b5a6f.tmp",
                                              "settings.json.0b7e8f6a-2c1d-4e3f-9a8b-7c6d5e4f3a2b.tmp"};
  const std::vector<std::string> kept = {"settings.json.bak", "settings.json.mine.tmp", "config.json.abc.tmp",
                                         "settings.json.unreadable-2026-12-16T10-00-00"};
  for (const auto& name : leftovers) write_raw(dir / name, "{\"trunc");
  for (const auto& name : kept) write_raw(dir / name, "keep");

  t.value("plugin:fs|replace_text_file",
          {{"path", file.string()}, {"contents", "{\n  \"schoolName\": \"École\"\n}"}});
  EXPECT_EQ(read_raw(file), "{\n  \"schoolName\": \"École\"\n}");
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(read_raw(dir / name), "keep") << name;
  // Counting every entry shows that the replacement's own temporary file is gone too.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1 + kept.size());

  const std::string missing_folder = dir / "nowhere/settings.json";
  // The message must start with the temporary file's path; only its prefix up to the dot is
  // checked.
  EXPECT_EQ(t.rejection("plugin:fs|replace_text_file", {{"path", missing_folder}, {"contents", "{}"}})
                .rfind("failed to create " + missing_folder + ".", 0),
            0u);
}

// What the file commands write is this account's alone whatever the umask:
// a replaced file does not keep the wider mode an earlier version left it
// (settings.json holds the lock's password hash).
TEST_F(FsPluginTest, WrittenAndReplacedFilesAre0600WhateverTheUmaskAndTheOldMode) {
  // Each case runs under umasks 022, 002 and 0, over no old file or old modes 0644, 0666 and 0400.
  // The result must be 0600 every time.
  TestShell t = make();
  struct Case {
    const char* command;
    std::optional<fs::perms> old_mode;  // none: the file is new
  };
  const Case cases[] = {{"plugin:fs|replace_text_file", std::nullopt},
                        {"plugin:fs|replace_text_file", fs::perms(0644)},
                        {"plugin:fs|replace_text_file", fs::perms(0666)},
                        {"plugin:fs|replace_text_file", fs::perms(0400)},
                        {"plugin:fs|write_text_file", std::nullopt}};
  // The umask is set only around the command call and 022 is restored right after, so the test's
  // own file setup runs under one fixed mask. The saved mask is restored at the end.
  const mode_t before = ::umask(022);
  for (const mode_t mask : {022, 002, 0}) {
    for (const Case& c : cases) {
      const fs::path file = dir / "settings.json";
      fs::remove(file);
      if (c.old_mode) {
        write_raw(file, "{}");
        fs::permissions(file, *c.old_mode);
      }
      ::umask(mask);
      t.value(c.command, {{"path", file.string()}, {"contents", "{\"password\": \"5e88…\"}"}});
      ::umask(022);
      // symlink_status reads the mode of the entry itself.
      EXPECT_EQ(fs::symlink_status(file).permissions(), fs::perms(0600))
          << c.command << ", umask " << std::oct << mask << ", old mode "
          << (c.old_mode ? static_cast<unsigned>(*c.old_mode) : 0u);
    }
  }
  ::umask(before);
}

// A replacement killed at any moment leaves the old or the new content, and
// its temporary file is gone after the next replacement.
TEST(ReplaceWholeFile, KilledWritesLeaveNoTemporaryFileAfterTheNext) {
  TempDir dir;
  const fs::path file = dir / "config.json";
  // Large contents make each write last long enough for a kill to land partway through.
  const std::string old_text(200'000, 'o'), new_text(300'000, 'n');
  replace_whole_file(file, old_text);
  bool interrupted = false;
  for (int round = 0; round < 20; ++round) {
    // Each round's child rewrites one version in a loop until it is killed: new_text in even
    // rounds and old_text in odd ones.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A throw ends the child with _exit, so it never returns into the test runner.
      try {
        for (;;) replace_whole_file(file, round % 2 ? old_text : new_text);
      } catch (...) {
        ::_exit(1);
      }
    }
    // The delay grows from 5 to 24 ms, moving where the kill lands.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Whenever the kill lands, the file holds one whole version.
    const std::string now = read_raw(file);
    EXPECT_TRUE(now == old_text || now == new_text) << "round " << round << ": " << now.size() << " bytes";
    // Any entry besides the file is a temporary file left by an interrupted write.
    for (const auto& e : fs::directory_iterator(dir.path())) interrupted |= e.path() != file;
  }
  // The next replacement removes those leftovers, so the file is the only entry in the folder.
  replace_whole_file(file, "{}");
  EXPECT_EQ(read_raw(file), "{}");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"config.json"});
  // Not a failure when the machine never interrupted a write half-way, but say so.
  if (!interrupted) std::cout << "note: no kill landed inside a replacement this run\n";
}

// "*" and "?" stay within one path segment, while "**" spans any number of segments. An empty
// pattern matches only empty text.
TEST(FsScopeTest, GlobMatching) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"**", "/any/where/at/all", true},
      {"/home/u/**", "/home/u/a/b.txt", true},
      {"/home/u/**", "/home/other/a", false},
      {"/home/u/*", "/home/u/a.txt", true},
      {"/home/u/*", "/home/u/a/b.txt", false},
      {"/home/u/*.json", "/home/u/config.json", true},
      {"/home/u/*.json", "/home/u/config.jsonx", false},
      {"/home/u/?.txt", "/home/u/a.txt", true},
      {"/home/u/?.txt", "/home/u/ab.txt", false},
      {"/a/**/z", "/a/b/c/z", true},
      {"/a/**/z", "/a/b/c/y", false},
      {"", "", true},
      {"", "/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(FsScopeTest, VariablesAndDenials) {
  TempDir dir;
  const shell::UserDirs dirs = testing::user_dirs({{"XDG_CONFIG_HOME", dir / "cfg"}, {"HOME", dir / "home"}});
  FsScope scope({"$APPCONFIG/**", "$HOME/notes/*"}, {"$APPCONFIG/secret/**"}, dirs);
  EXPECT_TRUE(scope.allows(dirs.app_config / "data.sqlite"));
  EXPECT_TRUE(scope.allows(dir.path() / "home/notes/a.txt"));
  EXPECT_FALSE(scope.allows(dir.path() / "home/other.txt"));
  EXPECT_FALSE(scope.allows(dirs.app_config / "secret/key"));
  // Resolving the ".." leaves the app config folder, so no allowed glob matches.
  EXPECT_FALSE(scope.allows(dirs.app_config / "../other/x"));
  // An unknown variable throws when the scope is built, not when it is used.
  EXPECT_THROW(FsScope({"$NOWHERE/**"}, {}, dirs), std::runtime_error);
}

}  // namespace
}  // namespace kerbelle::plugins
