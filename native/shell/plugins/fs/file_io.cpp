#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::plugins {
namespace {

// Closes on every path out, so an error in the middle leaks no descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::runtime_error fs_error(std::string_view action, const std::filesystem::path& path, std::error_code ec) {
  return std::runtime_error("failed to " + std::string(action) + " " + shell::echoed(path.string()) + ": " +
                            ec.message());
}

std::runtime_error fs_errno(std::string_view action, const std::filesystem::path& path) {
  return fs_error(action, path, std::error_code(errno, std::generic_category()));
}

std::string read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw fs_errno("open", path);
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fs_errno("read", path);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

namespace {

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fs_errno("write", path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string random_hex(std::size_t digits) {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < digits; ++i) out += hex[engine() % 16];
  return out;
}

}  // namespace

void remove_replacement_leftovers(const std::filesystem::path& folder, std::string_view file_name) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (is_replacement_leftover(name, file_name) && it->is_regular_file(ignored)) {
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

bool is_replacement_leftover(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name) || !name.ends_with(".tmp")) return false;
  name.remove_prefix(file_name.size());
  name.remove_suffix(4);
  if (name.size() < 2 || name[0] != '.') return false;
  for (const char c : name.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

void replace_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.parent_path();
  const std::string file_name = path.filename().string();
  remove_replacement_leftovers(folder, file_name);

  const std::filesystem::path temporary = folder / (file_name + "." + random_hex(16) + ".tmp");
  struct stat old {};
  const bool replaces = ::stat(path.c_str(), &old) == 0;
  Fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) throw fs_errno("create", temporary);
  try {
    if (replaces) ::fchmod(fd.get(), old.st_mode & 07777);
    write_all(fd.get(), bytes, temporary);
    if (::fsync(fd.get()) != 0) throw fs_errno("write", temporary);
    if (::close(fd.release()) != 0) throw fs_errno("write", temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw fs_errno("replace", path);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The rename itself lives in the folder; without this sync a power loss
  // may still bring back the old file or none.
  sync_folder(folder);
}

void sync_folder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) throw fs_errno("sync the folder", folder);
}

void write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool append, bool create) {
  const int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (create ? O_CREAT : 0);
  Fd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) throw fs_errno("open", path);
  write_all(fd.get(), bytes, path);
  // A delayed write error (full disk, network folder) shows up only here.
  if (::close(fd.release()) != 0) throw fs_errno("write", path);
}

}  // namespace kerbelle::plugins
