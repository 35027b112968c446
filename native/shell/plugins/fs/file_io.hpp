#pragma once
// Whole-file reads and writes with the system's error text, for the fs plugin.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kerbelle::plugins {

// "failed to <action> <path>: <system text>"
std::runtime_error fs_error(std::string_view action, const std::filesystem::path& path, std::error_code ec);
std::runtime_error fs_errno(std::string_view action, const std::filesystem::path& path);

std::string read_whole_file(const std::filesystem::path& path);
// `append` adds to the end; otherwise the content is replaced. Without
// `create`, a missing file is an error.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool append, bool create);

// Replaces the file's content so that, whatever happens, it holds either the
// old or the new bytes, also after a power loss: a temporary file in the same
// folder, synced, renamed over the file, then the folder synced. Temporary
// files that an interrupted earlier replacement of the same file left behind
// are removed first. The file keeps its permissions.
void replace_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Whether `name` is a temporary file of a replacement of `file_name`
// ("<file_name>.<hex digits and dashes>.tmp").
bool is_replacement_leftover(std::string_view name, std::string_view file_name);

}  // namespace kerbelle::plugins
