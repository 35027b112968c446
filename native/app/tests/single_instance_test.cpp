// One program per configuration folder: what a later start does for each
// state of the program that holds the folder.
#include "kerbelle/app/single_instance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-instance-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    config_ = root_ / "config" / "fr.kerbelle-app";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_, config_;
};

TEST_F(SingleInstanceTest, ALaterStartDependsOnWhatTheHolderAnswers) {
  struct Case {
    const char* name;
    std::optional<PresentAnswer> answer;  // none: the holder serves nothing (still starting, another machine)
    bool releases;                        // the holder ends meanwhile
    bool shown, locked;                   // what the later start gets
  };
  const Case cases[] = {
      {"shows its window", PresentAnswer::shown, false, true, false},
      {"is ending, then ends", PresentAnswer::ending, true, false, true},
      {"does not answer", PresentAnswer::none, false, false, false},
      {"serves nothing", std::nullopt, false, false, false},
      {"serves nothing, then ends", std::nullopt, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceClaim first = claim_instance(config_, "", 200ms);
    ASSERT_TRUE(first.lock);
    std::mutex mutex;
    std::vector<std::string> asked;
    std::unique_ptr<InstanceLock::Serving> serving;
    if (c.answer) {
      serving = first.lock->serve([&](const std::string& id) {
        std::lock_guard lock(mutex);
        asked.push_back(id);
        return *c.answer;
      });
    }
    std::thread ender;
    if (c.releases) {
      ender = std::thread([&] {
        std::this_thread::sleep_for(100ms);
        serving.reset();
        first.lock.reset();
      });
    }
    // Under load the holder may take a while to end: the later start is patient enough.
    InstanceClaim second = claim_instance(config_, "kerbelle-1_TIME42", 500ms);
    if (ender.joinable()) ender.join();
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
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    InstanceClaim claim = claim_instance(config_, "", 200ms);
    const char ok = claim.lock ? 'y' : 'n';
    [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_FALSE(claim_instance(config_, "", 200ms).lock) << "taken while the holder runs";
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_TRUE(claim_instance(config_, "", 200ms).lock);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(SingleInstanceTest, EachConfigurationFolderHasItsOwnHolder) {
  InstanceClaim first = claim_instance(config_, "", 200ms);
  InstanceClaim other = claim_instance(root_ / "other-home" / "fr.kerbelle-app", "", 200ms);
  EXPECT_TRUE(first.lock);
  EXPECT_TRUE(other.lock);
  // Another text for the same folder is the same folder.
  fs::create_directory_symlink(config_, root_ / "link");
  EXPECT_FALSE(claim_instance(root_ / "link", "", 200ms).lock);
}

}  // namespace
}  // namespace kerbelle::app
