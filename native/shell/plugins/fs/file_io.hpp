#pragma once
// Whole-file writes with the system's error text, for the fs plugin (reads:
// kerbelle/plugins/files.hpp).
#include <filesystem>
#include <string_view>
#include <system_error>

#include "kerbelle/plugins/durable_file.hpp"
#include "kerbelle/plugins/files.hpp"

namespace kerbelle::plugins {

// "failed to <action> <path>: <system text>"
inline FileError fs_error(std::string_view action, const std::filesystem::path& path, std::error_code ec) {
  return {action, path, ec};
}
inline FileError fs_errno(std::string_view action, const std::filesystem::path& path) {
  return errno_error(action, path);
}

// `append` adds to the end; otherwise the content is replaced. Without
// `create`, a missing file is an error.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool append, bool create);

}  // namespace kerbelle::plugins
