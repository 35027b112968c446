/*
 * Tests Shell, whose dispatch() passes each IPC request through the ACL to registered plugins,
 * then builtins, then the window backend, while commands without a "plugin:" prefix go to the
 * program handler; every reply is settled exactly once. The ShellTest fixture owns a Shell built
 * from test_context(), a FakeBackend and ScriptedPlugin instances sharing one journal, and call()
 * dispatches and waits on a ReplyProbe. Further tests cover setup and shutdown order, window
 * labels, exit and restart codes, and start_again and own_executable, which rerun this test binary
 * filtered to a probe test that reports through a file named in an environment variable.
 */
#include "kerbelle/shell/shell.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "fake_backend.hpp"
#include "kerbelle/shell/start_again.hpp"
#include "written_file.hpp"

namespace kerbelle::shell {
namespace {

using test_support::text_once_written;
using testing::FakeBackend;
using testing::ReplyProbe;

// Answers by command name, so each way a plugin can behave is one case.
class ScriptedPlugin : public Plugin {
 public:
  // answer_ is the value "ok" resolves with and, when it reads "fail setup", the switch that makes
  // setup() throw; journal_ is not owned and must outlive the plugin.
  ScriptedPlugin(std::string name, std::string answer, std::vector<std::string>* journal)
      : name_(std::move(name)), answer_(std::move(answer)), journal_(journal) {}
  std::string name() const override { return name_; }
  void setup(Shell&) override {
    journal_->push_back("setup " + name_);
    if (answer_ == "fail setup") throw std::runtime_error("cannot set up " + name_);
  }
  void shutdown(Shell&) override { journal_->push_back("shutdown " + name_); }
  // Returns false for names it does not know, which the shell reports as not available. "later"
  // moves the reply into a runtime task, so the call settles after handle() returns. "drop"
  // returns true yet leaves the reply unsettled, which the shell turns into a "dropped its reply"
  // error.
  bool handle(Shell& shell, IpcRequest& req, std::string_view cmd) override {
    if (cmd == "ok") {
      req.reply.resolve(answer_);
    } else if (cmd == "throw") {
      throw std::runtime_error("plugin failed");
    } else if (cmd == "later") {
      shell.runtime().spawn([reply = std::move(req.reply)] { reply.resolve("from a task"); });
    } else if (cmd == "drop") {
      // taken, but never settled
    } else {
      return false;
    }
    return true;
  }

 private:
  std::string name_, answer_;
  std::vector<std::string>* journal_;
};

// The grant every command here gets: local pages in the window labelled main only.
GrantEntry main_local() { return GrantEntry{PageKind::Local, {"main"}, {}}; }

// Each listed command is granted to main_local() alone, so other windows and remote pages are
// refused. Some are granted yet served by nothing (alpha|none, menu|new, window|set_title), which
// yields the "not available" answer. Of the two windows, later has create false, so setup() opens
// main alone.
AppContext test_context() {
  std::vector<Acl::Command> allowed;
  for (const char* key : {"plugin:alpha|ok", "plugin:alpha|throw", "plugin:alpha|later", "plugin:alpha|drop",
                          "plugin:alpha|none", "plugin:beta|ok", "plugin:dup|ok", "plugin:window|title",
                          "plugin:window|set_title", "plugin:menu|new"}) {
    allowed.push_back({key, {main_local()}});
  }
  AppContext c;
  c.acl = Acl(std::move(allowed), {"**"}, {});
  c.product_name = "Kerbelle";
  c.identifier = "fr.kerbelle-app";
  WindowConfig main;
  main.label = "main";
  WindowConfig later;
  later.label = "later";
  later.create = false;
  c.windows = {main, later};
  return c;
}

class ShellTest : public ::testing::Test {
 protected:
  // backend_ is taken before the backend moves into the Shell and stays valid while shell_ lives.
  // "dup" is both registered and builtin, so which one answers shows their priority.
  ShellTest() {
    auto backend = std::make_unique<FakeBackend>();
    backend_ = backend.get();
    std::vector<std::unique_ptr<Plugin>> plugins, builtins;
    plugins.push_back(std::make_unique<ScriptedPlugin>("alpha", "ok", &journal_));
    plugins.push_back(std::make_unique<ScriptedPlugin>("dup", "registered", &journal_));
    builtins.push_back(std::make_unique<ScriptedPlugin>("beta", "builtin", &journal_));
    builtins.push_back(std::make_unique<ScriptedPlugin>("dup", "builtin", &journal_));
    shell_ = std::make_unique<Shell>(
        test_context(), std::move(backend), std::move(plugins), std::move(builtins),
        [this](Shell&, IpcRequest& req) { return handle_program(req); }, UserDirs{});
  }

