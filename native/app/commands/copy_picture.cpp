// Brings a picture file into the data folder: a byte copy, or the picture
// turned upright by its EXIF orientation, reduced to 827 pixels wide and
// encoded anew. The source is read once into memory, and everything is
// decoded from that buffer: no work file exists that another user could plant
// or swap. Both modes write the destination through a temporary file renamed
// over it, so a kill leaves the old file or the new one, never half of one,
// and a link standing at the destination is replaced, not followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/os_error_text.hpp"
#include "kerbelle/app/path_forms.hpp"
#include "kerbelle/picture/codec.hpp"
#include "kerbelle/picture/exif.hpp"
#include "kerbelle/picture/transform.hpp"
#include "kerbelle/plugins/durable_file.hpp"
#include "kerbelle/plugins/files.hpp"
#include "kerbelle/shell/ascii.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::app {
namespace {

namespace pic = kerbelle::picture;

// A source larger than this is refused before it is read: no picture within
// the pixel budget needs a bigger file.
constexpr std::uintmax_t kMaxSourceBytes = std::uintmax_t{1} << 30;

// The page tells a cause after its own sentence ("La photo n'a pas pu être
// importée."), so each opens a sentence of its own; the causes are clauses,
// the codecs' included.
[[noreturn]] void fail(std::string cause) {
  if (!cause.empty()) cause[0] = shell::ascii_upper(cause[0]);
  throw std::runtime_error("Error " + cause);
}

// The picture chosen, or its place in the data folder, that a system call
// failed on: named once, in the sentence.
[[noreturn]] void fail_source(int err, const std::string& path) {
  fail(with_detail(
      "le fichier choisi « " + shell::echoed(path) + " » ne peut pas être lu : " + os_error_cause(err) + ".",
      os_error_text(err)));
}

[[noreturn]] void fail_destination(int err, const std::string& path) {
  fail(with_detail(
      "le fichier « " + shell::echoed(path) + " » ne peut pas être écrit : " + os_error_cause(err) + ".",
      os_error_text(err)));
}

// A NUL would cut the path short at the system call, so that another file
// than the one named would be read or replaced.
const std::string& nul_free(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    fail("le chemin contient un caractère NUL : " + shell::echoed(quoted_form(path)));
  return path;
}

std::string too_large_text(const std::string& path) {
  return "le fichier dépasse " + std::to_string(kMaxSourceBytes >> 20) +
         " Mio, plus qu'aucune image acceptée : " + shell::echoed(path);
}

// The source opened for reading, once it is known to be a regular file.
plugins::Fd open_source(const std::string& path, struct stat& st) {
  // Not blocking on open: a named pipe would otherwise hold the window until
  // someone writes to it.
  plugins::Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.get() < 0) fail_source(errno, path);
  if (::fstat(f.get(), &st) != 0) fail_source(errno, path);
  if (S_ISDIR(st.st_mode)) fail_source(EISDIR, path);
  if (!S_ISREG(st.st_mode)) fail("la source n'est pas un fichier ordinaire : " + shell::echoed(path));
  return f;
}

std::string read_file(const std::string& path) {
  struct stat st {};
  const plugins::Fd f = open_source(path, st);
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxSourceBytes) {
    fail(too_large_text(path));
  }
  std::optional<std::string> data;
  try {
    data = plugins::read_to_end(f.get(), path, kMaxSourceBytes);
  } catch (const plugins::FileError& e) {
    fail_source(e.code().value(), path);
  }
  if (!data) fail(too_large_text(path));
  return std::move(*data);
}

// Temporary files of this command: ".kerbelle-import-XXXXXX.tmp", six
// letters or digits at random.
constexpr std::string_view kTempPrefix = ".kerbelle-import-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandom = 6;
constexpr std::string_view kTempAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool all_of(std::string_view text, bool (*accepts)(char)) {
  for (const char c : text)
    if (!accepts(c)) return false;
  return true;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_uuid_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; }

bool is_import_leftover(std::string_view name) {
  if (name.size() == kTempPrefix.size() + kTempRandom + kTempSuffix.size() && name.starts_with(kTempPrefix) &&
      name.ends_with(kTempSuffix))
    return all_of(name.substr(kTempPrefix.size(), kTempRandom), is_alnum);
  // Earlier versions wrote ".<picture name>.XXXXXX", the picture named by a
  // UUID and its extension: ".<36 UUID characters>.<extension>.XXXXXX".
  constexpr std::size_t uuid = 36;
  if (name.size() < 1 + uuid + 2 + 1 + kTempRandom || name[0] != '.' || name[1 + uuid] != '.' ||
      name[name.size() - kTempRandom - 1] != '.')
    return false;
  const std::string_view extension = name.substr(2 + uuid, name.size() - kTempRandom - 3 - uuid);
  return all_of(name.substr(1, uuid), is_uuid_char) && !extension.empty() && all_of(extension, is_alnum) &&
         all_of(name.substr(name.size() - kTempRandom), is_alnum);
}

