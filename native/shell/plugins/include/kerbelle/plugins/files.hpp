#pragma once
// Files read whole, with the system's error text, for the fs plugin and the
// program's own commands (durable writes: durable_file.hpp).
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace kerbelle::plugins {

// Owns a file descriptor: closed on every path out, so an error in the middle
// leaks none.
class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now and says whether that went well: a delayed write error (full
  // disk, network folder) shows up only here.
  bool close() { return ::close(release()) == 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  int fd_;
};

// A file operation that failed: "failed to <action> <path>: <system text>".
class FileError : public std::runtime_error {
 public:
  FileError(std::string_view action, const std::filesystem::path& path, std::error_code code);
  const std::string& action() const { return action_; }
  std::error_code code() const { return code_; }

 private:
  std::string action_;
  std::error_code code_;
};

// Closes the file or folder at `path` to group and others when it is this
// user's own and not a link (what an earlier version left open to every
// account); a missing one, another account's or a link is left as it is, and
// so is a file with other names (hard links), whose mode is theirs too. Safe
// on a file this process holds locks on. Returns the system's text of a
// failure, or why a file open to others was left so; empty otherwise.
std::string close_to_others(const std::filesystem::path& path);

// What a closing of a tree left open to others.
struct TreeClosing {
  std::string failure;       // the first failure, "<path>: <system text>"
  std::size_t shared = 0;    // files left open because they have other names (hard links)
  std::string first_shared;  // the first of them
};

// The same for a folder and, when it is this user's and open to others,
// everything in it, by the same rule (a link inside is neither followed nor
// changed), the folder itself last. A folder closed to others is not entered:
// it hides what it holds.
TreeClosing close_tree_to_others(const std::filesystem::path& path);

// FileError for the last system call's errno.
FileError errno_error(std::string_view action, const std::filesystem::path& path);

// What is left of the open `fd` (named `path` in errors), read to its end;
// nothing once it holds more than `limit` bytes. Throws FileError ("read").
std::optional<std::string> read_to_end(int fd, const std::filesystem::path& path, std::size_t limit);

// The whole file. Throws FileError ("open", "read").
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace kerbelle::plugins
