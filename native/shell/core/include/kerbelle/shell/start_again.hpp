#pragma once
// A new process of this program, for a restart.
#include <string>
#include <vector>

namespace kerbelle::shell {

// Starts `executable` with `argv` (argv[0] included; an empty list gives the
// executable's path alone) in this process's environment, without waiting
// for it. Returns 0, or the errno of the failure.
int start_again(const std::vector<std::string>& argv, const char* executable = "/proc/self/exe");

}  // namespace kerbelle::shell
