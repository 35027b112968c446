#include "kerbelle/app/startup.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "fake_backend.hpp"
#include "kerbelle/app/context.hpp"
#include "kerbelle/app/data_folder_claim.hpp"
#include "kerbelle/app/single_instance.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/shell.hpp"
#include "scoped_mount.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const shell::AssetTable& no_assets() {
  static const shell::AssetTable table({}, {}, {});
  return table;
}

// Opens its windows, then ends the loop at once with a known code.
class QuickBackend : public testing::FakeBackend {
 public:
  explicit QuickBackend(std::vector<std::string>* windows) : windows_(windows) {}
  void create_window(shell::Shell& shell, const shell::WindowConfig& config) override {
    FakeBackend::create_window(shell, config);
    windows_->push_back(config.label);
    shell_ = &shell;
  }
  void run() override {
    if (shell_) shell_->exit(5);
    FakeBackend::run();
  }

 private:
  std::vector<std::string>* windows_;
  shell::Shell* shell_ = nullptr;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kerbelle-startup-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    fs::create_directory(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    // A start sets the process's umask: later tests get theirs back.
    umask_ = ::umask(022);
    ::umask(umask_);
  }
  void TearDown() override {
    ::umask(umask_);
    for (const auto& [name, v] : saved_) {
      if (v) {
        setenv(name.c_str(), v->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(root_);
  }

  Startup startup() {
    Startup s;
    s.make_backend = [this] { return std::make_unique<QuickBackend>(&windows_); };
    s.make_context = [] { return build_app_context(no_assets()); };
    s.argv = {"kerbelle"};
    return s;
  }

  int run_capturing(const Startup& s) {
    ::testing::internal::CaptureStderr();
    const int code = run_application(s);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return code;
  }

  fs::path root_;
  mode_t umask_ = 022;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::vector<std::string> windows_;
  std::string stderr_;
};

TEST_F(StartupTest, RunsToTheLoopAndReturnsItsExitCode) {
  std::atomic<bool> on_other_thread{false};
  std::atomic<std::size_t> stack{0};
  std::string thread_name;
  Startup s = startup();
  const auto main_thread = std::this_thread::get_id();
  s.make_context = [&] {
    on_other_thread = std::this_thread::get_id() != main_thread;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    stack = size;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread_name = name;
    return build_app_context(no_assets());
  };
  EXPECT_EQ(run_capturing(s), 5) << stderr_;
  EXPECT_TRUE(on_other_thread);
  EXPECT_EQ(thread_name, "kerbelle-ctx");
  EXPECT_GE(stack.load(), std::size_t{8} << 20);
  EXPECT_EQ(windows_, std::vector<std::string>{"main"});
  EXPECT_TRUE(fs::is_regular_file(root_ / "data/fr.kerbelle-app/logs/Kerbelle.log"));
}

// The permission bits of `p` itself (a link is not followed), in octal.
std::string mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
  return text;
}

// What the uid `nobody` gets when it opens `file` for reading: 0, or the errno.
int opened_by_nobody(const fs::path& file) {
  const pid_t child = ::fork();
  if (child == 0) {
    const gid_t gid = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(255);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ::_exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whatever the umask it is started with, what the program makes is this
// account's alone, and the folders of its own that an earlier version left
// open to every account are closed by a start; a link and another account's
// folder are left as they are.
TEST_F(StartupTest, ItsFoldersAndLogAreThisAccountsAloneWhateverTheUmask) {
  const fs::path app_config = root_ / "config/fr.kerbelle-app", app_data = root_ / "data/fr.kerbelle-app";
  const fs::path logs = app_data / "logs", log = logs / "Kerbelle.log";
  // The web engine names its folders after the executable.
  const std::string engine = fs::read_symlink("/proc/self/exe").filename().string();
  const std::vector<fs::path> own = {app_config,
                                     app_data,
                                     logs,
                                     root_ / "cache/fr.kerbelle-app",
                                     root_ / "data" / engine,
                                     root_ / "cache" / engine};
  struct Case {
    const char* name;
    mode_t umask;
    mode_t left;  // the mode an earlier version left its folders and log with; 0: a first start
  };
  const Case cases[] = {{"a first start under umask 022", 022, 0},
                        {"a first start under umask 002", 002, 0},
                        {"folders left 0755 by an earlier version", 022, 0755},
                        {"folders left 0775 by an earlier version", 002, 0775},
                        {"folders left 0777", 077, 0777}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* base : {"config", "data", "cache"}) fs::remove_all(root_ / base);
    ::umask(022);
    if (c.left != 0) {
      for (const fs::path& folder : own) fs::create_directories(folder);
      std::ofstream(log) << "[2026-09-01][08:00:00][app][INFO] Léa Martin\n";
      for (const fs::path& folder : own) ::chmod(folder.c_str(), c.left);
      ::chmod(log.c_str(), c.left & 0666);
    }
    ::umask(c.umask);
    EXPECT_EQ(run_capturing(startup()), 5) << stderr_;
    ::umask(022);
    for (const fs::path& folder : {app_data, logs}) EXPECT_EQ(mode_of(folder), "0700") << folder;
    EXPECT_EQ(mode_of(log), "0600");
    if (c.left != 0) {
      for (const fs::path& folder : own) EXPECT_EQ(mode_of(folder), "0700") << folder;
    }
  }

  SCOPED_TRACE("a linked configuration folder");
  const fs::path elsewhere = root_ / "Mes données";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  fs::remove_all(app_config);
  fs::create_directory_symlink(elsewhere, app_config);
  EXPECT_EQ(run_capturing(startup()), 5) << stderr_;
  EXPECT_EQ(mode_of(elsewhere), "0755");
}

// As another account would try: the log stays closed to it, though the
// folders above it are open (as a home is on many systems).
TEST_F(StartupTest, AnotherAccountCannotReadTheLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a child as another account (nobody) needs root";
  ::umask(022);
  const fs::path open_beside = root_ / "data/open.txt";
  fs::create_directories(root_ / "data");
  std::ofstream(open_beside) << "x";
  ::chmod(root_.c_str(), 0755);
  ASSERT_EQ(opened_by_nobody(open_beside), 0) << "nobody must reach what is left open beside it";
  EXPECT_EQ(run_capturing(startup()), 5) << stderr_;
  EXPECT_EQ(opened_by_nobody(root_ / "data/fr.kerbelle-app/logs/Kerbelle.log"), EACCES);
}

// The folders as a start finds them: a move record to settle (its folders
// `source` and `target` in `base` exist, config.json names the source) and
// temporary files of a record's and of config.json's writes.
void prepare_a_move_to_settle(const fs::path& base, const fs::path& app_config) {
  for (const char* folder : {"source", "target"}) fs::create_directories(base / folder);
  fs::create_directories(app_config);
  std::ofstream(app_config / "config.json") << R"({"dataPath":")" << (base / "source").string() << R"("})";
  std::ofstream(app_config / "data-move.json")
      << R"({"srcFolder":")" << (base / "source").string() << R"(","targetFolder":")"
      << (base / "target").string() << R"(","items":[]})";
  std::ofstream(app_config / "data-move.json.0123abcd.tmp") << "{";
  std::ofstream(app_config / "config.json.4567ef.tmp") << "{";
}

