#pragma once
// What the desktop opens for the teacher: an address, a file or a folder, in
// the program it names as the default for it.
#include <string>

namespace kerbelle::shell {

// Opens `uri` ("file://…" for a file or a folder) with its default handler,
// found as g_app_info_launch_default_for_uri finds it: the URI's scheme's,
// else the one of the file's content type. The program started gets the
// umask this process was started with, in its own process alone
// (file_modes.hpp): any thread may call this, as often as at once. One
// started by D-Bus activation is the session's, with its umask. Throws
// std::runtime_error with GIO's text.
void open_with_default_handler(const std::string& uri);

}  // namespace kerbelle::shell
