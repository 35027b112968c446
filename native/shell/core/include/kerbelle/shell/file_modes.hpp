#pragma once
// What this process makes is private (folders 0700, files 0600) whatever
// umask it was started with. What it starts for the teacher (a browser, a
// file manager, its own new process at a restart) gets that umask back: only
// the program's own files are closed, not the downloads of a browser it
// happened to start.
#include <sys/types.h>

namespace kerbelle::shell {

// Sets the umask to 077, remembering the first one it replaced.
void make_new_files_private();

// The umask this process was started with (the one make_new_files_private
// replaced); before that has run, the current one, read without changing it.
mode_t starting_umask();

// While it lives, the umask the process was started with (none recorded:
// left as it is). For a launch on the event-loop thread: the process's own
// writes pass their modes, so the short window is harmless.
class StartingUmask {
 public:
  StartingUmask();
  ~StartingUmask();
  StartingUmask(const StartingUmask&) = delete;
  StartingUmask& operator=(const StartingUmask&) = delete;

 private:
  int kept_ = -1;
};

}  // namespace kerbelle::shell
