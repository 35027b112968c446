// What the start's claim of a data folder closes to other accounts, read from
// the modes it leaves: a tree found closed is not read at all, a walk cut
// short leaves its folder open for the next start, a file with other names
// keeps the mode it shares with them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "file_fixture.hpp"
#include "kerbelle/app/data_folder_claim.hpp"
#include "kerbelle/shell/log.hpp"
#include "router_fixture.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing::write;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void set_mode(const fs::path& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p; }

// The log's warnings while it lives.
class Warnings {
 public:
  Warnings() {
    shell::install_log_sink([this](shell::Level level, const std::string& line) {
      const std::lock_guard lock(mutex_);
      if (level == shell::Level::Warn) lines_.push_back(line);
    });
  }
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;
  ~Warnings() { shell::install_log_sink(nullptr); }
  std::vector<std::string> lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class StartClosing : public testing::RouterTest {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kerbelle-closing-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    data_ = root_ / "Kerbelle";
    pictures_ = data_ / "pictures";
    write(data_ / "data.sqlite", "");
    write(data_ / "settings.json", "{}");
    fs::create_directories(pictures_);
  }
  void TearDown() override {
    release_data_folder_claims();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The start's claim, as the page makes it.
  void claim() {
    const testing::Outcome claimed = call("claim_data_folder", Json{{"path", data_.string()}});
    EXPECT_TRUE(claimed.ok) << claimed.value;
  }

  fs::path root_, data_, pictures_;
};

struct ClosingCase {
  std::string name;
  // Makes the case in the data folder's pictures (`root` beside the folder);
  // the modes expected after the start's claim, by path.
  std::function<std::map<fs::path, mode_t>(const fs::path& root, const fs::path& pictures)> make;
  std::string warned;  // a warning the claim logs, {root} for the path; none when empty
};

void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

class ClosingCases : public StartClosing, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ClosingCases, LeaveTheModesExpected) {
  const std::map<fs::path, mode_t> expected = GetParam().make(root_, pictures_);
  Warnings warnings;
  claim();
  for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
  std::string warned = GetParam().warned;
  if (const auto at = warned.find("{root}"); at != std::string::npos) warned.replace(at, 6, root_.string());
  const std::vector<std::string> lines = warnings.lines();
  if (warned.empty()) {
    EXPECT_TRUE(lines.empty()) << lines.front();
  } else {
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find(warned), std::string::npos) << lines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingCases,
    ::testing::Values(
        // As an earlier version left them: everything, the folders last.
        ClosingCase{
            "AnOpenTreeIsClosedToItsDepths",
            [](const fs::path&, const fs::path& pictures) {
              write(pictures / "classe" / "sortie" / "a.png", "picture");
              write(pictures / "b.png", "picture");
              for (const fs::path& p : {pictures, pictures / "classe", pictures / "classe" / "sortie"})
                set_mode(p, 0755);
              for (const fs::path& p : {pictures / "classe" / "sortie" / "a.png", pictures / "b.png"})
                set_mode(p, 0644);
              return std::map<fs::path, mode_t>{{pictures, 0700},
                                                {pictures / "classe", 0700},
                                                {pictures / "classe" / "sortie", 0700},
                                                {pictures / "classe" / "sortie" / "a.png", 0600},
                                                {pictures / "b.png", 0600}};
            },
            ""},
        // Nothing in a closed folder can be reached by another account: it is
        // not read, and what lies in it is left as it is.
        ClosingCase{"AClosedPicturesFolderIsNotEntered",
                    [](const fs::path&, const fs::path& pictures) {
                      write(pictures / "classe" / "a.png", "picture");
                      set_mode(pictures, 0700);
                      set_mode(pictures / "classe", 0755);
                      set_mode(pictures / "classe" / "a.png", 0644);
                      return std::map<fs::path, mode_t>{{pictures, 0700},
                                                        {pictures / "classe", 0755},
                                                        {pictures / "classe" / "a.png", 0644}};
                    },
                    ""},
        ClosingCase{"AClosedFolderInsideIsNotEntered",
                    [](const fs::path&, const fs::path& pictures) {
                      write(pictures / "fermé" / "a.png", "picture");
                      write(pictures / "b.png", "picture");
                      set_mode(pictures, 0750);
                      set_mode(pictures / "fermé", 0700);
                      set_mode(pictures / "fermé" / "a.png", 0644);
                      set_mode(pictures / "b.png", 0640);
                      return std::map<fs::path, mode_t>{{pictures, 0700},
                                                        {pictures / "fermé", 0700},
                                                        {pictures / "fermé" / "a.png", 0644},
                                                        {pictures / "b.png", 0600}};
                    },
                    ""},
        // A file of hers elsewhere that a link inside the pictures also names
        // keeps the mode she gave it.
        ClosingCase{"APictureWithAnotherNameKeepsItsMode",
                    [](const fs::path& root, const fs::path& pictures) {
                      write(root / "Documents" / "partage.txt", "shared with the class");
                      set_mode(root / "Documents" / "partage.txt", 0664);
                      fs::create_hard_link(root / "Documents" / "partage.txt", pictures / "partage.png");
                      write(pictures / "a.png", "picture");
                      set_mode(pictures / "a.png", 0644);
                      set_mode(pictures, 0755);
                      return std::map<fs::path, mode_t>{{root / "Documents" / "partage.txt", 0664},
                                                        {pictures / "a.png", 0600},
                                                        {pictures, 0700}};
                    },
                    "left open to other accounts: 1 file(s) of the pictures with other names (hard links), "
                    "which share their mode, such as {root}/Kerbelle/pictures/partage.png"},
        ClosingCase{"SettingsWithAnotherNameKeepTheirMode",
                    [](const fs::path& root, const fs::path& pictures) {
                      const fs::path settings = pictures.parent_path() / "settings.json";
                      fs::remove(settings);
                      write(root / "copie.json", "{}");
                      set_mode(root / "copie.json", 0644);
                      fs::create_hard_link(root / "copie.json", settings);
                      return std::map<fs::path, mode_t>{{root / "copie.json", 0644}};
                    },
                    "left open to other accounts: {root}/Kerbelle/settings.json: it has other names (hard "
                    "links), which share its mode"}),
    [](const ::testing::TestParamInfo<ClosingCase>& info) { return info.param.name; });

