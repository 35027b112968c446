/*
 * Names and cleans up the temporary files that sit beside a target file while it is being
 * replaced. A name is built from the target's stem, a dot, sixteen random lowercase hex digits and
 * ".tmp". is_replacement_leftover recognises such names for a given target, and
 * remove_replacement_leftovers deletes the matching regular files in a folder. sync_folder fsyncs
 * a directory and returns 0 or the errno.
 */
#include "kerbelle/shell/replacement_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace kerbelle::shell {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNameMax = 255;
constexpr std::size_t kRandomDigits = 16;
constexpr std::string_view kSuffix = ".tmp";

// The part of `file_name` that a temporary name begins with.
std::string_view stem_of(std::string_view file_name) {
  // The room is 255 - 1 - 16 - 4 = 234 bytes, so stem, dot, digits and ".tmp" together fit the
  // 255-byte name limit.
  const std::size_t room = kNameMax - 1 - kRandomDigits - kSuffix.size();
  if (file_name.size() <= room) return file_name;
  std::size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(file_name[cut]) & 0xC0) == 0x80) --cut;
  return file_name.substr(0, cut);
}

}  // namespace

std::string random_characters(std::size_t count, std::string_view alphabet) {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  std::string out;
  // Each thread's engine is seeded once, and every character is picked by taking the engine's
  // output modulo the alphabet size.
  for (std::size_t i = 0; i < count; ++i) out += alphabet[engine() % alphabet.size()];
  return out;
}

std::string replacement_name(std::string_view file_name) {
  return std::string(stem_of(file_name)) + "." + random_characters(kRandomDigits, "0123456789abcdef") +
         std::string(kSuffix);
}

bool is_replacement_leftover(std::string_view name, std::string_view file_name) {
  const std::string_view stem = stem_of(file_name);
  if (!name.starts_with(stem) || !name.ends_with(kSuffix)) return false;
  name.remove_prefix(stem.size());
  name.remove_suffix(kSuffix.size());
  if (name.size() < 2 || name[0] != '.') return false;
  for (const char c : name.substr(1)) {
    // Any non-empty run of hex digits or "-" is accepted, not only the sixteen that
    // replacement_name produces.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  }
  return true;
}

void remove_leftovers(const fs::path& folder, const std::function<bool(std::string_view name)>& is_leftover) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (is_leftover(it->path().filename().string()) &&
        it->symlink_status(ignored).type() == fs::file_type::regular) {
      fs::remove(it->path(), ignored);
    }
  }
}

void remove_replacement_leftovers(const fs::path& folder, std::string_view file_name) {
  remove_leftovers(folder, [&](std::string_view name) { return is_replacement_leftover(name, file_name); });
}

int sync_folder(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int failed = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  return failed;
}

}  // namespace kerbelle::shell
