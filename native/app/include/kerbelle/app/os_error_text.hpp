#pragma once
// The text the commands give for a failed system call: the system's message,
// its number (which the page's causes read whatever the system's language) and
// the path it is about, "<message> (os error <N>) : <path>".
#include <filesystem>
#include <string>
#include <system_error>

namespace kerbelle::app {

std::string os_error_text(const std::error_code& ec, const std::filesystem::path& path);

// The same for an errno value.
std::string os_error_text(int err, const std::filesystem::path& path);

}  // namespace kerbelle::app
