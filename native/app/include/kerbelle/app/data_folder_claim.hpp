#pragma once
// One program per data folder. A program holds its data folder through an
// open-file-description write lock on one byte of its data.sqlite, taken on a
// descriptor opened for writing and kept until its claims are given up or the
// process ends: the kernel drops it with the process, however it ends, so no
// claim outlives its holder, and it sits on the file itself, so it follows
// data.sqlite through a move's renames. Nothing is written into the folder
// for it. Any process that can read the file can put a read lock on that
// byte, which a write lock cannot pass: a program then claims the spare byte
// instead, and only a write lock, on either byte, is a program's claim.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kerbelle::app {

// The locked byte: far beyond SQLite's own lock bytes (0x40000000 to
// 0x400001FF), so that neither lock ever meets the other.
inline constexpr long long kDataClaimByte = 0x7FFFFFF0;
// Claimed when a reader's lock sits on the first.
inline constexpr long long kDataClaimSpareByte = kDataClaimByte + 1;

// Another program holds the folder; its text is the teacher's.
class DataFolderInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An item of the folder that this account may not write, that is another
// account's (for a replacement), or that is not what the program keeps under
// its name (for a use: a link, a named pipe, a folder for a file); its text is
// the teacher's and names the item.
class DataFolderNotThisAccounts : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class DataClaim {
  claimed,     // this process holds the folder until its claims are given up or it ends
  unlockable,  // the file system gives no such lock (some network shares): the start goes on without one
  unopened,    // data.sqlite cannot be opened for writing (no folder, no permission, a read-only disk):
               // SQLite meets the same fault and the start tells it
};

// Claims `folder`'s data.sqlite for this process; a further claim of the same
// file by this process succeeds. A folder without data.sqlite gets an empty
// one (mode 0600), which SQLite takes for a new database. Throws, having kept
// no descriptor on the file, DataFolderInUse when another program holds it
// (or read locks of other processes cover both bytes), DataFolderNotThisAccounts
// when the file exists and this account may not write it.
DataClaim claim_data_folder(const std::filesystem::path& folder);

// Whether another program holds `folder`'s data.sqlite: a write lock on
// either byte; a reader's lock is none. False when there is no data.sqlite,
// when it is this process's own (asked without a descriptor), or when the file
// system cannot tell. Throws a French sentence and the system's text when the
// file is there but cannot be opened to ask.
bool data_folder_held_elsewhere(const std::filesystem::path& folder);

// Whether `folder`'s data.sqlite is the one this process claimed (under any
// name of the folder: a link to it, a bind mount), answered without opening it.
bool data_folder_in_use_here(const std::filesystem::path& folder);

// What a folder's data are checked for before they are touched.
enum class TargetUse {
  replace,  // "Écraser": the items are removed; every one, pictures included, must be this account's
  use,      // "Utiliser": the program will write them; this account must be able to
};

// Throws DataFolderNotThisAccounts naming the first item of `folder` that
// fails the check (for a use, a symbolic link among them, and data.sqlite,
// its side files or settings.json not a regular file, pictures not a folder),
// a French sentence and the system's text when an item cannot be checked.
// Absent items pass. Opens nothing.
void check_target_items(const std::filesystem::path& folder, TargetUse use);

// Gives up this process's claims; only once its databases are closed, since
// closing a descriptor of a file drops the process's other POSIX locks on it.
void release_data_folder_claims();

// The refusals, by where the held folder is met.
std::string data_folder_in_use_at_start_text();
std::string data_folder_locked_by_readers_text();
std::string data_folder_in_use_for_move_text();
std::string data_folder_in_use_for_switch_text();
// "Utiliser" of the folder in use, under any name.
std::string same_data_folder_for_switch_text();

// The page's commands: `claim_data_folder` resolves with "claimed",
// "unlockable" or "unopened", and at a process's first claim of the folder
// closes to others its settings and pictures that an earlier version left
// open (logging what it left); `check_data_folder` resolves when the folder is
// not the one in use, this account can use its items and no other program
// holds it.
std::string claim_data_folder_command(const std::filesystem::path& folder);
void check_data_folder_command(const std::filesystem::path& folder);

}  // namespace kerbelle::app
