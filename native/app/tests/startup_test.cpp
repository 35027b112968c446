#include "kerbelle/app/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "fake_backend.hpp"
#include "kerbelle/app/context.hpp"
#include "kerbelle/app/single_instance.hpp"
#include "kerbelle/plugins/plugins.hpp"
#include "kerbelle/shell/shell.hpp"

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
  }
  void TearDown() override {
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

TEST_F(StartupTest, LogFolderThatCannotBeCreatedEndsWith101BeforeAnyWindow) {
  std::ofstream(root_ / "data-is-a-file") << "x";
  setenv("XDG_DATA_HOME", (root_ / "data-is-a-file").c_str(), 1);
  EXPECT_EQ(run_capturing(startup()), 101);
  EXPECT_THAT(stderr_, StartsWith("error while running Kerbelle application: "));
  EXPECT_THAT(stderr_, HasSubstr("data-is-a-file"));
  EXPECT_TRUE(windows_.empty());
}

TEST_F(StartupTest, ContextFailureEndsWith101AfterItsTextAndTheFixedLine) {
  Startup s = startup();
  s.make_context = []() -> shell::AppContext { throw std::runtime_error("context exploded"); };
  EXPECT_EQ(run_capturing(s), 101);
  EXPECT_EQ(
      stderr_,
      "context exploded\nthe Kerbelle shell's generated application context panicked during creation\n");
  EXPECT_TRUE(windows_.empty());
}

TEST_F(StartupTest, ContextThreadThatCannotStartEndsWith101) {
  Startup s = startup();
  bool built = false;
  s.make_context = [&] {
    built = true;
    return build_app_context(no_assets());
  };
  s.context_stack_bytes = std::size_t{1} << 60;  // no system can map this
  EXPECT_EQ(run_capturing(s), 101);
  EXPECT_THAT(stderr_, StartsWith("unable to create thread with 8MiB stack: "));
  EXPECT_FALSE(built);
  EXPECT_TRUE(windows_.empty());
}

// The folders as a start finds them: a move record to settle (its folders
// exist, config.json names the source) and a temporary file of its write.
class SingleInstanceStartupTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    config_ = root_ / "config" / "fr.kerbelle-app";
    for (const char* folder : {"source", "target"}) fs::create_directories(root_ / folder);
    fs::create_directories(config_);
    std::ofstream(config_ / "config.json") << R"({"dataPath":")" << (root_ / "source").string() << R"("})";
    std::ofstream(config_ / "data-move.json")
        << R"({"srcFolder":")" << (root_ / "source").string() << R"(","targetFolder":")"
        << (root_ / "target").string() << R"(","items":[]})";
    std::ofstream(config_ / "data-move.json.0123abcd.tmp") << "{";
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

TEST(Plugins, RegisteredInTheProgramsOrder) {
  std::vector<std::string> names;
  for (const auto& p : plugins::make_registered_plugins()) names.push_back(p->name());
  EXPECT_EQ(names, (std::vector<std::string>{"sql", "process", "fs", "dialog", "shell", "os", "log"}));
}

}  // namespace
}  // namespace kerbelle::app
