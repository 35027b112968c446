#include "file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "kerbelle/shell/file_modes.hpp"
#include "kerbelle/shell/replacement_files.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::plugins {

namespace fs = std::filesystem;

FileError::FileError(std::string_view action, const fs::path& path, std::error_code code)
    : std::runtime_error("failed to " + std::string(action) + " " + shell::echoed(path.string()) + ": " +
                         code.message()),
      action_(action),
      code_(code) {}

FileError errno_error(std::string_view action, const fs::path& path) {
  return {action, path, std::error_code(errno, std::generic_category())};
}

std::optional<std::string> read_to_end(int fd, const fs::path& path, std::size_t limit) {
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errno_error("read", path);
    }
    if (n == 0) return out;
    if (static_cast<std::size_t>(n) > limit - out.size()) return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string read_whole_file(const fs::path& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw errno_error("open", path);
  return *read_to_end(fd.get(), path, std::string().max_size());
}

namespace {

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// A path descriptor, never followed through a link, so that what is checked
// is what is changed. Not a real opening: closing one of those would drop the
// process's POSIX locks on the file (SQLite's, on a database in use).
Fd described(int base, const char* name) { return Fd(::openat(base, name, O_PATH | O_NOFOLLOW | O_CLOEXEC)); }

// A file of several names (hard links) shares its mode with the others,
// which may lie outside the folder being closed: not its alone to change.
constexpr const char* kSharedText = "it has other names (hard links), which share its mode";

struct Closed {
  int err = 0;          // the system's, when the change failed
  bool shared = false;  // open to others, and left so: it has other names
};

// The file or folder `fd` describes closed to group and others when it is
// this user's own; `st` is its status.
Closed close_described(int fd, const struct stat& st) {
  if (!(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0)
    return {};
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) return {0, true};
  return {shell::change_mode_of_described(fd, st.st_mode & 07700)};
}

// Deeper than any folder of pictures: what lies below is left as it is.
constexpr int kTreeDepth = 32;

// `fd` (described) and, when it is this user's folder open to others,
// everything in it; failures are noted in `out` and the rest goes on.
void close_tree(int fd, const fs::path& path, int depth, TreeClosing& out) {
  const auto failed = [&](int err) {
    if (out.failure.empty()) out.failure = shell::echoed(path.string()) + ": " + system_text(err);
  };
  const auto close_itself = [&](const struct stat& st) {
    const Closed closed = close_described(fd, st);
    if (closed.err != 0) failed(closed.err);
    if (closed.shared && out.shared++ == 0) out.first_shared = shell::echoed(path.string());
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    failed(errno);
    return;
  }
  // A folder closed to others hides what it holds: a start that finds the
  // tree closed reads none of it. Another account's is not entered.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0 || depth >= kTreeDepth) {
    close_itself(st);
    return;
  }
  // The folder read for its names through its own descriptor: a folder takes
  // no lock and gives none up.
  const int listed = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed)) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const Fd inner = described(::dirfd(dir), entry->d_name);
      if (inner.get() >= 0) close_tree(inner.get(), path / name, depth + 1, out);
    }
    ::closedir(dir);
  } else {
    failed(errno);
    if (listed >= 0) ::close(listed);
  }
  // Last: a walk cut short leaves the folder open, to be walked again at the
  // next start.
  close_itself(st);
}

}  // namespace

std::string close_to_others(const fs::path& path) {
  const Fd fd = described(AT_FDCWD, path.c_str());
  if (fd.get() < 0) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_text(errno);
  const Closed closed = close_described(fd.get(), st);
  if (closed.shared) return kSharedText;
  return closed.err == 0 ? std::string() : system_text(closed.err);
}

TreeClosing close_tree_to_others(const fs::path& path) {
  TreeClosing out;
  const Fd fd = described(AT_FDCWD, path.c_str());
  if (fd.get() >= 0) close_tree(fd.get(), path, 0, out);
  return out;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

// Attempts at a temporary name before giving up on a folder full of them.
constexpr int kNameAttempts = 100;

}  // namespace

void write_durably(const fs::path& path, const TemporaryNames& names,
                   const std::function<void(int fd)>& fill) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string file_name = path.filename().string();
  shell::remove_leftovers(folder, [&](std::string_view name) { return names.is_leftover(name, file_name); });

  fs::path temporary;
  Fd fd;
  for (int attempt = 0; fd.get() < 0; ++attempt) {
    temporary = folder / names.make(file_name);
    // This account's alone, whatever the umask; an older file's wider mode
    // (0644 from an earlier version) is not carried over.
    fd = Fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0 && (errno != EEXIST || attempt + 1 == kNameAttempts))
      throw errno_error("create", temporary);
  }
  try {
    try {
      fill(fd.get());
    } catch (const std::system_error& e) {
      throw FileError("write", temporary, e.code());
    }
    if (::fsync(fd.get()) != 0) throw errno_error("write", temporary);
    if (!fd.close()) throw errno_error("write", temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw errno_error("replace", path);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The rename itself lives in the folder; without this sync a power loss
  // may still bring back the old file or none.
  sync_folder(folder);
}

namespace {

const TemporaryNames& replacement_names() {
  static const TemporaryNames names{shell::replacement_name, shell::is_replacement_leftover};
  return names;
}

}  // namespace

void replace_whole_file(const fs::path& path, std::string_view bytes) {
  write_durably(path, replacement_names(), [&](int fd) { write_all(fd, bytes); });
}

void sync_folder(const fs::path& folder) {
  if (const int err = shell::sync_folder(folder); err != 0) {
    throw FileError(kSyncFolderAction, folder, std::error_code(err, std::generic_category()));
  }
}

void write_whole_file(const fs::path& path, std::string_view bytes, bool append, bool create) {
  const int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (create ? O_CREAT : 0);
  Fd fd(::open(path.c_str(), flags, 0600));
  if (fd.get() < 0) throw errno_error("open", path);
  try {
    write_all(fd.get(), bytes);
  } catch (const std::system_error& e) {
    throw fs_error("write", path, e.code());
  }
  // A delayed write error (full disk, network folder) shows up only here.
  if (!fd.close()) throw errno_error("write", path);
}

}  // namespace kerbelle::plugins
