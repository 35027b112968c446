#pragma once
// File changes that survive a power loss, for the fs plugin and the program's
// own commands. Both throw std::runtime_error with the system's text.
#include <filesystem>
#include <string_view>

namespace kerbelle::plugins {

// Replaces the file's content so that, whatever happens, it holds either the
// old or the new bytes, also after a power loss: a temporary file in the same
// folder, synced, renamed over the file, then the folder synced. Temporary
// files that an interrupted earlier replacement of the same file left behind
// are removed first. The file keeps its permissions.
void replace_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Removes the regular files of `folder` that an interrupted replacement of
// its file `file_name` left ("<file_name>.<hex digits and dashes>.tmp").
void remove_replacement_leftovers(const std::filesystem::path& folder, std::string_view file_name);

// Makes the renames, creations and removals of entries of `folder` durable.
void sync_folder(const std::filesystem::path& folder);

}  // namespace kerbelle::plugins
