#include "kerbelle/shell/file_modes.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kerbelle::shell {
namespace {

std::atomic<int> recorded_umask{-1};

// umask() can only be read by setting it, which would widen the umask of
// every other thread meanwhile: the system shows it in the status file.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    } catch (const std::exception&) {
      break;
    }
  }
  return 022;
}

}  // namespace

void make_new_files_private() {
  const mode_t replaced = ::umask(077);
  int none = -1;
  // A second call replaces 077, which is not the starting one.
  recorded_umask.compare_exchange_strong(none, static_cast<int>(replaced));
}

mode_t starting_umask() {
  const int recorded = recorded_umask.load();
  return recorded >= 0 ? static_cast<mode_t>(recorded) : current_umask();
}

int change_mode_of_described(int fd, mode_t mode) {
  // fchmod does not take a path descriptor; its /proc name does.
  const std::string through = "/proc/self/fd/" + std::to_string(fd);
  return ::chmod(through.c_str(), mode) == 0 ? 0 : errno;
}

}  // namespace kerbelle::shell
