/*
 * These tests check show_in_folder, which asks a file manager on the session bus to show a file
 * and otherwise opens its folder with the desktop's default handler. Each case runs in a forked
 * child through EXPECT_EXIT, and the XDG variables point under a temporary root so that GIO sees
 * only the desktop entry and mimeapps.list written here. FakeFileManager serves ShowItems on a
 * private GTestDBus bus and records the URIs it receives. A shell script stands in for the folder
 * handler and records what it was given, and the test reads that record back. One case goes
 * through Shell::dispatch to check timing, and another launches from eight threads at once to
 * check umasks.
 */
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_backend.hpp"
#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/context.hpp"
#include "kerbelle/app/router.hpp"
#include "kerbelle/shell/file_modes.hpp"
#include "kerbelle/shell/launch.hpp"
#include "kerbelle/shell/start_again.hpp"

namespace fs = std::filesystem;
namespace shell = kerbelle::shell;
namespace ktest = kerbelle::testing;
using kerbelle::app::show_in_folder;

namespace {

// Each case runs in a process of its own: GIO keeps its session bus and its
// table of applications for the life of a process.
#define IN_OWN_PROCESS(body) \
  EXPECT_EXIT(               \
      {                      \
        body;                \
        EndOwnProcess();     \
      },                     \
      testing::ExitedWithCode(0), "")

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders first, then truncates the file or creates it.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// mkdtemp replaces the XXXXXX in tmpl's own buffer, so on success tmpl holds the path of the
// folder it created.
fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "kerbelle-show-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

// A file manager on a private session bus that records the items it was asked to show.
class FakeFileManager {
 public:
  // `delay`: how long the file manager takes before it answers.
  explicit FakeFileManager(std::chrono::milliseconds delay = {}) : delay_(delay) {
    // The bus is up before the thread starts, so Serve can read its address. The wait below
    // returns only once Serve has registered the object and requested the name, so a call made
    // right after construction reaches this service.
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    thread_ = std::thread([this] { Serve(); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  // Quitting the loop lets Serve unref its connection and context on its own thread before the bus
  // is taken down. loop_ is already set here because Serve assigns it before setting ready_.
  ~FakeFileManager() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  // Returns a copy taken under the mutex, because OnCall appends to shown_ from the serving
  // thread.
  std::string shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  // Runs on the serving thread. "^a&s" yields a null-terminated array of borrowed strings, so only
  // the array is freed. The sleep comes before the reply, so every caller waits at least delay_. A
  // null reply value answers with an empty tuple.
  static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    auto* fm = static_cast<FakeFileManager*>(self);
    if (std::string(method) == "ShowItems") {
      const gchar** uris = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(params, "(^a&s&s)", &uris, &startup);
      std::lock_guard lock(fm->mutex_);
      for (const gchar** u = uris; u && *u; ++u) fm->shown_ += std::string(*u) + "\n";
      g_free(uris);
    }
    std::this_thread::sleep_for(fm->delay_);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // A fresh main context made thread-default here means calls to the registered object are
  // dispatched on this thread's loop, not on the test's thread.
  void Serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    // These flags authenticate as a client and register with the bus. Errors are not checked.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    // The vtable is static so that it outlives the registration that points at it.
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1", info->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    // RequestName with flags 0 claims the well-known name so that clients can find the object. Its
    // reply is only released.
    GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    {
      std::lock_guard lock(mutex_);
      ready_ = true;
    }
    ready_cv_.notify_all();
    // Blocks until the destructor quits the loop. The cleanup after it releases resources in
    // reverse order of creation.
    g_main_loop_run(loop_);
    g_object_unref(connection);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::chrono::milliseconds delay_;
  GTestDBus* bus_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  std::string shown_;
};

// The desktop's default handler for folders: a script that records its argument (GIO
// hands a local folder over as its path).
fs::path install_folder_handler(const fs::path& root) {
  // The script writes its first argument to a .part file and renames it, so wait_for never reads a
  // record that is only half written.
  const fs::path record = root / "opened.txt";
  const fs::path script = root / "open-folder.sh";
  write(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".part' && mv '" + record.string() +
                    ".part' '" + record.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  // Exec takes %u, and the entry claims inode/directory. The mimeapps.list below makes it that
  // type's default handler.
  write(root / "data/applications/kerbelle-test-folders.desktop",
        "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + script.string() +
            " %u\nMimeType=inode/directory;\n");
  write(root / "config/mimeapps.list",
        "[Default Applications]\ninode/directory=kerbelle-test-folders.desktop\n");
  return record;
}

// Setting both the home and the system XDG paths leaves GIO no desktop entries except the ones
// written under root.
void use_only_folders_under(const fs::path& root) {
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
}

// Polls up to 100 times at 50 ms, about 5 s. If the file never appears, it returns what read gives
// for a missing file, an empty string.
std::string wait_for(const fs::path& file) {
  for (int i = 0; i < 100 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return read(file);
}

// Through the program's router, as the window calls it: a file manager that
// is slow to answer holds up neither the event loop nor the reply of another
// call, and its slowness does not open a second window.
void SlowFileManagerCase(const fs::path& root, const fs::path& file) {
  use_only_folders_under(root);
  const fs::path opened = install_folder_handler(root);
  // The 1500 ms delay is longer than the 1000 ms bound checked below, so a dispatch that waited
  // for the answer would fail that check.
  FakeFileManager fm(std::chrono::milliseconds(1500));
  static const shell::AssetTable no_assets({}, {}, {});
  shell::Shell shell(kerbelle::app::build_app_context(no_assets), std::make_unique<ktest::FakeBackend>(), {},
                     {}, kerbelle::app::route_command, shell::UserDirs{});
  // Measures only how long dispatch takes to return, not how long the reply takes.
  const auto send = [&](const std::string& command, const shell::Json& body, ktest::ReplyProbe& probe) {
    shell::IpcRequest req;
    req.command = command;
    req.body = body;
    req.reply = probe.channel(command);
    const auto started = std::chrono::steady_clock::now();
    shell.dispatch(std::move(req));
    return std::chrono::steady_clock::now() - started;
  };
  ktest::ReplyProbe show, other;
  const auto dispatch_time = send("show_in_folder", {{"path", file.string()}}, show);
  EXPECT_LT(dispatch_time, std::chrono::milliseconds(1000)) << "the event loop waited for the file manager";
  // This call must be answered while the show call's probe has still seen no reply.
  send("move_data", {{"srcFolder", "/a"}}, other);
  ASSERT_TRUE(other.wait());
  {
    std::lock_guard lock(show.mutex);
    EXPECT_EQ(show.calls, 0) << "the file manager had not answered yet";
  }
  ASSERT_TRUE(show.wait());
  EXPECT_TRUE(show.ok) << show.value;
  EXPECT_EQ(show.value, nullptr);
  // The URI is percent-encoded: the space becomes %20, and é becomes its UTF-8 bytes %C3%A9.
  EXPECT_EQ(fm.shown(), "file://" + root.string() + "/mes%20donn%C3%A9es/data.sqlite\n");
  // Gives a fallback launch, if one was wrongly made, time to write its record.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(opened)) << "the folder was opened as well";
}

// The process's umask as the system shows it ("0077"), read without changing it.
std::string process_umask() {
  // Reads the "Umask:" line of /proc/self/status and skips the blanks after the six-character
  // label. It returns "none" if no such line exists.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  }
  return "none";
}

// Launches from several threads at once, each kind many times over: a folder
// shown where no file manager answers, an address opened, a restart's new
// process. One program handles them all, and records under the name of what
// it was given the umask it started with.
void ManyLaunchesAtOnceCase(const fs::path& root, mode_t starting) {
  ::umask(starting);
  shell::make_new_files_private();
  use_only_folders_under(root);
  // This address names a socket that does not exist, so no bus can be reached and every folder
  // goes to the handler script.
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
  const fs::path records = root / "records";
  fs::create_directories(records);
  const fs::path script = root / "record-umask.sh";
  // The script writes sh's umask output to a file named after its argument's basename, again
  // through .part and a rename.
  write(script, "#!/bin/sh\nname=$(basename \"$1\")\numask > '" + records.string() +
                    "/'\"$name.part\" && mv '" + records.string() + "/'\"$name.part\" '" + records.string() +
                    "/'\"$name\"\n");
  fs::permissions(script, fs::perms::owner_all);
  // One entry handles both folders and the kerbelle-umask-test scheme, so every kind of launch
  // records through the same script.
  write(root / "data/applications/kerbelle-test-umask.desktop",
        "[Desktop Entry]\nType=Application\nName=Umask\nExec=" + script.string() +
            " %u\nMimeType=inode/directory;x-scheme-handler/kerbelle-umask-test;\n");
  write(root / "config/mimeapps.list",
        "[Default Applications]\ninode/directory=kerbelle-test-umask.desktop\n"
        "x-scheme-handler/kerbelle-umask-test=kerbelle-test-umask.desktop\n");

  // 8 threads × 4 rounds × 3 kinds gives 96 expected records.
  constexpr int kThreads = 8;
  constexpr int kRounds = 4;
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      const std::string id = std::to_string(t) + "-" + std::to_string(r);
      // Each file gets its own folder, so the folder's basename ("folder-3-1") names the record of
      // that launch.
      write(root / "folders" / ("folder-" + id) / "data.sqlite", "");
      for (const char* kind : {"folder-", "kerbelle-umask-test:address-", "restart-"})
        expected.push_back(kind + id);
    }
  }

  // Watched all along, from before the first launch until every child has started.
  std::atomic<bool> watching{true};
  // Only the watcher thread touches seen until it is joined, so the set needs no lock.
  std::set<std::string> seen;
  std::thread watcher([&] {
    while (watching) seen.insert(process_umask());
  });
  // A barrier: each launcher spins until all eight have started, so their launches overlap.
  std::atomic<int> ready{0};
  std::vector<std::thread> launchers;
  for (int t = 0; t < kThreads; ++t) {
    launchers.emplace_back([&, t] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        const std::string id = std::to_string(t) + "-" + std::to_string(r);
        try {
          // The basenames the script receives are "folder-t-r" for the folder,
          // "kerbelle-umask-test:address-t-r" for the address, and "restart-t-r" for the restart,
          // matching expected.
          show_in_folder((root / "folders" / ("folder-" + id) / "data.sqlite").string());
          shell::open_with_default_handler("kerbelle-umask-test:address-" + id);
        } catch (const std::exception& e) {
          ADD_FAILURE() << id << ": " << e.what();
        }
        EXPECT_EQ(shell::start_again({script.string(), "restart-" + id}, script.string()), 0) << id;
      }
    });
  }
  for (auto& l : launchers) l.join();
  // Waits at most 60 s, polling every 20 ms, for all 96 records to appear.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto all_recorded = [&] {
    for (const auto& name : expected)
      if (!fs::exists(records / name)) return false;
    return true;
  };
  while (!all_recorded() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  watching = false;
  watcher.join();

  // Every reading taken during the launches must be 0077, not only the last one.
  EXPECT_EQ(seen, std::set<std::string>{"0077"}) << "the program's own umask changed";
  EXPECT_EQ(process_umask(), "0077");
  char want[8];
  // Formats four octal digits and a newline to match sh's umask output, for example 022 gives
  // "0022\n".
  std::snprintf(want, sizeof want, "%04o\n", static_cast<unsigned>(starting));
  for (const auto& name : expected) EXPECT_EQ(read(records / name), want) << name;
}

class ShowInFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style re-runs the test binary for each death test, so SetUp runs again in the
    // child and makes a root of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    root_ = make_temp_dir();
    // A folder name with a space and a non-ASCII letter exercises URI encoding.
    file_ = root_ / "mes données" / "data.sqlite";
    write(file_, "");
  }
  void TearDown() override {
    std::error_code ec;
    // Removal errors are ignored.
    fs::remove_all(root_, ec);
  }
  // The case's own process set the fixture up again (a folder of its own) and
  // ends without tearing it down.
  [[noreturn]] void EndOwnProcess() {
    // EXPECT_EXIT wants exit code 0, so any failure recorded in the child becomes exit code 1 and
    // fails the case in the parent.
    const bool failed = HasFailure();
    TearDown();
    std::exit(failed ? 1 : 0);
  }
  fs::path root_, file_;
};