  // Program handler: resolves "known" with true and throws for "handler_throws". Anything else
  // returns false, which the shell answers as not found.
  bool handle_program(IpcRequest& req) {
    if (req.command == "known") {
      req.reply.resolve(true);
      return true;
    }
    if (req.command == "handler_throws") throw std::runtime_error("body failed");
    return false;
  }

  struct Outcome {
    bool ok;
    Json value;
  };
  // Dispatches one request, waits until its reply is settled, and checks it was settled exactly
  // once; the probe's mutex is held while its result is read.
  Outcome call(const std::string& command, const std::string& window = "main",
               PageKind page = PageKind::Local) {
    ReplyProbe probe;
    IpcRequest req;
    req.command = command;
    req.window = req.webview = window;
    req.page = page;
    req.reply = probe.channel(command);
    shell_->dispatch(std::move(req));
    EXPECT_TRUE(probe.wait()) << command << " was never settled";
    std::lock_guard lock(probe.mutex);
    EXPECT_EQ(probe.calls, 1);
    return {probe.ok, probe.value};
  }

  std::vector<std::string> journal_;
  FakeBackend* backend_ = nullptr;
  std::unique_ptr<Shell> shell_;
};

// One dispatch and its expected answer: ok with the resolved value, or the error text.
struct DispatchCase {
  std::string name;
  std::string command;
  std::string window;
  PageKind page;
  bool ok;
  Json value;
};

// Test names print the case name, not the bytes of the case.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class Dispatch : public ShellTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, SettlesEveryCallOnceWithTheRightAnswer) {
  const auto& c = GetParam();
  const Outcome out = call(c.command, c.window, c.page);
  EXPECT_EQ(out.ok, c.ok);
  EXPECT_EQ(out.value, c.value);
}

// The ACL is checked first, so an unknown plugin command is refused as not allowed rather than not
// available. Program commands skip the ACL, so "known" works from any window and a remote page. In
// error texts a byte invalid as UTF-8 becomes U+FFFD while an embedded zero is kept, and an empty
// name leaves two blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dispatch,
    ::testing::Values(
        DispatchCase{"GrantedPlugin", "plugin:alpha|ok", "main", PageKind::Local, true, "ok"},
        DispatchCase{"OtherWindow", "plugin:alpha|ok", "settings", PageKind::Local, false,
                     "Command plugin:alpha|ok not allowed by ACL"},
        DispatchCase{"RemotePage", "plugin:alpha|ok", "main", PageKind::Remote, false,
                     "Command plugin:alpha|ok not allowed by ACL"},
        DispatchCase{"UnknownPluginCommandIsNotAllowed", "plugin:alpha|nonexistent", "main", PageKind::Local,
                     false, "Command plugin:alpha|nonexistent not allowed by ACL"},
        DispatchCase{"NoBar", "plugin:alpha", "main", PageKind::Local, false,
                     "Command plugin:alpha not allowed by ACL"},
        DispatchCase{"GrantedButNotOffered", "plugin:alpha|none", "main", PageKind::Local, false,
                     "Command plugin:alpha|none is not available in this shell"},
        DispatchCase{"GrantedFacilityThisShellLacks", "plugin:menu|new", "main", PageKind::Local, false,
                     "Command plugin:menu|new is not available in this shell"},
        DispatchCase{"Builtin", "plugin:beta|ok", "main", PageKind::Local, true, "builtin"},
        DispatchCase{"RegisteredBeforeBuiltin", "plugin:dup|ok", "main", PageKind::Local, true, "registered"},
        DispatchCase{"WindowGoesToBackend", "plugin:window|title", "main", PageKind::Local, true, "main"},
        DispatchCase{"WindowCommandBackendLacks", "plugin:window|set_title", "main", PageKind::Local, false,
                     "Command plugin:window|set_title is not available in this shell"},
        DispatchCase{"PluginThrows", "plugin:alpha|throw", "main", PageKind::Local, false, "plugin failed"},
        DispatchCase{"PluginDropsReply", "plugin:alpha|drop", "main", PageKind::Local, false,
                     "Command plugin:alpha|drop dropped its reply"},
        DispatchCase{"PluginRepliesFromTask", "plugin:alpha|later", "main", PageKind::Local, true,
                     "from a task"},
        DispatchCase{"ProgramCommandNeedsNoGrant", "known", "any-window", PageKind::Remote, true, true},
        DispatchCase{"ProgramCommandNotFound", "copy_picture", "main", PageKind::Local, false,
                     "Command copy_picture not found"},
        DispatchCase{"HandlerThrows", "handler_throws", "main", PageKind::Local, false, "body failed"},
        DispatchCase{"OddBytesInName", std::string("a\0\xff", 3), "main", PageKind::Local, false,
                     std::string("Command a") + '\0' + "\xEF\xBF\xBD not found"},
        DispatchCase{"EmptyName", "", "main", PageKind::Local, false, "Command  not found"}),
    [](const auto& info) { return info.param.name; });

