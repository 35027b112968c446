#pragma once
// The folders where this user's starts of the program meet: ones that only
// this user can open (owned by the effective uid, no access for others), so
// that no other account can take, bind, reach or replace what is made in
// them.
#include <filesystem>
#include <optional>
#include <vector>

#include "kerbelle/plugins/files.hpp"

namespace kerbelle::app {

struct InstanceFolder {
  plugins::Fd fd;  // the folder, open; everything in it is reached through it
  std::filesystem::path path;
  // Missing parents this opening made (a fresh home's ~/.config), which
  // the folder's last holder removes with it where they are empty.
  std::vector<std::filesystem::path> made_parents;
};

// "<configuration folder>-instance" beside the configuration folder (its
// real path), where every start of the account finds the lock whatever
// runtime folder or cache it is given, and which leaves the teacher's data
// folder (by default the configuration folder) as it is.
std::filesystem::path lock_folder_of(const std::filesystem::path& config_folder);

// That folder, open: made 0700 with its missing parents, closed to others
// when it was open to them. None when it is another account's, or a link.
// Throws std::filesystem::filesystem_error naming it when it cannot be
// made or opened.
std::optional<InstanceFolder> open_lock_folder(const std::filesystem::path& config_folder);

// "fr.kerbelle-app" in the session's runtime folder ($XDG_RUNTIME_DIR, else
// /run/user/<uid>) when that folder is this user's alone: a short path on a
// local disk for the socket. Made when missing. None otherwise.
std::optional<InstanceFolder> open_runtime_folder();

}  // namespace kerbelle::app
