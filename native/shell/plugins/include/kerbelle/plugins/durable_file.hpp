#pragma once
// File changes that survive a power loss, for the fs plugin and the program's
// own commands. They throw FileError (files.hpp) with the system's text.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kerbelle/plugins/files.hpp"
#include "kerbelle/shell/replacement_files.hpp"

namespace kerbelle::plugins {

// How one kind of durable write names its temporary files beside the file it
// writes (`file_name`).
struct TemporaryNames {
  // A new name, made unique by random characters.
  std::function<std::string(std::string_view file_name)> make;
  // Whether `name` is one that an interrupted write of this kind left.
  std::function<bool(std::string_view name, std::string_view file_name)> is_leftover;
};

// The action of a FileError that comes from syncing the folder: the file has
// been written and renamed into place by then.
inline constexpr std::string_view kSyncFolderAction = "sync the folder";

// Writes `path` so that, whatever happens, it holds either its old content or
// all of the new, also after a power loss: `fill` writes a temporary file in
// the same folder, which is synced, renamed over `path` (a link there is
// replaced, not followed), then the folder is synced. A failure before the
// rename removes the temporary file and leaves `path` as it was. The regular
// files (never a link) that interrupted writes of the same kind left in the
// folder are removed first. The new file is 0600 whatever the umask and
// whatever the mode of the file it replaces: what the program writes is this
// account's alone. `fill` throws std::system_error, told as a failure to
// write the temporary file.
void write_durably(const std::filesystem::path& path, const TemporaryNames& names,
                   const std::function<void(int fd)>& fill);

// All of `bytes` to `fd`. Throws std::system_error.
void write_all(int fd, std::string_view bytes);

// Temporary names and the removal of those an interrupted write left
// (kerbelle/shell/replacement_files.hpp).
using shell::random_characters;
using shell::remove_replacement_leftovers;

// Replaces the file's content durably (write_durably) through
// "<name>.<16 hex digits>.tmp", 0600; the temporary files
// an interrupted replacement of the same file left ("<name>.<hex digits and
// dashes>.tmp") are removed first.
void replace_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Makes the renames, creations and removals of entries of `folder` durable.
void sync_folder(const std::filesystem::path& folder);

}  // namespace kerbelle::plugins
