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
#include <cstring>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>

#include "kerbelle/shell/log.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view log_target = "kerbelle::instance";
constexpr std::size_t max_request_bytes = 4096;
constexpr auto answer_wait = std::chrono::seconds(2);

int remaining_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Abstract names go with the process that bound them: none is left behind.
// The folder's device and inode tie the name to it, whatever text names it.
std::string socket_name_of(int lock_fd) {
  struct stat st {};
  if (::fstat(lock_fd, &st) != 0) return {};
  return std::string(1, '\0') + "fr.kerbelle-app/instance/" + std::to_string(st.st_dev) + ":" +
         std::to_string(st.st_ino);
}

sockaddr_un address_of(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.data(), n);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
  return address;
}

// One line (without its line feed) read before `until`, or nothing.
std::optional<std::string> read_line(int fd, Clock::time_point until) {
  std::string line;
  char buffer[256];
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(n));
    if (line.size() > max_request_bytes) return std::nullopt;
  }
  return line.substr(0, line.find('\n'));
}

void send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

PresentAnswer ask_holder(const std::string& name, const std::string& startup_id, Clock::time_point until) {
  if (name.empty()) return PresentAnswer::none;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return PresentAnswer::none;
  socklen_t length = 0;
  const sockaddr_un address = address_of(name, length);
  PresentAnswer answer = PresentAnswer::none;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    send_all(fd, "present " + startup_id + "\n");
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

void answer_one(int fd, const std::function<PresentAnswer(const std::string&)>& present) {
  if (!same_user(fd)) return;
  const auto line = read_line(fd, Clock::now() + answer_wait);
  constexpr std::string_view verb = "present ";
  if (!line || !line->starts_with(verb)) return;
  switch (present(clean_startup_id(std::string_view(*line).substr(verb.size())))) {
    case PresentAnswer::shown:
      send_all(fd, "shown\n");
      break;
    case PresentAnswer::ending:
      send_all(fd, "ending\n");
      break;
    case PresentAnswer::none:
      break;
  }
}

}  // namespace

InstanceLock::InstanceLock(int lock_fd, std::string socket_name)
    : lock_fd_(lock_fd), socket_name_(std::move(socket_name)) {}

InstanceLock::~InstanceLock() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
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
  if (socket_name_.empty()) return serving;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t length = 0;
  const sockaddr_un address = address_of(socket_name_, length);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(fd, 8) != 0) {
    // The lock still keeps a second program off the folder; it only cannot show this one's window.
    shell::log_warn(log_target, std::string("later starts cannot reach this one: ") + std::strerror(errno));
    if (fd >= 0) ::close(fd);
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
      const int client = ::accept4(s->listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      answer_one(client, present);
      ::close(client);
    }
  });
  return serving;
}

InstanceClaim claim_instance(const fs::path& config_folder, const std::string& startup_id,
                             std::chrono::milliseconds patience) {
  InstanceClaim claim;
  std::error_code ec;
  fs::create_directories(config_folder, ec);
  // The folder itself is locked: nothing is written into it for that.
  const int fd = ::open(config_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // Nothing can be read or written there either: the start goes on and says why it fails.
    std::cerr << "the configuration folder " << config_folder.string()
              << " cannot be locked: " << std::strerror(errno) << '\n';
    claim.lock = std::make_unique<InstanceLock>(-1, std::string());
    return claim;
  }
  const std::string name = socket_name_of(fd);
  const auto start = Clock::now();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      claim.lock = std::make_unique<InstanceLock>(fd, name);
      return claim;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without such locks (some network ones): the start goes on, unguarded.
      std::cerr << "the configuration folder " << config_folder.string()
                << " cannot be locked: " << std::strerror(errno) << '\n';
      claim.lock = std::make_unique<InstanceLock>(fd, std::string());
      return claim;
    }
    const PresentAnswer answer =
        ask_holder(name, startup_id, std::min(Clock::now() + answer_wait, start + 3 * patience));
    if (answer == PresentAnswer::shown) {
      ::close(fd);
      claim.shown_elsewhere = true;
      return claim;
    }
    const auto waited = Clock::now() - start;
    if (waited >= 3 * patience || (answer != PresentAnswer::ending && waited >= patience)) {
      ::close(fd);
      claim.failure = unanswering_instance_text();
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(answer == PresentAnswer::ending ? 20 : 100));
  }
}

std::string unanswering_instance_text() {
  return "Kerbelle est déjà ouvert, mais ne répond pas : sa fenêtre n'a pas pu être affichée. Attendez "
         "un moment, ou fermez ce Kerbelle-là, puis ouvrez Kerbelle de nouveau.";
}

}  // namespace kerbelle::app
