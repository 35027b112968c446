#include "kerbelle/app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>

#include "kerbelle/app/instance_folder.hpp"
#include "kerbelle/shell/log.hpp"

namespace kerbelle::app {

namespace fs = std::filesystem;

struct InstanceLock::Held {
  int folder_fd = -1;
  fs::path folder;
  std::string lock_name, socket_name;
  int lock_fd = -1;
  bool locked = false;
  bool socket_bound = false;

  Held(InstanceFolder f, const std::string& name)
      : folder_fd(f.fd),
        folder(std::move(f.path)),
        lock_name(name + ".lock"),
        socket_name(name + ".socket") {}
  ~Held() {
    // Removed while still held: a start that opened this file before then
    // sees, once it has the lock, that the name is no longer this file's.
    if (socket_bound) ::unlinkat(folder_fd, socket_name.c_str(), 0);
    if (locked) ::unlinkat(folder_fd, lock_name.c_str(), 0);
    if (lock_fd >= 0) ::close(lock_fd);
    ::close(folder_fd);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

namespace {

using Clock = std::chrono::steady_clock;
using Held = InstanceLock::Held;

constexpr std::string_view log_target = "kerbelle::instance";
constexpr std::size_t max_request_bytes = 4096;
constexpr auto answer_wait = std::chrono::seconds(2);

int remaining_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The configuration folder's real path, whether or not it exists yet (a
// first start makes it later): every text that names it gives one name.
std::string instance_name(const fs::path& config_folder) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::absolute(config_folder, ec), ec);
  if (ec) real = fs::absolute(config_folder, ec).lexically_normal();
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a: the same in every build of the program
  for (const unsigned char c : real.native()) {
    hash = (hash ^ c) * 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Through the open folder where its path is too long for an address.
sockaddr_un address_of(const Held& held, socklen_t& length) {
  std::string path = (held.folder / held.socket_name).native();
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    path = "/proc/self/fd/" + std::to_string(held.folder_fd) + "/" + held.socket_name;
  }
  address.sun_family = AF_UNIX;
  const std::size_t n = std::min(path.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path, path.data(), n);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
  return address;
}

bool wait_for(int fd, short events, Clock::time_point until) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, remaining_ms(until));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// One line (without its line feed) read before `until`, or nothing.
std::optional<std::string> read_line(int fd, Clock::time_point until) {
  std::string line;
  char buffer[256];
  while (line.find('\n') == std::string::npos) {
    if (!wait_for(fd, POLLIN, until)) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(n));
    if (line.size() > max_request_bytes) return std::nullopt;
  }
  return line.substr(0, line.find('\n'));
}

bool send_all(int fd, std::string_view text, Clock::time_point until) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd, POLLOUT, until)) return false;
      continue;
    }
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

bool peer_gone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Nothing here waits without a limit: a holder whose queue is full (it is
// stopped) refuses at once, and the start tries again while its patience lasts.
PresentAnswer ask_holder(const Held& held, const std::string& startup_id, Clock::time_point until) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return PresentAnswer::none;
  socklen_t length = 0;
  const sockaddr_un address = address_of(held, length);
  PresentAnswer answer = PresentAnswer::none;
  // A local stream socket connects at once or not at all; only this user's own holder is believed.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && same_user(fd) &&
      send_all(fd, "present " + startup_id + "\n", until)) {
    if (const auto line = read_line(fd, until)) {
      if (*line == "shown") answer = PresentAnswer::shown;
      if (*line == "ending") answer = PresentAnswer::ending;
    }
  }
  ::close(fd);
  return answer;
}

// A start-up id is a short text of printable characters; anything else is dropped.
std::string clean_startup_id(std::string_view text) {
  if (text.size() > 1024) return {};
  for (const char c : text) {
    if (c <= ' ' || c == 0x7f) return {};
  }
  return std::string(text);
}

enum class Taken { locked, held_elsewhere, impossible };