TEST_F(ShowInFolderTest, AsksTheFileManagerToShowTheFileSelected) {
  IN_OWN_PROCESS({
    use_only_folders_under(root_);
    const fs::path opened = install_folder_handler(root_);
    FakeFileManager fm;
    show_in_folder(file_.string());
    EXPECT_EQ(fm.shown(), "file://" + root_.string() + "/mes%20donn%C3%A9es/data.sqlite\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(opened)) << "the folder was opened as well";
  });
}

TEST_F(ShowInFolderTest, ASlowFileManagerDoesNotHoldUpOtherCalls) {
  IN_OWN_PROCESS(SlowFileManagerCase(root_, file_));
}

// The bus is up but nobody owns the file manager's name, so the handler must receive the file's
// parent folder.
TEST_F(ShowInFolderTest, OpensTheFolderWhenNoFileManagerAnswers) {
  IN_OWN_PROCESS({
    use_only_folders_under(root_);
    const fs::path opened = install_folder_handler(root_);
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);  // a bus without any file manager on it
    g_test_dbus_up(bus);
    show_in_folder(file_.string());
    EXPECT_EQ(wait_for(opened), file_.parent_path().string());
    g_test_dbus_down(bus);
    g_object_unref(bus);
  });
}

// With no session bus at all, the folder still has to open through the handler.
TEST_F(ShowInFolderTest, OpensTheFolderWithoutASessionBus) {
  IN_OWN_PROCESS({
    use_only_folders_under(root_);
    const fs::path opened = install_folder_handler(root_);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    show_in_folder(file_.string());
    EXPECT_EQ(wait_for(opened), file_.parent_path().string());
  });
}

// With no handler and no bus, GIO's launch error has to come back as the exception's message.
TEST_F(ShowInFolderTest, RejectsWithTheStartErrorWhenNothingCanShowTheFolder) {
  IN_OWN_PROCESS({
    use_only_folders_under(root_);  // no handler installed
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
    try {
      show_in_folder(file_.string());
      ADD_FAILURE() << "show_in_folder succeeded";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr("No application is registered"));
    }
  });
}

// Whatever the umask the program was started with: its own stays private.
TEST_F(ShowInFolderTest, ManyLaunchesAtOnceGiveEachChildTheStartingUmaskAndLeaveTheProgramPrivate) {
  // Each starting umask runs in its own child, so the umask set in one run cannot carry over to
  // the next.
  for (const mode_t starting : {mode_t{022}, mode_t{002}}) {
    SCOPED_TRACE(starting == 022 ? "started under 022" : "started under 002");
    IN_OWN_PROCESS(ManyLaunchesAtOnceCase(root_, starting));
  }
}

}  // namespace