// Every entry under `folder`, by path: a file's bytes, "folder" for a folder.
std::map<std::string, std::string> entries(const fs::path& folder) {
  std::map<std::string, std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory()) {
      found[it->path().string()] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      found[it->path().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
  }
  return found;
}

// Starts that fail before any window, each with its own folders, among them a
// move to settle: a start that fails before its window leaves them as they were.
TEST_F(StartupTest, AFailedStartIsToldInFrenchWith101AndLeavesTheConfigurationFolderAsItWas) {
  const std::string opening = "Kerbelle n'a pas pu démarrer : ";
  struct Case {
    const char* name;
    // Makes the fault in `data` (the XDG data folder); may set `why` to skip the case.
    std::function<void(const fs::path& data, Startup& s, std::string& why)> fault;
    std::function<std::string(const fs::path& data)> text;
    std::string technical;  // a part of the technical text
  };
  std::optional<testing::ScopedMount> read_only;
  const auto logs = [](const fs::path& data) { return data / "fr.kerbelle-app" / "logs"; };
  const auto quoted = [](const fs::path& p) { return "« " + p.string() + " »"; };
  const Case cases[] = {
      {"a file where the log folder goes",
       [&](const fs::path& data, Startup&, std::string&) {
         fs::create_directories(data / "fr.kerbelle-app");
         std::ofstream(logs(data)) << "x";
       },
       [&](const fs::path& data) {
         return opening + "le dossier du journal " + quoted(logs(data)) +
                " n'a pas pu être créé : un fichier porte déjà ce nom.";
       },
       "cannot create directories: Not a directory"},
      {"a file where the program's data folder goes",
       [&](const fs::path& data, Startup&, std::string&) {
         fs::create_directories(data);
         std::ofstream(data / "fr.kerbelle-app") << "x";
       },
       [&](const fs::path& data) {
         return opening + "le dossier du journal " + quoted(logs(data)) +
                " n'a pas pu être créé : " + quoted(data / "fr.kerbelle-app") +
                " est un fichier, et non un dossier.";
       },
       "Not a directory"},
      {"the XDG data folder a file",
       [&](const fs::path& data, Startup&, std::string&) {
         fs::create_directories(data.parent_path());
         std::ofstream(data) << "x";
       },
       [&](const fs::path& data) {
         return opening + "le dossier du journal " + quoted(logs(data)) +
                " n'a pas pu être créé : " + quoted(data) + " est un fichier, et non un dossier.";
       },
       "Not a directory"},
      {"a folder where the log file goes",
       [&](const fs::path& data, Startup&, std::string&) {
         fs::create_directories(logs(data) / "Kerbelle.log");
       },
       [&](const fs::path& data) {
         return opening + "le fichier du journal " + quoted(logs(data) / "Kerbelle.log") +
                " n'a pas pu être ouvert : un dossier porte déjà ce nom.";
       },
       "Is a directory"},
      {"an XDG data folder the account may not write in",
       [&](const fs::path& data, Startup&, std::string& why) {
         if (::geteuid() == 0) why = "permissions do not stop root; this case needs an ordinary account";
         fs::create_directories(data);
         fs::permissions(data, fs::perms::owner_write, fs::perm_options::remove);
       },
       [&](const fs::path& data) {
         return opening + "le dossier du journal " + quoted(logs(data)) +
                " n'a pas pu être créé : ce compte n'a pas le droit d'écrire dans " + quoted(data) + ".";
       },
       "Permission denied"},
      {"the XDG data folder on a read-only disk",
       [&](const fs::path& data, Startup&, std::string& why) {
         fs::create_directories(data);
         read_only.emplace(testing::ScopedMount::read_only_view(data));
         if (!read_only->ok()) why = read_only->error();
       },
       [&](const fs::path& data) {
         return opening + "le dossier du journal " + quoted(logs(data)) +
                " n'a pas pu être créé : le disque est en lecture seule.";
       },
       "Read-only file system"},
      {"a plugin's set-up that fails",
       [&](const fs::path&, Startup&, std::string&) { setenv("KERBELLE_TEST_DIALOG_OPEN", "{}", 1); },
       [&](const fs::path&) { return opening + "ses modules n'ont pas pu être préparés."; },
       "KERBELLE_TEST_DIALOG_OPEN is not a JSON array"},
      {"the context's failure",
       [&](const fs::path&, Startup& s, std::string&) {
         s.make_context = []() -> shell::AppContext { throw std::runtime_error("context exploded"); };
       },
       [&](const fs::path&) { return opening + "sa description interne n'a pas pu être établie."; },
       "context exploded"},
      {"a context thread that cannot start",
       [&](const fs::path&, Startup& s, std::string&) {
         s.context_stack_bytes = std::size_t{1} << 60;  // no system can map this
       },
       [&](const fs::path&) {
         return opening + "sa préparation n'a pas pu être lancée : la mémoire de l'ordinateur ne suffit pas.";
       },
       "unable to create thread with 8MiB stack: "},
      // The backend opens its display when it is made, as the GTK one does: before the log is made.
      {"no display",
       [&](const fs::path&, Startup& s, std::string&) {
         s.make_backend = []() -> std::unique_ptr<shell::Backend> {
           throw std::runtime_error(
               "GTK could not be initialised: no display could be opened (is DISPLAY set?)");
         };
       },
       [&](const fs::path&) { return opening + "sa fenêtre n'a pas pu être ouverte."; },
       "no display could be opened"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = root_ / std::to_string(++n), data = base / "data", config = base / "config";
    prepare_a_move_to_settle(base, config / "fr.kerbelle-app");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);

    Startup s = startup();
    std::vector<std::string> told;
    s.tell_failure = [&](const std::string& text) { told.push_back(text); };
    std::string why;
    c.fault(data, s, why);
    if (!why.empty()) {
      std::cout << "SKIPPED " << c.name << ": " << why << '\n';
      continue;
    }
    const auto config_before = entries(config), data_before = entries(data);
    const int code = run_capturing(s);
    read_only.reset();
    std::error_code ec;
    fs::permissions(data, fs::perms::owner_write, fs::perm_options::add, ec);
    unsetenv("KERBELLE_TEST_DIALOG_OPEN");

    EXPECT_EQ(code, 101);
    const std::string text = c.text(data);
    EXPECT_EQ(told, std::vector<std::string>{text});
    EXPECT_THAT(stderr_, StartsWith(text + "\nDétail technique : "));
    EXPECT_THAT(stderr_.substr(stderr_.find('\n') + 1), HasSubstr(c.technical));
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 2) << stderr_;
    EXPECT_TRUE(windows_.empty());
    EXPECT_EQ(entries(config), config_before);
    EXPECT_EQ(entries(data), data_before);
  }
}

class SingleInstanceStartupTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    config_ = root_ / "config" / "fr.kerbelle-app";
    prepare_a_move_to_settle(root_, config_);
  }
  Startup single() {
    Startup s = startup();
    s.single_instance = true;
    s.instance_patience = std::chrono::milliseconds(200);
    s.tell_failure = [this](const std::string& text) { told_.push_back(text); };
    return s;
  }
  void ExpectNothingWritten() {
    EXPECT_TRUE(windows_.empty());
    EXPECT_TRUE(fs::exists(config_ / "data-move.json"));
    EXPECT_TRUE(fs::exists(config_ / "data-move.json.0123abcd.tmp"));
    EXPECT_TRUE(fs::exists(config_ / "config.json.4567ef.tmp"));
    EXPECT_FALSE(fs::exists(root_ / "data")) << "the log folder was made";
  }
  fs::path config_;
  std::vector<std::string> told_;
};

TEST_F(SingleInstanceStartupTest, ALaterStartShowsTheRunningWindowAndEndsWith0BeforeWritingAnything) {
  InstanceClaim holder = claim_instance(config_, "", std::chrono::milliseconds(200));
  ASSERT_TRUE(holder.lock);
  std::atomic<int> asked{0};
  auto serving = holder.lock->serve([&](const std::string&) {
    ++asked;
    return PresentAnswer::shown;
  });
  EXPECT_EQ(run_capturing(single()), 0) << stderr_;
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(stderr_, "");
  ExpectNothingWritten();

  // Once that program has ended, a start takes the folder and settles the record.
  serving.reset();
  holder.lock.reset();
  EXPECT_EQ(run_capturing(single()), 5) << stderr_;
  EXPECT_EQ(windows_, std::vector<std::string>{"main"});
  EXPECT_FALSE(fs::exists(config_ / "data-move.json"));
  EXPECT_FALSE(fs::exists(config_ / "data-move.json.0123abcd.tmp"));
  EXPECT_FALSE(fs::exists(config_ / "config.json.4567ef.tmp"));
  EXPECT_TRUE(told_.empty());
}

