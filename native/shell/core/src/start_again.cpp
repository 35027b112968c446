#include "kerbelle/shell/start_again.hpp"

#include <spawn.h>

#include "kerbelle/shell/file_modes.hpp"

extern char** environ;

namespace kerbelle::shell {

int start_again(const std::vector<std::string>& argv, const char* executable) {
  std::vector<std::string> args = argv;
  if (args.empty()) args.emplace_back(executable);
  std::vector<char*> cargv;
  cargv.reserve(args.size() + 1);
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  const StartingUmask given_back;
  // glibc's posix_spawn reports a failed exec too, not only a failed fork.
  return posix_spawn(&pid, executable, nullptr, nullptr, cargv.data(), environ);
}

}  // namespace kerbelle::shell
