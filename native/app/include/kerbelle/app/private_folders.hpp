#pragma once
// A teacher's data are her account's alone: what the program makes is closed
// to group and others (folders 0700, files 0600), as the XDG base-directory
// rules want of such folders. Homes are 0755 on many systems, so a folder
// made under the usual umask would show every pupil's record to every account.
// The umask itself: kerbelle/shell/file_modes.hpp.
#include <filesystem>

#include "kerbelle/shell/paths.hpp"

namespace kerbelle::app {

// Closes to others (plugins::close_to_others) the folders of the program's
// own that an earlier version may have left open: the configuration folder
// (the data folder until it is moved), the log folder and the one above it,
// the cache folder, the web engine's data and cache folders (named after the
// executable, as the engine names them). Says on standard error what could
// not be closed.
void close_own_folders(const shell::UserDirs& dirs);

}  // namespace kerbelle::app
