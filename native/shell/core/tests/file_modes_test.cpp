#include "kerbelle/shell/file_modes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "kerbelle/shell/start_again.hpp"
#include "written_file.hpp"

namespace kerbelle::shell {
namespace {

namespace fs = std::filesystem;

mode_t mode_of_new_file(const fs::path& file) {
  fs::remove(file);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return 07777;
  ::close(fd);
  struct stat st {};
  ::stat(file.c_str(), &st);
  fs::remove(file);
  return st.st_mode & 07777;
}

// One case, in order: the umask is process-wide and recorded once.
TEST(FileModes, PrivateForTheProcessAndGivenBackToWhatItStarts) {
  const fs::path folder = fs::temp_directory_path() / ("kerbelle-modes-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "new";

  // Before anything is recorded, the current umask, left as it is.
  ::umask(027);
  EXPECT_EQ(starting_umask(), 027u);
  EXPECT_EQ(mode_of_new_file(file), 0640u);

  ::umask(022);
  make_new_files_private();
  EXPECT_EQ(mode_of_new_file(file), 0600u);
  EXPECT_EQ(starting_umask(), 022u);
  make_new_files_private();  // a second call must not record 077 as the starting one
  EXPECT_EQ(starting_umask(), 022u);
  EXPECT_EQ(mode_of_new_file(file), 0600u);

  // A restart's new process starts with the umask the program was given.
  const fs::path said = folder / "umask";
  ASSERT_EQ(start_again({"sh", "-c",
                         "umask > '" + said.string() + ".part' && mv '" + said.string() + ".part' '" +
                             said.string() + "'"},
                        "/bin/sh"),
            0);
  EXPECT_EQ(test_support::text_once_written(said), "0022\n");
  EXPECT_EQ(mode_of_new_file(file), 0600u);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kerbelle::shell
