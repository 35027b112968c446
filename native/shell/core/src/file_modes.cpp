#include "kerbelle/shell/file_modes.hpp"

#include <sys/stat.h>

#include <atomic>

namespace kerbelle::shell {
namespace {

std::atomic<int> starting_umask{-1};

}  // namespace

void make_new_files_private() {
  const mode_t replaced = ::umask(077);
  int none = -1;
  // A restart's new process records what its old one gave back, not 077.
  starting_umask.compare_exchange_strong(none, static_cast<int>(replaced));
}

StartingUmask::StartingUmask() {
  if (const int starting = starting_umask.load(); starting >= 0) {
    kept_ = static_cast<int>(::umask(static_cast<mode_t>(starting)));
  }
}

StartingUmask::~StartingUmask() {
  if (kept_ >= 0) ::umask(static_cast<mode_t>(kept_));
}

}  // namespace kerbelle::shell
