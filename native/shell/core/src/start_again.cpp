#include "kerbelle/shell/start_again.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "kerbelle/shell/file_modes.hpp"

extern char** environ;

namespace kerbelle::shell {
namespace {

// The new process gets only the standard streams: a descriptor that a
// library opened without close-on-exec would otherwise pass to every process
// of a chain of restarts, one more each time.
void close_on_exec_beyond_standard(int open_max) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < open_max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Between fork and exec only async-signal-safe calls: everything the child
// needs is read before the fork.
[[noreturn]] void exec_child(const char* executable, char* const* argv, char** env, mode_t mask,
                             const sigset_t& parent_mask, int report_fd, int open_max) {
  // None of this process's handlers may run here: they would act on a copy of
  // its data, or write into the pipes it shares with the child.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa {};
    if (::sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler != SIG_IGN && sa.sa_handler != SIG_DFL) {
      sa.sa_handler = SIG_DFL;
      sa.sa_flags = 0;
      ::sigaction(sig, &sa, nullptr);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &parent_mask, nullptr);
  ::umask(mask);
  close_on_exec_beyond_standard(open_max);
  ::execve(executable, argv, env);
  const int err = errno;
  (void)!::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

int start_again(const std::vector<std::string>& argv, const std::string& executable) {
  std::vector<std::string> args = argv;
  if (args.empty()) args.push_back(executable);
  std::vector<char*> cargv;
  cargv.reserve(args.size() + 1);
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const mode_t mask = starting_umask();
  struct rlimit files {};
  const int open_max = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                           ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                           : 1 << 20;

  // Closed by the exec: what is read from it is the errno of an exec that failed.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  sigset_t all;
  sigset_t kept;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &kept);
  const pid_t pid = ::fork();
  if (pid == 0) exec_child(executable.c_str(), cargv.data(), environ, mask, kept, report[1], open_max);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &kept, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return fork_error;
  }
  int err = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof err)) return 0;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return err;
}

std::string own_executable() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || path.empty()) return "/proc/self/exe";
  constexpr std::string_view replaced = " (deleted)";
  struct stat running {};
  struct stat named {};
  const bool itself = ::stat("/proc/self/exe", &running) == 0 && ::stat(path.c_str(), &named) == 0 &&
                      running.st_dev == named.st_dev && running.st_ino == named.st_ino;
  if (!itself && path.ends_with(replaced)) path.erase(path.size() - replaced.size());
  return path;
}

}  // namespace kerbelle::shell