TEST_F(SingleInstanceStartupTest, AHolderThatDoesNotAnswerEndsTheStartWithAFrenchMessage) {
  InstanceClaim holder = claim_instance(config_, "", std::chrono::milliseconds(200));
  ASSERT_TRUE(holder.lock);
  auto serving = holder.lock->serve([](const std::string&) { return PresentAnswer::none; });
  EXPECT_EQ(run_capturing(single()), 101);
  EXPECT_EQ(stderr_, unanswering_instance_text() + "\n");
  EXPECT_EQ(told_, std::vector<std::string>{unanswering_instance_text()});
  ExpectNothingWritten();
}

// A backend that shows its windows when asked and runs until the shell ends it.
class ShowingBackend : public testing::FakeBackend {
 public:
  explicit ShowingBackend(std::function<void()> on_destroy) : on_destroy_(std::move(on_destroy)) {}
  ~ShowingBackend() override {
    if (on_destroy_) on_destroy_();
  }
  ShowingBackend(const ShowingBackend&) = delete;
  ShowingBackend& operator=(const ShowingBackend&) = delete;
  void create_window(shell::Shell& shell, const shell::WindowConfig& config) override {
    FakeBackend::create_window(shell, config);
    shell_ = &shell;
  }
  void present_window(const std::string& label, const std::string& id) override {
    std::lock_guard lock(mutex_);
    presented_.push_back(label + " " + id);
  }
  std::vector<std::string> presented() {
    std::lock_guard lock(mutex_);
    return presented_;
  }
  std::atomic<shell::Shell*> shell_{nullptr};