// Registered plugins are set up before builtins, each list in order, so both dup instances are set
// up; only main is created.
TEST_F(ShellTest, SetupRunsPluginsThenBuiltinsThenOpensConfiguredWindows) {
  shell_->setup();
  EXPECT_EQ(journal_, (std::vector<std::string>{"setup alpha", "setup dup", "setup beta", "setup dup"}));
  const auto created = backend_->created();
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].label, "main");
}

// A second window labelled main throws with this error text, while a new label opens beside it.
TEST_F(ShellTest, WindowLabelsAreUnique) {
  shell_->setup();
  WindowConfig again;
  again.label = "main";
  try {
    shell_->create_window(again);
    FAIL() << "a second main window was opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(error_text(e), "La fenêtre « main » est déjà ouverte");
  }
  WindowConfig print;
  print.label = "print-window";
  shell_->create_window(print);
  EXPECT_EQ(backend_->window_labels(), (std::vector<std::string>{"main", "print-window"}));
}

// The first of two exit codes given before run() is the one run() returns, and plugins are shut
// down in the order they were set up. Destroying the shell afterwards adds no second round, so the
// journal stays at four entries.
TEST_F(ShellTest, ExitBeforeTheLoopRunsStillEndsItWithTheFirstCode) {
  shell_->exit(3);
  shell_->exit(4);
  EXPECT_EQ(shell_->run(), 3);
  EXPECT_EQ(journal_,
            (std::vector<std::string>{"shutdown alpha", "shutdown dup", "shutdown beta", "shutdown dup"}));
  shell_.reset();  // no second shutdown
  EXPECT_EQ(journal_.size(), 4u);
}

// An exit() from another thread while run() is blocked ends the loop with that code.
TEST_F(ShellTest, ExitFromAnotherThreadEndsTheLoop) {
  std::thread t([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    shell_->exit(7);
  });
  EXPECT_EQ(shell_->run(), 7);
  t.join();
}

// Without run(), destruction still shuts plugins down, starting with the first registered.
TEST_F(ShellTest, DestroyingTheShellShutsPluginsDown) {
  shell_.reset();
  EXPECT_EQ(journal_.front(), "shutdown alpha");
}

// An unknown name gives nullptr.
TEST_F(ShellTest, PluginLookupByName) {
  EXPECT_EQ(shell_->plugin("alpha")->name(), "alpha");
  EXPECT_EQ(shell_->plugin("beta")->name(), "beta");
  EXPECT_EQ(shell_->plugin("nobody"), nullptr);
}

TEST(ShellSetup, AFailingPluginStopsSetupBeforeAnyWindow) {
  std::vector<std::string> journal;
  auto backend = std::make_unique<FakeBackend>();
  FakeBackend* b = backend.get();
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<ScriptedPlugin>("first", "fail setup", &journal));
  plugins.push_back(std::make_unique<ScriptedPlugin>("second", "", &journal));
  Shell shell(test_context(), std::move(backend), std::move(plugins), {}, nullptr, UserDirs{});
  EXPECT_THROW(shell.setup(), std::runtime_error);
  EXPECT_EQ(journal, std::vector<std::string>{"setup first"});
  EXPECT_TRUE(b->created().empty());
}

