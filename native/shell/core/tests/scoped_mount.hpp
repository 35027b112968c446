#pragma once
// Mounts for tests that need a file system of their own (another device, a
// full or read-only one), as root or, as an ordinary user, inside a user and
// mount namespace of the test process.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

namespace kerbelle::testing {

inline bool write_proc(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// As an ordinary user, mounting is possible inside a user and mount namespace
// of the test process's own, with the user as its root. The process must be
// single-threaded for that, as it is when CTest runs one test per process:
// a test that starts threads calls this first. True as root (nothing to do).
inline bool enter_mount_namespace(std::string& why) {
  static bool entered = false;
  if (entered || ::geteuid() == 0) return true;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    why = std::string("no user and mount namespace: ") + std::strerror(errno);
    return false;
  }
  if (!write_proc("/proc/self/setgroups", "deny") ||
      !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    why = "cannot map the user into the new namespace";
    return false;
  }
  entered = true;
  return true;
}

// A mount that lasts as long as the object; ok() is false when mounting is
// not permitted here, with error() saying why, for the skip message. A tmpfs
// gets 1 MiB.
class ScopedMount {
 public:
  ScopedMount(const std::filesystem::path& target, const char* source, const char* type, unsigned long flags)
      : target_(target) {
    const auto try_mount = [&] {
      return ::mount(source, target.c_str(), type, flags,
                     type && std::strcmp(type, "tmpfs") == 0 ? "size=1m" : nullptr) == 0;
    };
    ok_ = try_mount();
    if (!ok_) error_ = std::strerror(errno);
    std::string why;
    if (!ok_ && errno == EPERM && ::geteuid() != 0) {
      if (enter_mount_namespace(why)) {
        ok_ = try_mount();
        if (!ok_) error_ = std::string(std::strerror(errno)) + " (also inside a user namespace)";
      } else {
        error_ += " as an ordinary user, and " + why;
      }
    }
    if (!ok_) std::cerr << "SKIPPED: this test needs to mount a file system: " << error_ << "\n";
  }
  // `folder` itself seen through a read-only mount: files opened from then on
  // cannot be written, while those opened before keep their access.
  static ScopedMount read_only_view(const std::filesystem::path& folder) {
    ScopedMount m(folder, folder.c_str(), nullptr, MS_BIND);
    if (m.ok_ && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      m.error_ = std::string("read-only remount: ") + std::strerror(errno);
      m.unmount();
    }
    return m;
  }
  ScopedMount(ScopedMount&& other) noexcept
      : target_(std::move(other.target_)),
        ok_(std::exchange(other.ok_, false)),
        error_(std::move(other.error_)) {}
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  ScopedMount& operator=(ScopedMount&&) = delete;
  ~ScopedMount() { unmount(); }

  // Ends the mount before the object does (write access back, say).
  void unmount() {
    if (ok_) ::umount2(target_.c_str(), MNT_DETACH);
    ok_ = false;
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path target_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace kerbelle::testing
