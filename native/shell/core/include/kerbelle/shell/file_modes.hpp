#pragma once
// What this process makes is private (folders 0700, files 0600) whatever
// umask it was started with: 077 from the start to the end, for every thread.
// What it starts for the teacher (a browser, a file manager, its own new
// process at a restart) is given the starting umask in the child alone, between
// its fork and its exec: only the program's own files are closed, not the
// downloads of a browser it happened to start.
#include <sys/types.h>

namespace kerbelle::shell {

// Sets the umask to 077, remembering the first one it replaced. Called once,
// before any thread; nothing changes the umask afterwards.
void make_new_files_private();

// The umask this process was started with (the one make_new_files_private
// replaced); before that has run, the current one, read without changing it.
mode_t starting_umask();

// Sets the mode of what the path descriptor `fd` (O_PATH) describes: the file
// checked through it is the one changed, never a link put in its place. 0 or
// the errno.
int change_mode_of_described(int fd, mode_t mode);

}  // namespace kerbelle::shell