// Runs only inside the process that the restart test starts.
TEST(RestartProbe, WritesItsArguments) {
  // Copies the zero-separated arguments from /proc/self/cmdline to a .tmp file and renames it into
  // place, so the waiting test never reads it half written.
  const char* out = std::getenv("KERBELLE_RESTART_PROBE");
  if (out == nullptr) GTEST_SKIP() << "started only by StartAgain";
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::ofstream(std::string(out) + ".tmp", std::ios::binary) << args;
  std::filesystem::rename(std::string(out) + ".tmp", out);
}

// The new process is started by whoever runs the shell, once the shell is
// gone: restart() itself starts nothing.
TEST(ShellRestart, EndsTheLoopWith0AndAsksForANewProcessUnlessAnExitCameFirst) {
  // restart() ends with 0 and asks for a new process. An exit() before it keeps its code and
  // cancels the request, while an exit() after it changes nothing.
  const struct {
    const char* name;
    std::function<void(Shell&)> end;
    int code;
    bool asked;
  } cases[] = {
      {"restart", [](Shell& s) { s.restart(); }, 0, true},
      {"restart twice",
       [](Shell& s) {
         s.restart();
         s.restart();
       },
       0, true},
      {"exit, then restart",
       [](Shell& s) {
         s.exit(4);
         s.restart();
       },
       4, false},
      {"restart, then exit",
       [](Shell& s) {
         s.restart();
         s.exit(4);
       },
       0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell(test_context(), std::make_unique<FakeBackend>(), {}, {}, nullptr, UserDirs{});
    EXPECT_FALSE(shell.restart_asked());
    c.end(shell);
    EXPECT_TRUE(shell.ending());
    EXPECT_EQ(shell.run(), c.code);
    EXPECT_EQ(shell.restart_asked(), c.asked);
  }
}

// Reruns this test binary filtered to RestartProbe. The variable is set before start_again() so
// the child inherits it, and unset afterwards so the probe skips in this process. The file must
// hold argv with each argument followed by a zero byte, as /proc/self/cmdline gives them.
TEST(StartAgain, StartsTheExecutableWithTheSameArguments) {
  const auto probe =
      std::filesystem::temp_directory_path() / ("kerbelle-restart-" + std::to_string(getpid()));
  std::filesystem::remove(probe);
  setenv("KERBELLE_RESTART_PROBE", probe.c_str(), 1);
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::vector<std::string> argv = {exe, "--gtest_filter=RestartProbe.WritesItsArguments",
                                         "--gtest_brief=1"};
  EXPECT_EQ(start_again(argv, exe), 0);
  unsetenv("KERBELLE_RESTART_PROBE");

  const auto got = text_once_written(probe);
  ASSERT_TRUE(got) << "the new process did not run";
  std::string want;
  for (const auto& a : argv) want += a + '\0';
  EXPECT_EQ(*got, want);
  std::filesystem::remove(probe);
}

// Runs only inside the copies that OwnExecutable starts: once told to go, it
// says which file it takes itself to be.
TEST(OwnExecutableProbe, SaysItsPath) {
  // Waits up to 20 seconds for the .go file so the parent can replace the program file first, then
  // writes own_executable() through a .tmp file renamed into place.
  const char* out = std::getenv("KERBELLE_OWN_EXE_PROBE");
  if (out == nullptr) GTEST_SKIP() << "started only by OwnExecutable";
  const std::filesystem::path go = std::string(out) + ".go";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(go) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(std::string(out) + ".tmp") << own_executable();
  std::filesystem::rename(std::string(out) + ".tmp", out);
}

// What a restart starts: the program at the path this one ran from, the one
// now installed there when an upgrade has replaced it.
TEST(OwnExecutable, IsThePathTheProgramRanFromEvenOnceReplaced) {
  namespace fs = std::filesystem;
  // Each case copies this binary into its own folder and starts it as a probe. In the replaced
  // case a fresh copy is renamed over the running file, and Linux then shows /proc/self/exe with "
  // (deleted)" appended; the third case checks that a real name ending that way is kept. All three
  // must report the path the copy was started from.
  const fs::path root = fs::temp_directory_path() / ("kerbelle-own-exe-" + std::to_string(getpid()));
  fs::create_directories(root);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const struct {
    const char* name;
    const char* file;
    bool replaced;
  } cases[] = {
      {"as installed", "kerbelle", false},
      {"replaced while it runs", "kerbelle", true},
      {"a name that looks like a replaced one's", "kerbelle (deleted)", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root / std::to_string(++n);
    fs::create_directories(folder);
    const fs::path program = folder / c.file;
    fs::copy_file(self, program);
    const fs::path out = folder / "said";
    setenv("KERBELLE_OWN_EXE_PROBE", out.c_str(), 1);
    ASSERT_EQ(
        start_again({program.string(), "--gtest_filter=OwnExecutableProbe.SaysItsPath", "--gtest_brief=1"},
                    program.string()),
        0);
    unsetenv("KERBELLE_OWN_EXE_PROBE");
    if (c.replaced) {
      fs::copy_file(self, folder / "upgrade");
      fs::rename(folder / "upgrade", program);
    }
    // Only now may the probe answer, so any replacement above happens before it reads its own
    // path.
    std::ofstream(out.string() + ".go").close();
    EXPECT_EQ(text_once_written(out, std::chrono::seconds(30)), program.string());
  }
  fs::remove_all(root);
}

// A descriptor opened without close-on-exec (as some libraries open
// /dev/urandom) stays with this process: a chain of restarts would pile them up.
TEST(StartAgain, HandsTheNewProcessOnlyTheStandardStreams) {
  namespace fs = std::filesystem;
  // A file opened without O_CLOEXEC and a pipe stay open here while a shell started through
  // start_again() lists the targets of its own descriptors; neither may appear in that list.
  const fs::path root = fs::temp_directory_path() / ("kerbelle-restart-fds-" + std::to_string(getpid()));
  fs::create_directories(root);
  const fs::path leaked = root / "opened-without-close-on-exec";
  const int file = ::open(leaked.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // The link target names this pipe as it would appear in the child's list.
  const std::string pipe_name = fs::read_symlink("/proc/self/fd/" + std::to_string(pipe_ends[0])).string();
  // The shell lists its own descriptors (the ones it was started with), one
  // target a line, through a program it starts.
  const fs::path said = root / "descriptors";
  ASSERT_EQ(start_again({"sh", "-c",
                         "readlink /proc/$$/fd/* > '" + said.string() + ".part'; mv '" + said.string() +
                             ".part' '" + said.string() + "'"},
                        "/bin/sh"),
            0);
  // The descriptors are closed only after the child has reported, so they were open the whole time
  // it was being started.
  const auto got = text_once_written(said);
  ::close(file);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  ASSERT_TRUE(got) << "the new process did not run";
  EXPECT_EQ(got->find(leaked.string()), std::string::npos) << *got;
  EXPECT_EQ(got->find(pipe_name), std::string::npos) << *got;
  fs::remove_all(root);
}

// The exec's own failure, told by the child that could not become the new process.
TEST(StartAgain, TellsWhyTheExecutableCouldNotBeStarted) {
  namespace fs = std::filesystem;
  // Three ways exec fails: no file (ENOENT), a file without execute permission (EACCES), and an
  // executable file the kernel cannot load (ENOEXEC). start_again() must return the errno its
  // child got.
  const fs::path root = fs::temp_directory_path() / ("kerbelle-start-again-" + std::to_string(getpid()));
  fs::create_directories(root);
  std::ofstream(root / "not-a-program") << "data\n";
  fs::permissions(root / "not-a-program", fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(root / "no-format") << "\177ELF garbage\n";
  fs::permissions(root / "no-format", fs::perms::owner_all);
  const struct {
    const char* name;
    int err;
  } cases[] = {{"missing", ENOENT}, {"not-a-program", EACCES}, {"no-format", ENOEXEC}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path executable = root / c.name;
    EXPECT_EQ(start_again({executable.string()}, executable.string()), c.err);
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace kerbelle::shell