Taken take_lock(Held& held) {
  for (;;) {
    if (held.lock_fd < 0) {
      held.lock_fd =
          ::openat(held.folder_fd, held.lock_name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (held.lock_fd < 0) return Taken::impossible;
    }
    if (::flock(held.lock_fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      return errno == EWOULDBLOCK ? Taken::held_elsewhere : Taken::impossible;
    }
    struct stat mine {
    }, named{};
    if (::fstat(held.lock_fd, &mine) == 0 &&
        ::fstatat(held.folder_fd, held.lock_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      held.locked = true;
      return Taken::locked;
    }
    // Its holder removed it as it ended: the lock is on the file the name now gives.
    ::close(held.lock_fd);
    held.lock_fd = -1;
  }
}

std::unique_ptr<InstanceLock> unguarded(const std::string& why) {
  // The start goes on, as where the system gives no such lock; it only cannot keep a second one off.
  std::cerr << "a second Kerbelle on the same folders cannot be kept off: " << why << '\n';
  return std::make_unique<InstanceLock>(nullptr);
}

}  // namespace

InstanceLock::InstanceLock(std::shared_ptr<Held> held) : held_(std::move(held)) {}

InstanceLock::~InstanceLock() = default;

void InstanceLock::Serving::answer_ending() {
  std::lock_guard lock(present_mutex_);
  ending_ = true;
}

void InstanceLock::Serving::answer(int fd, const std::function<PresentAnswer(const std::string&)>& present) {
  if (!same_user(fd)) return;
  const auto line = read_line(fd, Clock::now() + answer_wait);
  constexpr std::string_view verb = "present ";
  if (!line || !line->starts_with(verb)) return;
  // A start that gave up while this program was stopped is not answered:
  // its window would come forward after the teacher was told it would not.
  if (peer_gone(fd)) return;
  PresentAnswer answer = PresentAnswer::ending;
  {
    std::lock_guard lock(present_mutex_);
    if (!ending_) answer = present(clean_startup_id(std::string_view(*line).substr(verb.size())));
  }
  if (answer == PresentAnswer::none) return;
  send_all(fd, answer == PresentAnswer::shown ? "shown\n" : "ending\n", Clock::now() + answer_wait);
}

InstanceLock::Serving::~Serving() {
  stop_ = true;
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::unique_ptr<InstanceLock::Serving> InstanceLock::serve(
    std::function<PresentAnswer(const std::string& startup_id)> present) {
  std::unique_ptr<Serving> serving(new Serving());
  if (!held_) return serving;
  serving->held_ = held_;
  // Held, so the name is this program's: a socket left there is from one that was killed.
  ::unlinkat(held_->folder_fd, held_->socket_name.c_str(), 0);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  const sockaddr_un address = address_of(*held_, length);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // The lock still keeps a second program off the folder; it only cannot show this one's window.
    shell::log_warn(log_target, std::string("later starts cannot reach this one: ") + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return serving;
  }
  held_->socket_bound = true;
  if (::listen(fd, 8) != 0) {
    shell::log_warn(log_target, std::string("later starts cannot reach this one: ") + std::strerror(errno));
    ::close(fd);
    return serving;
  }
  serving->listen_fd_ = fd;
  serving->wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  Serving* s = serving.get();
  serving->thread_ = std::thread([s, present = std::move(present)] {
    while (!s->stop_) {
      pollfd p[2] = {{s->listen_fd_, POLLIN, 0}, {s->wake_fd_, POLLIN, 0}};
      if (::poll(p, s->wake_fd_ >= 0 ? 2 : 1, s->wake_fd_ >= 0 ? -1 : 100) < 0 && errno != EINTR) return;
      if (s->stop_) return;
      if ((p[0].revents & POLLIN) == 0) continue;
      const int client = ::accept4(s->listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) continue;
      s->answer(client, present);
      ::close(client);
    }
  });
  return serving;
}

InstanceClaim claim_instance(const fs::path& config_folder, const std::string& startup_id,
                             std::chrono::milliseconds patience) {
  InstanceClaim claim;
  std::optional<InstanceFolder> folder = open_instance_folder();
  if (!folder) {
    claim.lock = unguarded("no folder that only this user can open");
    return claim;
  }
  auto held = std::make_shared<Held>(std::move(*folder), instance_name(config_folder));
  const auto start = Clock::now();
  bool told_ending = false;
  for (;;) {
    const Taken taken = take_lock(*held);
    if (taken == Taken::locked) {
      claim.lock = std::make_unique<InstanceLock>(std::move(held));
      return claim;
    }
    if (taken == Taken::impossible) {
      const int error = errno;
      claim.lock = unguarded((held->folder / held->lock_name).string() + ": " + std::strerror(error));
      return claim;
    }
    // Once told, the start waits for the lock alone: the holder's socket may
    // be gone before its process, whose end frees the lock.
    if (!told_ending) {
      const PresentAnswer answer =
          ask_holder(*held, startup_id, std::min(Clock::now() + answer_wait, start + patience));
      if (answer == PresentAnswer::shown) {
        claim.shown_elsewhere = true;
        return claim;
      }
      told_ending = answer == PresentAnswer::ending;
    }
    const auto waited = Clock::now() - start;
    if (waited >= (told_ending ? 3 * patience : patience)) {
      claim.failure = unanswering_instance_text();
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(told_ending ? 20 : 100));
  }
}

std::string unanswering_instance_text() {
  return "Kerbelle est déjà ouvert, mais ne répond pas : sa fenêtre n'a pas pu être affichée. Attendez "
         "un moment, ou fermez ce Kerbelle-là, puis ouvrez Kerbelle de nouveau.";
}

}  // namespace kerbelle::app
