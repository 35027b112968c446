#pragma once
// One program per data folder. A program holds its data folder through an
// open-file-description lock on one byte of its data.sqlite, taken on a
// descriptor opened for writing and kept until the process ends: the kernel
// drops it with the process, however it ends, so no claim outlives its
// holder, and it sits on the file itself, so it follows data.sqlite through a
// move's renames. Nothing is written into the folder for it.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kerbelle::app {

// The locked byte: far beyond SQLite's own lock bytes (0x40000000 to
// 0x400001FF), so that neither lock ever meets the other.
inline constexpr long long kDataClaimByte = 0x7FFFFFF0;

// Another program holds the folder; its text is the teacher's.
class DataFolderInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class DataClaim {
  claimed,     // this process holds the folder until it ends
  unlockable,  // the file system gives no such lock (some network shares): the start goes on without one
  unopened,    // data.sqlite cannot be opened for writing (no folder, no permission, a read-only disk):
               // SQLite meets the same fault and the start tells it
};

// Claims `folder`'s data.sqlite for this process; a further claim of the same
// file by this process succeeds. A folder without data.sqlite gets an empty
// one, which SQLite takes for a new database. Throws DataFolderInUse, having
// kept no descriptor on the file, when another process holds it.
DataClaim claim_data_folder(const std::filesystem::path& folder);

// Whether another process holds `folder`'s data.sqlite. False when there is
// none, when it is this process's own, or when the file system cannot tell.
bool data_folder_held_elsewhere(const std::filesystem::path& folder);

// Gives up this process's claims; only once its databases are closed, since
// closing a descriptor of a file drops the process's other POSIX locks on it.
void release_data_folder_claims();

// The refusals, by where the held folder is met.
std::string data_folder_in_use_at_start_text();
std::string data_folder_in_use_for_move_text();
std::string data_folder_in_use_for_switch_text();

// The page's commands: `claim_data_folder` resolves with "claimed",
// "unlockable" or "unopened"; `check_data_folder` resolves when no other
// process holds the folder.
std::string claim_data_folder_command(const std::filesystem::path& folder);
void check_data_folder_command(const std::filesystem::path& folder);

}  // namespace kerbelle::app