// A first start claims its folder before it writes there, then as every
// start does; a reload claims it again. Only the first claim reads the tree
// and tells what it left.
TEST_F(StartClosing, OnlyAProcesssFirstClaimClosesAndTells) {
  write(root_ / "partage.txt", "shared");
  set_mode(root_ / "partage.txt", 0664);
  fs::create_hard_link(root_ / "partage.txt", pictures_ / "partage.png");
  write(pictures_ / "a.png", "picture");
  set_mode(pictures_ / "a.png", 0644);
  set_mode(pictures_, 0755);
  Warnings warnings;
  claim();
  EXPECT_EQ(mode_of(pictures_ / "a.png"), 0600U);
  EXPECT_EQ(warnings.lines().size(), 1U);
  // Opened again behind its back: a later claim of the same process does not look.
  set_mode(pictures_, 0755);
  set_mode(pictures_ / "a.png", 0644);
  claim();
  claim();
  EXPECT_EQ(mode_of(pictures_), 0755U);
  EXPECT_EQ(mode_of(pictures_ / "a.png"), 0644U);
  EXPECT_EQ(warnings.lines().size(), 1U);
}

// Every folder of the tree that is closed holds only closed entries: a start
// ended in the middle of its walk leaves open the folders it had not done, and
// so the next start walks them again.
bool closed_only_below_closed(const fs::path& folder, std::string& why) {
  const bool closed = (mode_of(folder) & 077) == 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (closed && (mode_of(entry.path()) & 077) != 0) {
      why = entry.path().string() + " open in a closed folder";
      return false;
    }
    if (entry.is_directory() && !closed_only_below_closed(entry.path(), why)) return false;
  }
  return true;
}

constexpr int kFolders = 40, kFilesEach = 60;

void open_tree(const fs::path& pictures) {
  set_mode(pictures, 0755);
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = pictures / ("classe-" + std::to_string(f));
    set_mode(folder, 0755);
    for (int i = 0; i < kFilesEach; ++i) set_mode(folder / (std::to_string(i) + ".png"), 0644);
  }
}

// A start in a child process, ended by SIGPROF after `cpu_us` of its CPU time
// (the timer counts the walk's own time, however loaded the computer is); 0
// for one left to end. Whether it was ended.
bool start_ended_after(const fs::path& data, long cpu_us) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    release_data_folder_claims();
    if (cpu_us > 0) {
      itimerval timer{};
      timer.it_value.tv_sec = cpu_us / 1000000;
      timer.it_value.tv_usec = cpu_us % 1000000;
      ::signal(SIGPROF, SIG_DFL);
      ::setitimer(ITIMER_PROF, &timer, nullptr);
    }
    try {
      claim_data_folder_command(data);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

long cpu_us_of_children() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

TEST_F(StartClosing, AWalkCutShortIsDoneAgainAtTheNextStart) {
  for (int f = 0; f < kFolders; ++f) {
    for (int i = 0; i < kFilesEach; ++i)
      write(pictures_ / ("classe-" + std::to_string(f)) / (std::to_string(i) + ".png"), "p");
  }
  open_tree(pictures_);
  // A whole walk's CPU time, in a child as the rounds' starts.
  const long before = cpu_us_of_children();
  ASSERT_FALSE(start_ended_after(data_, 0));
  const long walk_us = std::max(cpu_us_of_children() - before, 1000L);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(1, walk_us + walk_us / 4);
  int cut = 0, partly_closed = 0;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    open_tree(pictures_);
    if (start_ended_after(data_, delay(random))) ++cut;
    std::string why;
    ASSERT_TRUE(closed_only_below_closed(pictures_, why)) << why << " (round " << round << ")";
    int closed_folders = 0;
    for (int f = 0; f < kFolders; ++f)
      closed_folders += (mode_of(pictures_ / ("classe-" + std::to_string(f))) & 077) == 0 ? 1 : 0;
    if (closed_folders > 0 && closed_folders < kFolders) ++partly_closed;
    if ((mode_of(pictures_) & 077) != 0) {
      ASSERT_FALSE(start_ended_after(data_, 0));
      EXPECT_EQ(mode_of(pictures_), 0700U) << "round " << round;
      std::string after;
      EXPECT_TRUE(closed_only_below_closed(pictures_, after)) << after;
      EXPECT_EQ(mode_of(pictures_ / ("classe-" + std::to_string(kFolders - 1)) / "0.png"), 0600U);
    }
  }
  std::printf("walk of %d entries: %ld us of CPU; %d of %d starts ended early, %d of them in the middle\n",
              kFolders * (kFilesEach + 1), walk_us, cut, kRounds, partly_closed);
}

}  // namespace
}  // namespace kerbelle::app
