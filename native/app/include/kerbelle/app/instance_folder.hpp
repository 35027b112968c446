#pragma once
// The folder where this user's starts of the program meet: one that only
// this user can open (owned by the effective uid, mode 0700), so that no
// other account can take, bind, reach or replace what is made in it.
#include <filesystem>
#include <optional>

namespace kerbelle::app {

struct InstanceFolder {
  int fd = -1;  // the folder, open; everything in it is reached through it
  std::filesystem::path path;
};

// "fr.kerbelle-app" in the session's runtime folder ($XDG_RUNTIME_DIR, else
// /run/user/<uid>) when that folder is this user's alone; otherwise
// "instance" in the program's cache folder. Made when missing. None when no
// such folder can be had. The caller closes `fd`.
std::optional<InstanceFolder> open_instance_folder();

}  // namespace kerbelle::app
