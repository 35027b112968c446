#pragma once
// Whole-file reads and writes with the system's error text, for the fs plugin.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "kerbelle/plugins/durable_file.hpp"

namespace kerbelle::plugins {

// "failed to <action> <path>: <system text>"
std::runtime_error fs_error(std::string_view action, const std::filesystem::path& path, std::error_code ec);
std::runtime_error fs_errno(std::string_view action, const std::filesystem::path& path);

std::string read_whole_file(const std::filesystem::path& path);
// `append` adds to the end; otherwise the content is replaced. Without
// `create`, a missing file is an error.
void write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool append, bool create);

// Whether `name` is a temporary file of a replacement of `file_name`
// ("<file_name>.<hex digits and dashes>.tmp").
bool is_replacement_leftover(std::string_view name, std::string_view file_name);

}  // namespace kerbelle::plugins
