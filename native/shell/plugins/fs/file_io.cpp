#include "file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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
  return std::runtime_error("failed to " + std::string(action) + " " + path.string() + ": " + ec.message());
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

void write_whole_file(const std::filesystem::path& path, std::string_view bytes, bool append, bool create) {
  const int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (create ? O_CREAT : 0);
  Fd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) throw fs_errno("open", path);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fs_errno("write", path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A delayed write error (full disk, network folder) shows up only here.
  if (::close(fd.release()) != 0) throw fs_errno("write", path);
}

}  // namespace kerbelle::plugins
