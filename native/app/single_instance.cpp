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
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "kerbelle/app/instance_folder.hpp"
#include "kerbelle/app/instance_session.hpp"
#include "kerbelle/shell/log.hpp"

namespace kerbelle::app {

namespace fs = std::filesystem;

struct InstanceLock::Held {
  InstanceFolder folder;  // beside the configuration folder
  plugins::Fd lock_fd;
  bool locked = false;
  InstanceRecord record;  // this start's own
  std::optional<InstanceFolder> socket_folder;
  std::string socket_name;
  bool socket_bound = false;

  explicit Held(InstanceFolder f) : folder(std::move(f)) {}
  ~Held() {
    // Removed while still held: a start that opened this file before then
    // sees, once it has the lock, that the name is no longer this file's.
    if (socket_bound) ::unlinkat(socket_folder->fd.get(), socket_name.c_str(), 0);
    if (locked) {
      ::unlinkat(folder.fd.get(), lock_name, 0);
      // A start that opened it meanwhile makes it again.
      ::rmdir(folder.path.c_str());
      // A start that failed in a fresh home leaves it as it was: the
      // deepest first, each only where nothing else has been put in it.
      std::vector<fs::path> parents = folder.made_parents;
      std::sort(parents.begin(), parents.end(),
                [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
      for (const fs::path& parent : parents) ::rmdir(parent.c_str());
    }
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  static constexpr const char* lock_name = "instance.lock";
};

namespace {

using Clock = std::chrono::steady_clock;
using Held = InstanceLock::Held;
using plugins::Fd;

constexpr std::string_view log_target = "kerbelle::instance";
constexpr std::size_t max_request_bytes = 4096;
constexpr std::size_t max_record_bytes = 8192;
constexpr auto answer_wait = std::chrono::seconds(2);

int remaining_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The name of the configuration folder's socket among those of other
// configuration folders in the runtime folder.
std::string socket_name_for(const fs::path& real_config_folder) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a: the same in every build of the program
  for (const unsigned char c : real_config_folder.native()) {
    hash = (hash ^ c) * 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(text) + ".socket";
}

// `path`, or, where it is too long for an address, its name through the open
// folder `folder_fd`.
sockaddr_un address_of(const fs::path& path, int folder_fd, socklen_t& length) {
  std::string text = path.native();
  sockaddr_un address{};
  if (text.size() >= sizeof address.sun_path) {
    text = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + path.filename().native();
  }
  address.sun_family = AF_UNIX;
  const std::size_t n = std::min(text.size(), sizeof address.sun_path - 1);
  std::memcpy(address.sun_path, text.data(), n);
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
PresentAnswer ask_holder(const fs::path& socket, const std::string& startup_id, Clock::time_point until) {
  const Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return PresentAnswer::none;
  const Fd folder(::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  socklen_t length = 0;
  const sockaddr_un address = address_of(socket, folder.get(), length);
  PresentAnswer answer = PresentAnswer::none;
  // A local stream socket connects at once or not at all; only this user's own holder is believed.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 && same_user(fd.get()) &&
      send_all(fd.get(), "present " + startup_id + "\n", until)) {
    if (const auto line = read_line(fd.get(), until)) {
      if (*line == "shown") answer = PresentAnswer::shown;
      if (*line == "ending") answer = PresentAnswer::ending;
    }
  }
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

bool names_open_file(const Held& held) {
  struct stat mine {
  }, named{};
  return ::fstat(held.lock_fd.get(), &mine) == 0 &&
         ::fstatat(held.folder.fd.get(), Held::lock_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

enum class Taken { locked, held_elsewhere, folder_gone };

// Throws where the lock file cannot be opened or locked.
Taken take_lock(Held& held) {
  for (;;) {
    if (held.lock_fd.get() < 0) {
      held.lock_fd = Fd(
          ::openat(held.folder.fd.get(), Held::lock_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (held.lock_fd.get() < 0 && errno == ENOENT) return Taken::folder_gone;
      if (held.lock_fd.get() < 0) {
        throw fs::filesystem_error("cannot open", held.folder.path / Held::lock_name,
                                   std::error_code(errno, std::generic_category()));
      }
    }
    const bool locked = ::flock(held.lock_fd.get(), LOCK_EX | LOCK_NB) == 0;
    if (!locked && errno == EINTR) continue;
    if (!locked && errno != EWOULDBLOCK) {
      throw fs::filesystem_error("cannot lock", held.folder.path / Held::lock_name,
                                 std::error_code(errno, std::generic_category()));
    }
    // Its holder removed it as it ended: the lock is on the file the name now gives.
    if (!names_open_file(held)) {
      held.lock_fd = Fd();
      continue;
    }
    if (!locked) return Taken::held_elsewhere;
    held.locked = true;
    return Taken::locked;
  }
}

// What the holder recorded: none while it is still writing it.
std::optional<InstanceRecord> read_record(const Held& held) {
  std::string text(max_record_bytes, '\0');
  const ssize_t n = ::pread(held.lock_fd.get(), text.data(), text.size(), 0);
  if (n <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  return parse_record(text);
}

// The socket in the runtime folder, short and on a local disk, else beside the lock.
void place_socket(Held& held) {
  held.socket_folder = open_runtime_folder();
  if (held.socket_folder) {
    held.socket_name = socket_name_for(held.folder.path);
  } else {
    held.socket_folder = InstanceFolder{Fd(::dup(held.folder.fd.get())), held.folder.path, {}};
    held.socket_name = "instance.socket";
  }
  held.record.socket = held.socket_folder->path / held.socket_name;
}

// Emptied first: a killed holder's record is still in the file.
void write_record(const Held& held) {
  const std::string text = record_text(held.record);
  if (::ftruncate(held.lock_fd.get(), 0) != 0 ||
      ::pwrite(held.lock_fd.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    shell::log_warn(log_target, std::string("later starts cannot find this one: ") + std::strerror(errno));
  }
}

// Why open_lock_folder gave no folder: a link in its place, or another account's folder.
std::string no_lock_folder_text(const fs::path& lock_folder) {
  struct stat st {};
  return ::lstat(lock_folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? lock_folder_link_text(lock_folder)
                                                                       : not_own_folder_text(lock_folder);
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

// A failure that would repeat at once (out of descriptors, of memory) is
// logged once and waited out, longer each time up to a second, so that the
// thread neither spins nor ends: it answers again once the system can.
bool InstanceLock::Serving::pause_after_failure(const char* what, std::chrono::milliseconds& pause) {
  if (pause.count() == 0) {
    shell::log_error(log_target, std::string("later starts cannot be answered for now: ") + what + ": " +
                                     std::strerror(errno));
  }
  pause = std::clamp(2 * pause, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
  pollfd wake{wake_fd_.get(), POLLIN, 0};
  ::poll(&wake, 1, static_cast<int>(pause.count()));
  return !stop_;
}

void InstanceLock::Serving::run(const std::function<PresentAnswer(const std::string&)>& present) {
  std::chrono::milliseconds pause{0};
  while (!stop_) {
    pollfd p[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    // Without the wake-up descriptor, the stop is seen within a tenth of a second.
    const int ready = ::poll(p, 2, wake_fd_.get() >= 0 ? -1 : 100);
    if (stop_) return;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (p[0].revents & (POLLERR | POLLNVAL)) != 0) {
      if (ready >= 0) errno = EIO;
      if (!pause_after_failure("poll", pause)) return;
      continue;
    }
    if ((p[0].revents & POLLIN) == 0) continue;
    const Fd client(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (client.get() < 0) {
      // The start that connected gave up, or another thread took it.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      if (!pause_after_failure("accept", pause)) return;
      continue;
    }
    if (pause.count() != 0) shell::log_info(log_target, "later starts are answered again");
    pause = std::chrono::milliseconds(0);
    answer(client.get(), present);
  }
}

InstanceLock::Serving::~Serving() {
  stop_ = true;
  if (wake_fd_.get() >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<InstanceLock::Serving> InstanceLock::serve(
    std::function<PresentAnswer(const std::string& startup_id)> present) {
  std::unique_ptr<Serving> serving(new Serving());
  if (!held_ || !held_->socket_folder) return serving;
  serving->held_ = held_;
  const int folder = held_->socket_folder->fd.get();
  // Held, so the name is this program's: a socket left there is from one that was killed.
  ::unlinkat(folder, held_->socket_name.c_str(), 0);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  socklen_t length = 0;
  const sockaddr_un address = address_of(held_->record.socket, folder, length);
  if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // The lock still keeps a second program off the folder; it only cannot show this one's window.
    shell::log_warn(log_target, std::string("later starts cannot reach this one: ") + std::strerror(errno));
    return serving;
  }
  held_->socket_bound = true;
  if (::listen(fd.get(), 8) != 0) {
    shell::log_warn(log_target, std::string("later starts cannot reach this one: ") + std::strerror(errno));
    return serving;
  }
  serving->listen_fd_ = std::move(fd);
  serving->wake_fd_ = Fd(::eventfd(0, EFD_CLOEXEC));
  Serving* s = serving.get();
  serving->thread_ = std::thread([s, present = std::move(present)] { s->run(present); });
  return serving;
}

InstanceClaim claim_instance(const fs::path& config_folder, const std::string& startup_id,
                             std::chrono::milliseconds patience, const InstanceSession& session) {
  InstanceClaim claim;
  std::optional<InstanceFolder> folder = open_lock_folder(config_folder);
  if (!folder) {
    claim.failure = no_lock_folder_text(lock_folder_of(config_folder));
    return claim;
  }
  auto held = std::make_shared<Held>(std::move(*folder));
  held->record.session = session;
  const auto start = Clock::now();
  bool told_ending = false;
  for (;;) {
    const Taken taken = take_lock(*held);
    if (taken == Taken::folder_gone) {
      // Removed by its holder as it ended.
      folder = open_lock_folder(config_folder);
      if (!folder) {
        claim.failure = no_lock_folder_text(lock_folder_of(config_folder));
        return claim;
      }
      folder->made_parents.insert(folder->made_parents.end(), held->folder.made_parents.begin(),
                                  held->folder.made_parents.end());
      held->folder = std::move(*folder);
      continue;
    }
    if (taken == Taken::locked) {
      place_socket(*held);
      write_record(*held);
      claim.lock = std::make_unique<InstanceLock>(std::move(held));
      return claim;
    }
    // A holder that has not yet recorded itself is one still starting.
    const std::optional<InstanceRecord> holder = read_record(*held);
    if (holder && !same_session(holder->session, session)) {
      claim.failure = other_session_text();
      return claim;
    }
    // Once told, the start waits for the lock alone: the holder's socket goes
    // just before its lock.
    if (holder && !told_ending) {
      const PresentAnswer answer =
          ask_holder(holder->socket, startup_id, std::min(Clock::now() + answer_wait, start + patience));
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

std::string other_session_text() {
  return "Kerbelle est déjà ouvert dans une autre session de ce compte (sur un autre écran ou à distance) : "
         "fermez-le dans cette session-là, puis ouvrez Kerbelle de nouveau ici.";
}

std::string lock_folder_link_text(const fs::path& lock_folder) {
  return "Kerbelle n'a pas pu démarrer : « " + lock_folder.string() +
         " » est un lien symbolique, alors que Kerbelle a besoin à cette place d'un dossier réservé à ce "
         "compte. Supprimez ce lien (Kerbelle refera le dossier lui-même), puis ouvrez Kerbelle de nouveau.";
}

std::string not_own_folder_text(const fs::path& lock_folder) {
  return "Kerbelle n'a pas pu démarrer : le dossier « " + lock_folder.string() +
         " » appartient à un autre compte de cet ordinateur, et Kerbelle a besoin d'un dossier réservé à ce "
         "compte.";
}

}  // namespace kerbelle::app