// This command's temporary names; those an import killed half-way left in the
// destination's folder are removed at the next one.
const plugins::TemporaryNames& import_names() {
  static const plugins::TemporaryNames names{
      [](std::string_view) {
        return std::string(kTempPrefix) + plugins::random_characters(kTempRandom, kTempAlphabet) +
               std::string(kTempSuffix);
      },
      [](std::string_view name, std::string_view) { return is_import_leftover(name); }};
  return names;
}

// Written beside `path` by `fill` (which throws std::system_error) and
// renamed over it, synced, so that a failed or killed write leaves no half
// file and an existing one as it was. The new file is this account's alone
// (0600), whatever the one it replaces had.
void write_file(const std::string& path, const std::function<void(int fd)>& fill) {
  try {
    plugins::write_durably(path, import_names(), fill);
  } catch (const plugins::FileError& e) {
    // Written and renamed by then: the folder's own failure is told as it is.
    if (e.action() == plugins::kSyncFolderAction) {
      fail(with_detail("la photo a été écrite, mais son dossier n'a pas pu être enregistré sur le disque : " +
                           os_error_cause(e.code().value()) + ".",
                       e.what()));
    }
    fail_destination(e.code().value(), path);
  }
}

void plain_copy(const std::string& src, const std::string& dest) {
  std::printf("Copy %s to %s\n", quoted_form(src).c_str(), quoted_form(dest).c_str());
  std::fflush(stdout);
  struct stat st {};
  const plugins::Fd in = open_source(src, st);
  write_file(dest, [&](int out) {
    char chunk[1 << 16];
    for (;;) {
      const ssize_t n = ::read(in.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::system_category());
      if (n == 0) return;
      plugins::write_all(out, std::string_view(chunk, static_cast<std::size_t>(n)));
    }
  });
}

pic::Format format_of(std::string_view what, const std::string& path) {
  const auto ext = path_extension(path);
  if (!ext)
    fail(std::string(what) + " n'a pas d'extension, donc pas de format d'image : " + shell::echoed(path));
  const auto format = pic::format_for_extension(*ext);
  if (!format) {
    fail("l'extension « " + shell::echoed(*ext) +
         " » ne désigne aucun format d'image que le programme lit ou écrit");
  }
  return *format;
}

void import_picture(const std::string& src, const std::string& dest) {
  const pic::Format src_format = format_of("la source", src);
  const std::string file = read_file(src);
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  try {
    std::optional<int> orientation;
    if (src_format == pic::Format::jpeg) orientation = pic::jpeg_orientation(data);
    const pic::Turn turn = pic::turn_for_orientation(orientation);
    const pic::Size stored = pic::read_size(src_format, data);
    const pic::Size written = pic::reduced_size(stored, turn);
    // The size to resample to, before the turn.
    const pic::Size target = pic::swaps_sides(turn) ? pic::Size{written.height, written.width} : written;
    const bool reduce = pic::is_reduced(stored);
    // A JPEG may come out of its decoder smaller, as long as the triangle
    // filter still has at least twice the final size to work from.
    pic::Picture picture =
        pic::decode(src_format, data, reduce ? pic::Size{target.width * 2, target.height * 2} : pic::Size{});
    if (reduce) picture = pic::resized(picture, target);
    picture = pic::turned(std::move(picture), turn);
    const pic::Format dest_format = format_of("la destination", dest);
    const std::vector<std::uint8_t> encoded = pic::encode(dest_format, picture);
    write_file(dest, [&](int fd) {
      plugins::write_all(fd, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
    });
  } catch (const pic::PictureError& e) {
    fail(e.what());
  } catch (const std::bad_alloc&) {
    fail("pas assez de mémoire pour une image de cette taille");
  }
}

}  // namespace

bool copy_picture(const std::string& src, const std::string& dest, bool resize) {
  nul_free(src);
  nul_free(dest);
  if (!resize) {
    plain_copy(src, dest);
    return true;
  }
  const auto ext = path_extension(src);
  if (!ext || !shell::is_valid_utf8(*ext)) return false;
  import_picture(src, dest);
  return true;
}

}  // namespace kerbelle::app
