#pragma once
// The temporary files through which a file is replaced whole: written beside
// it as "<name>.<16 hex digits>.tmp", then renamed over it, so that the file
// holds either its old content or all of the new. Those that an interrupted
// replacement left are known by their names and removed at the next
// replacement of the same file. Used by the durable writes of the fs plugin
// and by the booklet a print writes.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kerbelle::shell {

// `count` characters drawn at random from `alphabet`.
std::string random_characters(std::size_t count, std::string_view alphabet);

// A new temporary name for replacing `file_name`: "<file_name>.<16 hex
// digits>.tmp", the file's name cut (at a character boundary) where the whole
// would pass the 255 bytes a folder entry may hold.
std::string replacement_name(std::string_view file_name);

// Whether `name` is a temporary file of a replacement of `file_name`
// ("<file_name, cut as above>.<hex digits and dashes>.tmp").
bool is_replacement_leftover(std::string_view name, std::string_view file_name);

// Removes the regular files (never a link) of `folder` whose names
// `is_leftover` accepts; what cannot be listed or removed is left.
void remove_leftovers(const std::filesystem::path& folder,
                      const std::function<bool(std::string_view name)>& is_leftover);

// remove_leftovers of the replacements of `file_name`.
void remove_replacement_leftovers(const std::filesystem::path& folder, std::string_view file_name);

// Makes the renames, creations and removals of entries of `folder` durable.
// 0 or the errno.
int sync_folder(const std::filesystem::path& folder);

}  // namespace kerbelle::shell
