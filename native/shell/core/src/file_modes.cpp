#include "kerbelle/shell/file_modes.hpp"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kerbelle::shell {
namespace {

std::atomic<int> recorded_umask{-1};

// umask() cannot read without setting; the kernel tells it in the status file.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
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
  // A restart's new process records what its old one gave back, not 077.
  recorded_umask.compare_exchange_strong(none, static_cast<int>(replaced));
}

mode_t starting_umask() {
  const int recorded = recorded_umask.load();
  return recorded >= 0 ? static_cast<mode_t>(recorded) : current_umask();
}

StartingUmask::StartingUmask() {
  if (const int starting = recorded_umask.load(); starting >= 0) {
    kept_ = static_cast<int>(::umask(static_cast<mode_t>(starting)));
  }
}

StartingUmask::~StartingUmask() {
  if (kept_ >= 0) ::umask(static_cast<mode_t>(kept_));
}

}  // namespace kerbelle::shell
