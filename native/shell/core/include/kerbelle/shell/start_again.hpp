#pragma once
// A new process of this program, for a restart.
#include <string>
#include <vector>

namespace kerbelle::shell {

// Starts `executable` with `argv` (argv[0] included; an empty list gives the
// executable's path alone) in this process's environment, with the umask this
// process was started with (file_modes.hpp), without waiting for it. Returns
// 0, or the errno of the failure, a failed exec included. Any thread may call
// it: the process's own umask is not touched.
int start_again(const std::vector<std::string>& argv, const std::string& executable);

// This program's file, by its path, as it is now: where /proc/self/exe
// leads (a program moved meanwhile is found where it went), without the
// " (deleted)" the system adds once another file has taken that path (a
// package upgrade): the program installed there now is the one the teacher
// would open. "/proc/self/exe" itself when that link cannot be read.
std::string own_executable();

}  // namespace kerbelle::shell