 private:
  std::function<void()> on_destroy_;
  std::mutex mutex_;
  std::vector<std::string> presented_;
};

// Ending (its window closed, or a restart), a program still holds the folder
// a while, longer than a later start's patience: while its database closes,
// while its shell is destroyed. A start told so waits for the folder then;
// one that were told nothing would give up.
TEST_F(SingleInstanceStartupTest, TheRunningProgramShowsItsWindowUntilItIsEndingThenSaysSoUntilItEnds) {
  constexpr auto patience = std::chrono::milliseconds(400);
  constexpr auto still_ending = 2 * patience;
  for (const bool in_teardown : {false, true}) {
    SCOPED_TRACE(in_teardown ? "while its shell is destroyed" : "while its loop ends");
    windows_.clear();
    std::promise<void> ending;
    std::atomic<ShowingBackend*> backend{nullptr};
    Startup first = single();
    first.make_backend = [&] {
      auto b = std::make_unique<ShowingBackend>([&] {
        if (!in_teardown) return;
        ending.set_value();
        std::this_thread::sleep_for(still_ending);
      });
      backend = b.get();
      return b;
    };
    std::atomic<int> code{-1};
    std::thread running([&] { code = run_application(first); });
    // Holding the folder once its windows are made.
    while (backend.load() == nullptr || backend.load()->shell_.load() == nullptr)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));

    Startup later = single();
    later.startup_id = "desktop-7_TIME99";
    later.instance_patience = std::chrono::seconds(20);  // the first may still be starting
    EXPECT_EQ(run_application(later), 0);
    EXPECT_EQ(backend.load()->presented(), std::vector<std::string>{"main desktop-7_TIME99"});

    backend.load()->post_main([&] {
      backend.load()->shell_.load()->exit(3);
      if (in_teardown) return;
      ending.set_value();
      std::this_thread::sleep_for(still_ending);
    });
    ending.get_future().wait();
    later.instance_patience = patience;
    EXPECT_EQ(run_capturing(later), 5) << stderr_;
    running.join();
    EXPECT_EQ(code.load(), 3);
    EXPECT_EQ(windows_, std::vector<std::string>{"main"});
  }
}

// Claims its data folder with its window, as the page would, then asks for a
// restart, or ends with 5.
class RestartingBackend : public testing::FakeBackend {
 public:
  RestartingBackend(fs::path data, bool restart, std::function<void()> on_destroy = nullptr)
      : data_(std::move(data)), restart_(restart), on_destroy_(std::move(on_destroy)) {}
  ~RestartingBackend() override {
    if (on_destroy_) on_destroy_();
  }
  RestartingBackend(const RestartingBackend&) = delete;
  RestartingBackend& operator=(const RestartingBackend&) = delete;
  void create_window(shell::Shell& shell, const shell::WindowConfig& config) override {
    FakeBackend::create_window(shell, config);
    claim_data_folder(data_);
    shell_ = &shell;
  }
  void run() override {
    if (shell_ && restart_) shell_->restart();
    if (shell_ && !restart_) shell_->exit(5);
    FakeBackend::run();
  }

 private:
  fs::path data_;
  bool restart_;
  std::function<void()> on_destroy_;
  shell::Shell* shell_ = nullptr;
};

// Runs only as the new process of a restart below: the program's start, on
// the folders it inherits, which writes its status and standard error.
TEST(RestartProbe, StartsAsTheNewProcess) {
  const char* out = std::getenv("KERBELLE_RESTART_PROBE");
  const char* data = std::getenv("KERBELLE_RESTART_DATA");
  if (out == nullptr || data == nullptr)
    GTEST_SKIP() << "started only by a restart of SingleInstanceStartupTest";
  Startup s;
  s.make_backend = [data] { return std::make_unique<RestartingBackend>(data, false); };
  s.make_context = [] { return build_app_context(no_assets()); };
  s.single_instance = true;
  // Short: an old process met still holding the folder would end this start.
  s.instance_patience = std::chrono::milliseconds(300);
  ::testing::internal::CaptureStderr();
  const int code = run_application(s);
  const std::string said = ::testing::internal::GetCapturedStderr();
  std::ofstream(std::string(out) + ".tmp") << code << '\n' << said;
  fs::rename(std::string(out) + ".tmp", out);
}

