// One program per configuration folder and user: what a later start does for
// each state of the program that holds the folder, and what another account
// can do to it.
#include "kerbelle/app/single_instance.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kerbelle/app/instance_folder.hpp"
#include "kerbelle/app/instance_session.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;

// A process of this test's own (as another account when `as_nobody`) that
// runs `body`, which says 'y' on `ready` once in place, and then waits to be
// ended. The test ends it however it goes.
class Child {
 public:
  Child(bool as_nobody, const std::function<bool()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      bool ok =
          !as_nobody || (::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0);
      ok = ok && body();
      const char said = ok ? 'y' : 'n';
      [[maybe_unused]] const ssize_t n = ::write(fds[1], &said, 1);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    char said = 0;
    ready_ = pid_ > 0 && ::read(fds[0], &said, 1) == 1 && said == 'y';
    ::close(fds[0]);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// How many of `attempts` another account's process could carry out (its exit status).
int count_as_nobody(const std::function<int()>& attempts) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
    ::_exit(attempts());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// In a child: holds `config` and shows its window to every later start, until the process ends.
bool hold_and_show(const fs::path& config) {
  static InstanceClaim claim;
  static std::unique_ptr<InstanceLock::Serving> serving;
  claim = claim_instance(config, "", 200ms);
  if (!claim.lock) return false;
  serving = claim.lock->serve([](const std::string&) { return PresentAnswer::shown; });
  return true;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-instance-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    config_ = root_ / "config" / "fr.kerbelle-app";
    runtime_ = root_ / "run";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    // The program's own folders only: nothing in the session's or the home's.
    for (const auto& [name, value] :
         {std::pair{"XDG_RUNTIME_DIR", runtime_}, {"XDG_CACHE_HOME", root_ / "cache"}}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::setenv(name, value.c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [name, v] : saved_) {
      if (v) {
        ::setenv(name.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_, config_, runtime_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Every row's holder is in place when the later start begins; its patience is
// the unit of each row's timing.
TEST_F(SingleInstanceTest, ALaterStartDependsOnWhatTheHolderAnswers) {
  constexpr auto patience = 500ms;
  struct Case {
    const char* name;
    std::optional<PresentAnswer> answer;  // none: the holder serves nothing (still starting, another machine)
    bool stops_serving;                   // once it has answered: then every connection is refused
    std::optional<std::chrono::milliseconds> ends_after;  // the holder's process ends
    bool shown, locked;                                   // what the later start gets
  };
  const Case cases[] = {
      {"shows its window", PresentAnswer::shown, false, std::nullopt, true, false},
      {"is ending for two patiences, then ends", PresentAnswer::ending, false, 2 * patience, false, true},
      {"says once it is ending, then refuses connections for two patiences", PresentAnswer::ending, true,
       2 * patience, false, true},
      {"does not answer for two patiences, then ends", PresentAnswer::none, false, 2 * patience, false,
       false},
      {"serves nothing", std::nullopt, false, std::nullopt, false, false},
      {"serves nothing, then ends within the patience", std::nullopt, false, patience / 4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceClaim first = claim_instance(config_, "", patience);
    ASSERT_TRUE(first.lock);
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::string> asked;
    std::unique_ptr<InstanceLock::Serving> serving;
    if (c.answer) {
      serving = first.lock->serve([&](const std::string& id) {
        std::lock_guard lock(mutex);
        asked.push_back(id);
        answered.notify_all();
        return *c.answer;
      });
    }
    std::thread stopper;
    if (c.stops_serving) {
      stopper = std::thread([&] {
        {
          std::unique_lock lock(mutex);
          answered.wait(lock, [&] { return !asked.empty(); });
        }
        serving.reset();  // after its answer is sent
      });
    }
    std::thread ender;
    if (c.ends_after) {
      ender = std::thread([&] {
        std::this_thread::sleep_for(*c.ends_after);
        if (stopper.joinable()) stopper.join();
        serving.reset();
        first.lock.reset();
      });
    }
    InstanceClaim second = claim_instance(config_, "kerbelle-1_TIME42", patience);
    if (ender.joinable()) ender.join();
    if (stopper.joinable()) stopper.join();
    EXPECT_EQ(second.shown_elsewhere, c.shown);
    EXPECT_EQ(second.lock != nullptr, c.locked);
    EXPECT_EQ(second.failure, c.shown || c.locked ? "" : unanswering_instance_text());
    if (c.answer) {
      std::lock_guard lock(mutex);
      ASSERT_FALSE(asked.empty());
      EXPECT_EQ(asked.front(), "kerbelle-1_TIME42");
    }
  }
}

TEST_F(SingleInstanceTest, AKilledHolderLeavesTheFolderToTheNextStart) {
  auto holder = std::make_unique<Child>(false, [this] {
    static InstanceClaim claim;  // held until the process is killed
    claim = claim_instance(config_, "", 200ms);
    return claim.lock != nullptr;
  });
  ASSERT_TRUE(holder->ready());
  EXPECT_FALSE(claim_instance(config_, "", 200ms).lock) << "taken while the holder runs";
  holder.reset();
  EXPECT_TRUE(claim_instance(config_, "", 200ms).lock);
}

// A stopped holder queues connections it never takes: more starts than its
// queue holds, all at once, as a teacher clicking again and again.
TEST_F(SingleInstanceTest, LaterStartsAgainstAStoppedHolderEachEndAndTheNextIsShownOnceItRuns) {
  Child holder(false, [this] { return hold_and_show(config_); });
  ASSERT_TRUE(holder.ready());
  ASSERT_TRUE(claim_instance(config_, "", 2s).shown_elsewhere);
  ::kill(holder.pid(), SIGSTOP);
  // The signal is sent, not yet taken: a start made before the child stops is answered.
  int status = 0;
  ASSERT_EQ(::waitpid(holder.pid(), &status, WUNTRACED), holder.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  std::vector<std::future<InstanceClaim>> later;
  for (int i = 0; i < 20; ++i) {
    later.push_back(std::async(std::launch::async, [this] { return claim_instance(config_, "", 300ms); }));
  }
  for (auto& start : later) {
    // Far beyond the patience: not a measure, the sign of a start that waits without limit.
    if (start.wait_for(60s) != std::future_status::ready) {
      ::kill(holder.pid(), SIGKILL);  // what such a start waits on, so that the test can end
      FAIL() << "a later start still waits for the stopped holder";
    }
    const InstanceClaim claim = start.get();
    EXPECT_FALSE(claim.shown_elsewhere);
    EXPECT_FALSE(claim.lock);
    EXPECT_EQ(claim.failure, unanswering_instance_text());
  }
  ::kill(holder.pid(), SIGCONT);
  EXPECT_TRUE(claim_instance(config_, "", 5s).shown_elsewhere);
}

// The lock is beside the configuration folder, in a folder a first start
// makes private with its parents; the socket is in the runtime folder.
TEST_F(SingleInstanceTest, EachConfigurationFolderHasItsOwnHolderAndNothingIsMadeInIt) {
  const mode_t umask_before = ::umask(022);
  const fs::path lock_folder = root_ / "config" / "fr.kerbelle-app-instance";
  InstanceClaim first = claim_instance(config_, "", 200ms);
  InstanceClaim other = claim_instance(root_ / "other-home" / "fr.kerbelle-app", "", 200ms);
  ASSERT_TRUE(first.lock);
  EXPECT_TRUE(other.lock);
  EXPECT_FALSE(fs::exists(config_));
  for (const fs::path& folder : {root_ / "config", lock_folder}) {
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
  }
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(lock_folder)) made.push_back(entry.path().filename());
  EXPECT_EQ(made, std::vector<std::string>{"instance.lock"});
  EXPECT_EQ(fs::status(lock_folder / "instance.lock").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // Another text for the same folder is the same folder, once it exists.
  fs::create_directories(config_);
  fs::create_directory_symlink(config_, root_ / "link");
  EXPECT_FALSE(claim_instance(root_ / "link", "", 200ms).lock);
  EXPECT_FALSE(claim_instance(root_ / "config" / "." / "fr.kerbelle-app", "", 200ms).lock);
  EXPECT_FALSE(claim_instance(root_ / "config" / "fr.kerbelle-app" / "", "", 200ms).lock);
  first.lock.reset();
  EXPECT_FALSE(fs::exists(lock_folder)) << "left when the holder ended";
  EXPECT_TRUE(fs::is_empty(config_));
  // A parent the claim made goes with the lock folder, unless something else was put in it meanwhile.
  EXPECT_TRUE(fs::exists(root_ / "config"));
  other.lock.reset();
  EXPECT_FALSE(fs::exists(root_ / "other-home")) << "a parent the claim made, left when its holder ended";
  ::umask(umask_before);
}

// Every start finds the lock beside the configuration folder, whatever runtime
// folder each is given: the socket's place is what the holder recorded.
TEST_F(SingleInstanceTest, ALaterStartFindsTheHolderWhateverRuntimeFolderEachIsGiven) {
  const fs::path later_run = root_ / "later-run";
  struct Case {
    const char* name;
    std::optional<fs::path> first_runtime, later_runtime;  // none: the variable is not set
    bool made_between;                                     // the later start's folder appears between them
  };
  const Case cases[] = {
      {"the runtime folder appears between the two starts", later_run, later_run, true},
      {"the first start has none, the later one has its own", std::nullopt, runtime_, false},
      {"the later start is not given the variable (su)", runtime_, std::nullopt, false},
      {"each is given another", runtime_, later_run, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(later_run);
    const auto use = [](const std::optional<fs::path>& runtime) {
      if (runtime) {
        ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
      } else {
        ::unsetenv("XDG_RUNTIME_DIR");
      }
    };
    use(c.first_runtime);
    InstanceClaim first = claim_instance(config_, "", 300ms);
    ASSERT_TRUE(first.lock);
    auto serving = first.lock->serve([](const std::string&) { return PresentAnswer::shown; });
    if (c.made_between) {
      fs::create_directory(later_run);
      fs::permissions(later_run, fs::perms::owner_all);
    }
    use(c.later_runtime);
    const InstanceClaim later = claim_instance(config_, "", 2s);
    EXPECT_TRUE(later.shown_elsewhere) << later.failure;
    EXPECT_FALSE(later.lock);
  }
}

// The holder runs in one session; the later start in another of the same
// account is told so at once, and the holder is not asked. What one of them
// was not given is unknown, not different.
TEST_F(SingleInstanceTest, ALaterStartIsShownTheWindowOnlyFromTheHoldersSession) {
  // $DISPLAY, $WAYLAND_DISPLAY, $XDG_SESSION_ID.
  struct Start {
    const char *display, *wayland, *login;
  };
  struct Case {
    const char* name;
    Start holder, later;
    bool other_host;
    bool shown;
  };
  const Start x{":1", "", "7"};
  const Case cases[] = {
      {"the same display and session", x, x, false, true},
      {"the same display written otherwise", x, {"unix:1.0", "", "7"}, false, true},
      {"the same display, started without its session's id (from the menu)", x, {":1", "", ""}, false, true},
      {"the holder started without its session's id", {":1", "", ""}, x, false, true},
      {"the same X display, the later start also given the Wayland one",
       x,
       {":1", "wayland-0", "7"},
       false,
       true},
      {"the same X display, the holder also given the Wayland one", {":1", "wayland-0", "7"}, x, false, true},
      {"the same Wayland display, the later start given no X display",
       {":1", "wayland-0", "7"},
       {"", "wayland-0", "7"},
       false,
       true},
      {"another display (a second seat, a remote desktop)", x, {":2", "", "7"}, false, false},
      {"another display, neither given its session's id", {":1", "", ""}, {":2", "", ""}, false, false},
      {"another Wayland display on the same X display",
       {":1", "wayland-0", "7"},
       {":1", "wayland-1", "7"},
       false,
       false},
      {"the same display, another login session", x, {":1", "", "8"}, false, false},
      {"the same displays, another login session",
       {":1", "wayland-0", "7"},
       {":1", "wayland-0", "8"},
       false,
       false},
      {"no display at all (a text console, ssh)", x, {"", "", ""}, false, false},
      {"another computer sharing the home", x, x, true, false},
  };
  const auto session_of = [this](const Start& start) {
    ::setenv("DISPLAY", start.display, 1);
    ::setenv("WAYLAND_DISPLAY", start.wayland, 1);
    ::setenv("XDG_SESSION_ID", start.login, 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    return this_session();
  };
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID"}) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceClaim first = claim_instance(config_, "", 300ms, session_of(c.holder));
    ASSERT_TRUE(first.lock);
    std::atomic<int> asked{0};
    auto serving = first.lock->serve([&](const std::string&) {
      ++asked;
      return PresentAnswer::shown;
    });
    InstanceSession later = session_of(c.later);
    if (c.other_host) later.host += "-other";
    const InstanceClaim claim = claim_instance(config_, "", 2s, later);
    EXPECT_EQ(claim.shown_elsewhere, c.shown);
    EXPECT_FALSE(claim.lock);
    EXPECT_EQ(claim.failure, c.shown ? "" : other_session_text());
    EXPECT_EQ(asked.load(), c.shown ? 1 : 0);
  }
}

// The serving thread meets a system that refuses it for a while (the
// holder's descriptors used up): it neither ends nor spins, and answers once
// the system lets it.
TEST_F(SingleInstanceTest, TheHolderAnswersAgainOnceItsDescriptorsAreBackAndDoesNotSpinMeanwhile) {
  struct Case {
    const char* name;
    bool limit_to_one;  // else to the descriptors it has
  };
  const Case cases[] = {{"poll refuses (fewer descriptors allowed than it waits on)", true},
                        {"accept refuses (no descriptor left)", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Limited by the holder itself before any start reaches it: no start's descriptor is open in it then.
    Child holder(false, [this, &c, before] {
      if (!hold_and_show(config_)) return false;
      rlimit limited = before;
      limited.rlim_cur = 1;
      if (!c.limit_to_one) {
        // The lowest free number: nothing new can be opened.
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowest < 0) return false;
        ::close(lowest);
        limited.rlim_cur = static_cast<rlim_t>(lowest);
      }
      return ::setrlimit(RLIMIT_NOFILE, &limited) == 0;
    });
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(claim_instance(config_, "", 300ms).failure, unanswering_instance_text());
    // The holder's processor time over two seconds: a thread that tries again at once uses most of it.
    const auto cpu_ticks = [&holder] {
      std::ifstream stat("/proc/" + std::to_string(holder.pid()) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      std::istringstream fields(text.substr(text.rfind(')') + 2));
      std::string field;
      long ticks = 0;
      for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::stol(field);  // utime, stime
      }
      return ticks;
    };
    const long used_before = cpu_ticks();
    std::this_thread::sleep_for(2s);
    EXPECT_LT(cpu_ticks() - used_before, ::sysconf(_SC_CLK_TCK) / 10) << "it spins";
    ASSERT_EQ(::prlimit(holder.pid(), RLIMIT_NOFILE, &before, nullptr), 0);
    EXPECT_TRUE(claim_instance(config_, "", 5s).shown_elsewhere);
  }
}

// What another account of the computer can make first of what a start could
// rely on, before this user's first start; then this user's starts and its
// probes. `runtime` and `cache` are what this user's environment names.
TEST_F(SingleInstanceTest, AnotherAccountCanNeitherSilenceNorReachThisUsersStarts) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a second account (nobody) beside this one needs root";
  // A home made 0755, as by useradd.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const fs::path shared = root_ / "shared";  // as /tmp
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const fs::path others = shared / "of-nobody";
  const fs::path open_runtime = root_ / "open-run";  // this user's, open to all
  const fs::path config = config_;

  // Each squat is made by the other account; `mine` is made by this user first.
  struct Case {
    const char* name;
    std::function<void()> mine;
    std::function<bool()> squat;
    std::optional<fs::path> runtime;  // none: this test's own
    std::optional<fs::path> cache;
  };
  const auto folder_for_all = [](const fs::path& p) {
    return ::mkdir(p.c_str(), 0777) == 0 && ::chmod(p.c_str(), 0777) == 0;
  };
  const Case cases[] = {
      {"made the runtime folder this user's environment names (after su)", nullptr,
       [&] { return ::mkdir(others.c_str(), 0700) == 0 && folder_for_all(others / "fr.kerbelle-app"); },
       others, std::nullopt},
      {"made the program's folder in a runtime folder open to all", [&] { folder_for_all(open_runtime); },
       [&] { return folder_for_all(open_runtime / "fr.kerbelle-app"); }, open_runtime, std::nullopt},
      {"made the folder a link in this user's runtime folder points at",
       [&] { fs::create_directory_symlink(others, runtime_ / "fr.kerbelle-app"); },
       [&] { return folder_for_all(others); }, std::nullopt, std::nullopt},
      {"made the program's cache folder in XDG_CACHE_HOME, a 1777 folder", nullptr,
       [&] {
         return folder_for_all(others) && folder_for_all(others / "fr.kerbelle-app") &&
                folder_for_all(others / "fr.kerbelle-app" / "instance");
       },
       std::nullopt, shared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::path& p : {others, open_runtime, runtime_ / "fr.kerbelle-app"}) fs::remove_all(p);
    if (c.mine) c.mine();
    Child squatter(true, c.squat);
    ASSERT_TRUE(squatter.ready());
    ::setenv("XDG_RUNTIME_DIR", c.runtime.value_or(runtime_).c_str(), 1);
    ::setenv("XDG_CACHE_HOME", c.cache.value_or(root_ / "cache").c_str(), 1);

    // This user's first start runs, and a later one reaches it.
    InstanceClaim first = claim_instance(config_, "", 300ms);
    ASSERT_TRUE(first.lock) << first.failure;
    std::atomic<int> asked{0};
    auto serving = first.lock->serve([&](const std::string&) {
      ++asked;
      return PresentAnswer::shown;
    });
    EXPECT_TRUE(claim_instance(config_, "", 2s).shown_elsewhere);
    EXPECT_EQ(asked.load(), 1);
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(shared, ec)) {
      EXPECT_TRUE(fs::is_directory(entry.path())) << "put in the other account's folder: " << entry.path();
    }
    for (const auto& entry : fs::recursive_directory_iterator(open_runtime, ec)) {
      EXPECT_TRUE(fs::is_directory(entry.path())) << "put in a folder open to all: " << entry.path();
    }

    // Nothing this user's start made can the other account open or reach.
    const fs::path lock_file = lock_folder_of(config_) / "instance.lock";
    std::ifstream lock(lock_file);
    const std::string record((std::istreambuf_iterator<char>(lock)), std::istreambuf_iterator<char>());
    const std::optional<InstanceRecord> recorded = parse_record(record);
    ASSERT_TRUE(recorded) << record;
    const std::vector<fs::path> made = {lock_file, recorded->socket};
    EXPECT_EQ(count_as_nobody([made] {
                int reached = 0;
                for (const fs::path& file : made) {
                  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
                  if (fd >= 0) ++reached, ::close(fd);
                  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
                  sockaddr_un address{};
                  address.sun_family = AF_UNIX;
                  std::strncpy(address.sun_path, file.c_str(), sizeof address.sun_path - 1);
                  if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                    ++reached;
                  ::close(sock);
                }
                return reached;
              }),
              0);

    // Its holder no longer answering, a later start is told so: no other answer is believed.
    serving.reset();
    const InstanceClaim later = claim_instance(config_, "", 300ms);
    EXPECT_FALSE(later.shown_elsewhere);
    EXPECT_EQ(later.failure, unanswering_instance_text());
  }
}

// A link in the lock folder's place is told as a link, whatever it leads to,
// and nothing is made where it leads.
TEST_F(SingleInstanceTest, ALinkInTheLockFoldersPlaceIsToldAsALink) {
  const fs::path lock_folder = lock_folder_of(config_);
  fs::create_directories(lock_folder.parent_path());
  fs::create_directories(root_ / "ailleurs");
  for (const fs::path& leads_to : {root_ / "ailleurs", root_ / "nulle part"}) {
    SCOPED_TRACE(leads_to.string());
    fs::create_directory_symlink(leads_to, lock_folder);
    const InstanceClaim claim = claim_instance(config_, "", 200ms);
    EXPECT_FALSE(claim.lock);
    EXPECT_EQ(claim.failure, lock_folder_link_text(lock_folder));
    EXPECT_TRUE(fs::is_symlink(lock_folder));
    EXPECT_FALSE(fs::exists(root_ / "nulle part"));
    EXPECT_TRUE(fs::is_empty(root_ / "ailleurs"));
    fs::remove(lock_folder);
  }
  EXPECT_EQ(
      lock_folder_link_text("/home/anne/.config/fr.kerbelle-app-instance"),
      "Kerbelle n'a pas pu démarrer : « /home/anne/.config/fr.kerbelle-app-instance » est un lien "
      "symbolique, alors que Kerbelle a besoin à cette place d'un dossier réservé à ce compte. Supprimez ce "
      "lien (Kerbelle refera le dossier lui-même), puis ouvrez Kerbelle de nouveau.");
}

// A lock folder of another account's is no place for the lock, nor one that
// cannot be made: the start is told, and does not run unguarded.
TEST_F(SingleInstanceTest, AStartWithNoPrivatePlaceForTheLockIsTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another account (nobody) needs root";
  const fs::path lock_folder = lock_folder_of(config_);
  fs::create_directories(lock_folder);
  ASSERT_EQ(::chown(lock_folder.c_str(), nobody, nobody), 0);
  const InstanceClaim claim = claim_instance(config_, "", 200ms);
  EXPECT_FALSE(claim.lock);
  EXPECT_EQ(claim.failure, not_own_folder_text(lock_folder));
  EXPECT_FALSE(fs::exists(lock_folder / "instance.lock"));
  fs::remove_all(lock_folder);

  // Made under a folder this user cannot write (as nobody, under root's 0755 one).
  fs::remove_all(root_ / "config");
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path config = config_;
  EXPECT_EQ(count_as_nobody([config] {
              try {
                claim_instance(config, "", std::chrono::milliseconds(200));
              } catch (const fs::filesystem_error& e) {
                return e.path1() == lock_folder_of(config) && e.code().value() == EACCES ? 0 : 1;
              }
              return 2;
            }),
            0);
}

}  // namespace
}  // namespace kerbelle::app
