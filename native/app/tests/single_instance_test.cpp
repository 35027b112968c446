// One program per configuration folder and user: what a later start does for
// each state of the program that holds the folder, and what another account
// can do to it.
#include "kerbelle/app/single_instance.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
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
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
  Child holder(false, [this] {
    static InstanceClaim claim;
    static std::unique_ptr<InstanceLock::Serving> serving;
    claim = claim_instance(config_, "", 200ms);
    if (!claim.lock) return false;
    serving = claim.lock->serve([](const std::string&) { return PresentAnswer::shown; });
    return true;
  });
  ASSERT_TRUE(holder.ready());
  ASSERT_TRUE(claim_instance(config_, "", 2s).shown_elsewhere);
  ::kill(holder.pid(), SIGSTOP);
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

TEST_F(SingleInstanceTest, EachConfigurationFolderHasItsOwnHolderAndNothingIsMadeInIt) {
  InstanceClaim first = claim_instance(config_, "", 200ms);
  InstanceClaim other = claim_instance(root_ / "other-home" / "fr.kerbelle-app", "", 200ms);
  EXPECT_TRUE(first.lock);
  EXPECT_TRUE(other.lock);
  EXPECT_FALSE(fs::exists(root_ / "config"));
  EXPECT_FALSE(fs::exists(root_ / "other-home"));
  // Another text for the same folder is the same folder, once it exists as before.
  fs::create_directories(config_);
  fs::create_directory_symlink(config_, root_ / "link");
  EXPECT_FALSE(claim_instance(root_ / "link", "", 200ms).lock);
  EXPECT_FALSE(claim_instance(root_ / "config" / "." / "fr.kerbelle-app", "", 200ms).lock);
}

// What another account of the computer can take of what a start could rely
// on, before this user's first start; then this user's starts and its probes.
TEST_F(SingleInstanceTest, AnotherAccountCanNeitherSilenceNorReachThisUsersStarts) {
  if (::geteuid() != 0) GTEST_SKIP() << "running a second account (nobody) beside this one needs root";
  // Folders that the other account can open, as in homes made 0755.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(config_);
  const fs::path shared = root_ / "shared";  // as /tmp
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  struct stat st {};
  ASSERT_EQ(::stat(config_.c_str(), &st), 0);
  // The folder's device and inode, world-readable in /proc/locks and /proc/net/unix.
  const std::string abstract_name = std::string(1, '\0') + "fr.kerbelle-app/instance/" +
                                    std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const fs::path config = config_;
  const fs::path others_runtime = shared / "run-of-nobody";

  const auto lock_config_folder = [config] {
    const int fd = ::open(config.c_str(), O_RDONLY | O_DIRECTORY);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  };
  // Answers "shown" to whoever connects: what a start that believed any answer would end on.
  const auto answer_on_abstract_name = [abstract_name] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, abstract_name.data(), abstract_name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract_name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0)
      return false;
    std::thread([fd] {
      for (;;) {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) continue;
        [[maybe_unused]] const ssize_t n = ::send(client, "shown\n", 6, MSG_NOSIGNAL);
        ::close(client);
      }
    }).detach();
    return true;
  };
  const auto make_tmp_names = [] {
    for (const char* name : {"/tmp/fr.kerbelle-app-0", "/tmp/fr.kerbelle-app"}) ::mkdir(name, 0777);
    return true;
  };
  // Made by the other account and named by this user's environment, as after `su`.
  const auto make_runtime_folder = [others_runtime] {
    return ::mkdir(others_runtime.c_str(), 0700) == 0 &&
           ::mkdir((others_runtime / "fr.kerbelle-app").c_str(), 0777) == 0 &&
           ::chmod((others_runtime / "fr.kerbelle-app").c_str(), 0777) == 0;
  };
  struct Case {
    const char* name;
    std::vector<std::function<bool()>> squats;
    bool runtime_is_others;
  };
  const Case cases[] = {
      {"holds a lock on the configuration folder", {lock_config_folder}, false},
      {"answers on the folder's abstract socket name", {answer_on_abstract_name}, false},
      {"made the names a start could take in /tmp", {make_tmp_names}, false},
      {"owns the runtime folder this user's environment names", {make_runtime_folder}, true},
      {"all of it", {lock_config_folder, answer_on_abstract_name, make_tmp_names, make_runtime_folder}, true},
  };
  std::vector<fs::path> made_in_tmp;
  for (const char* name : {"/tmp/fr.kerbelle-app-0", "/tmp/fr.kerbelle-app"}) {
    if (!fs::exists(name)) made_in_tmp.emplace_back(name);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(others_runtime);
    Child squatter(true, [&c] {
      for (const auto& squat : c.squats) {
        if (!squat()) return false;
      }
      return true;
    });
    ASSERT_TRUE(squatter.ready());
    if (c.runtime_is_others) ::setenv("XDG_RUNTIME_DIR", others_runtime.c_str(), 1);

    // This user's first start runs, and a later one reaches it.
    InstanceClaim first = claim_instance(config_, "", 300ms);
    ASSERT_TRUE(first.lock);
    std::atomic<int> asked{0};
    auto serving = first.lock->serve([&](const std::string&) {
      ++asked;
      return PresentAnswer::shown;
    });
    EXPECT_TRUE(claim_instance(config_, "", 2s).shown_elsewhere);
    EXPECT_EQ(asked.load(), 1);
    if (c.runtime_is_others) {
      EXPECT_TRUE(fs::is_empty(others_runtime / "fr.kerbelle-app")) << "put in the other account's folder";
    }

    // Nothing this user's start made can the other account open or reach.
    std::vector<fs::path> made;
    for (const fs::path& folder :
         {runtime_ / "fr.kerbelle-app", root_ / "cache" / "fr.kerbelle-app" / "instance",
          fs::path("/run/user/0/fr.kerbelle-app")}) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) made.push_back(entry.path());
    }
    ASSERT_GE(made.size(), 2u) << "the lock file and the socket";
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
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  for (const fs::path& name : made_in_tmp) fs::remove_all(name);
}

}  // namespace
}  // namespace kerbelle::app