// The old process of a restart starts the new one only once it has given up
// its data folder and its instance lock: however late it ends, the new one
// never meets it (the probe's patience is short, so one that did would fail).
TEST_F(SingleInstanceStartupTest, ARestartEndsWithTheNewProcessAloneHoweverLateTheOldOneEnds) {
  using std::chrono::seconds;
  const struct {
    const char* name;
    seconds slow_end;  // in the old one's last step, its shell's destruction
    seconds stopped;   // SIGSTOP meanwhile, then SIGCONT
  } cases[] = {
      {"its last writes slow", seconds(3), seconds(0)},
      {"stopped while it ends", seconds(0), seconds(15)},
  };
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const fs::path data = root_ / "source";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path result = root_ / ("new-process-" + std::to_string(++n));
    setenv("KERBELLE_RESTART_PROBE", result.c_str(), 1);
    setenv("KERBELLE_RESTART_DATA", data.c_str(), 1);
    // The old one says on `ending` that it is ending; stopped, it waits on
    // `resume` so that the stop finds it there, still holding everything.
    int ending[2];
    int resume[2];
    ASSERT_EQ(::pipe2(ending, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(resume, O_CLOEXEC), 0);
    const pid_t old = ::fork();
    ASSERT_GE(old, 0);
    if (old == 0) {
      Startup s = single();
      s.argv = {exe, "--gtest_filter=RestartProbe.StartsAsTheNewProcess", "--gtest_brief=1"};
      const int told = ending[1];
      const int wait_on = c.stopped > seconds(0) ? resume[0] : -1;
      const seconds slow = c.slow_end;
      s.make_backend = [&data, told, wait_on, slow] {
        return std::make_unique<RestartingBackend>(data, true, [told, wait_on, slow] {
          (void)!::write(told, "e", 1);
          char go = 0;
          if (wait_on >= 0) (void)!::read(wait_on, &go, 1);
          std::this_thread::sleep_for(slow);
        });
      };
      ::_exit(run_application(s));
    }
    ::close(ending[1]);
    ::close(resume[0]);
    char byte = 0;
    // The old one is ending, its data folder and its instance lock still held.
    const bool ends = ::read(ending[0], &byte, 1) == 1;
    ::close(ending[0]);
    EXPECT_TRUE(ends) << "the old process ended before its shell";
    if (ends && c.stopped > seconds(0)) {
      ASSERT_EQ(::kill(old, SIGSTOP), 0);
      int st = 0;
      ASSERT_EQ(::waitpid(old, &st, WUNTRACED), old);
      ASSERT_TRUE(WIFSTOPPED(st));
      std::this_thread::sleep_for(c.stopped);
      ASSERT_EQ(::kill(old, SIGCONT), 0);
    }
    (void)!::write(resume[1], "r", 1);
    ::close(resume[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(old, &status, 0), old);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (!fs::exists(result) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(result)) << "no new process ran";
    std::ifstream in(result);
    const std::string got{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(got, "5\n") << "the new process did not run alone on the data";
  }
  unsetenv("KERBELLE_RESTART_PROBE");
  unsetenv("KERBELLE_RESTART_DATA");
}

// Told once everything is given up: the data are safe, and a start from the
// menu finds the folders free.
TEST_F(SingleInstanceStartupTest, ARestartWhoseNewProcessCannotBeStartedIsToldInFrench) {
  Startup s = single();
  s.restart_executable = (root_ / "gone").string();
  s.make_backend = [this] { return std::make_unique<RestartingBackend>(root_ / "source", true); };
  bool free_when_told = false;
  s.tell_failure = [&](const std::string& text) {
    told_.push_back(text);
    free_when_told = claim_instance(config_, "", std::chrono::milliseconds(200)).lock != nullptr;
  };
  EXPECT_EQ(run_capturing(s), 101);
  const std::string text =
      "Kerbelle n'a pas pu redémarrer : son programme est introuvable. Vos données sont enregistrées : "
      "ouvrez Kerbelle de nouveau.";
  EXPECT_EQ(told_, std::vector<std::string>{text});
  EXPECT_EQ(stderr_, text + "\nDétail technique : unable to start " + (root_ / "gone").string() +
                         ": No such file or directory\n");
  EXPECT_TRUE(free_when_told);
}

TEST(Plugins, RegisteredInTheProgramsOrder) {
  std::vector<std::string> names;
  for (const auto& p : plugins::make_registered_plugins()) names.push_back(p->name());
  EXPECT_EQ(names, (std::vector<std::string>{"sql", "process", "fs", "dialog", "shell", "os", "log"}));
}

}  // namespace
}  // namespace kerbelle::app
