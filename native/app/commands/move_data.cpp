// Moves the data folder's three items into another folder by renaming them.
// Everything that could make a move fail half-way is checked before the first
// removal, and a move that still fails puts back what was already moved, so
// the data never ends up split between two folders. A record of the move,
// written first, lets the next start do the same after a kill or a power loss
// (data_move_record.cpp).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kerbelle/app/commands.hpp"
#include "kerbelle/app/data_folder_claim.hpp"
#include "kerbelle/app/data_move.hpp"
#include "kerbelle/app/data_move_steps.hpp"
#include "kerbelle/app/os_error_text.hpp"
#include "kerbelle/plugins/durable_file.hpp"
#include "kerbelle/shell/utf8.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDatabase = kDataItems[0];
constexpr std::string_view kSettings = kDataItems[1];
constexpr std::string_view kPictures = kDataItems[2];

constexpr const char* kSameFolderText =
    "Le dossier choisi est déjà le dossier des données : rien n'a été déplacé.";
constexpr const char* kNestedText =
    "Le dossier choisi et le dossier des données sont l'un dans le dossier « pictures » de l'autre : "
    "rien n'a été déplacé.";
constexpr const char* kInsideText =
    "Le dossier choisi est à l'intérieur du dossier des données : rien n'a été déplacé.";
constexpr const char* kDatabaseOpenText =
    "La base de données est encore ouverte : rien n'a été déplacé. Fermez-la avant de déplacer les données.";

constexpr const char* kOtherDiskText =
    "Le dossier choisi est sur un autre disque : les données ne peuvent être déplacées qu'au sein d'un même "
    "disque.";

// The teacher's sentence for a system call that failed on `path` before anything moved.
[[noreturn]] void fail(const std::error_code& ec, const fs::path& path, const char* kind) {
  const std::string sentence = ec.value() == EXDEV
                                   ? std::string(kOtherDiskText)
                                   : std::string(kind) + " « " + shell::echoed(path.string()) +
                                         " » ne peut pas être utilisé : " + os_error_cause(ec.value()) +
                                         ". Rien n'a été déplacé.";
  throw std::runtime_error(with_detail(sentence, os_error_text(ec, path)));
}

std::error_code last_error() { return {errno, std::system_category()}; }

// stat() of a folder (links followed), or the system's error.
struct stat folder_status(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) fail(last_error(), folder, "Le dossier");
  if (!S_ISDIR(st.st_mode)) fail(std::make_error_code(std::errc::not_a_directory), folder, "Le dossier");
  return st;
}

// lstat() of an item that may be absent; false when it is.
bool item_status(const fs::path& item, struct stat& st) {
  if (::lstat(item.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  fail(last_error(), item, "Le fichier");
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

fs::path canonical_or_fail(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) fail(ec, p, "Le dossier");
  return c;
}

struct Move {
  fs::path from, to;
};

// What is to move, in order; throws before anything is touched when a move
// could not succeed.
std::vector<Move> plan_moves(const fs::path& src, const fs::path& target) {
  const struct stat target_st = folder_status(target);
  const struct stat src_st = folder_status(src);
  // Two texts for one folder (case, trailing separator, link, bind mount):
  // the removals below would delete the very data to be moved.
  if (src_st.st_dev == target_st.st_dev && src_st.st_ino == target_st.st_ino) {
    throw std::runtime_error(kSameFolderText);
  }
  const fs::path src_real = canonical_or_fail(src), target_real = canonical_or_fail(target);
  if (is_within(target_real, src_real / kPictures) || is_within(src_real, target_real / kPictures)) {
    throw std::runtime_error(kNestedText);
  }
  // Inside the old folder, the data would go with it when the teacher deletes that emptied folder.
  if (is_within(target_real, src_real)) throw std::runtime_error(kInsideText);
  // The removals would take another account's data, or the data another program has open.
  check_target_items(target, TargetUse::replace);
  if (data_folder_held_elsewhere(target)) throw DataFolderInUse(data_folder_in_use_for_move_text());

  struct stat st {};
  // Committed changes still in the write-ahead log would stay behind.
  if (item_status(src / (std::string(kDatabase) + "-wal"), st)) throw std::runtime_error(kDatabaseOpenText);

  std::vector<Move> moves;
  for (const std::string_view name : kDataItems) {
    const fs::path from = src / name, to = target / name;
    if (!item_status(from, st)) {
      // Without the database there is nothing worth moving; the two other
      // items are only moved when present.
      if (name == kDatabase)
        fail(std::make_error_code(std::errc::no_such_file_or_directory), from, "Le fichier de données");
      continue;
    }
    // A rename cannot cross file systems; refuse before removing anything
    // rather than copying data the teacher could then lose half-way.
    if (st.st_dev != target_st.st_dev) fail(std::make_error_code(std::errc::cross_device_link), to, "");
    moves.push_back({from, to});
  }
  return moves;
}

// Makes room in the target; failures are left to the moves to report.
void remove_target_items(const fs::path& target) {
  std::error_code ignored;
  fs::remove_all(target / kPictures, ignored);
  // The log and index of a removed database belong to it: left beside the
  // moved one, SQLite would replay them into it.
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::remove(target / (std::string(kDatabase) + suffix), ignored);
  fs::remove(target / kSettings, ignored);
}

void sync_folders(const fs::path& a, const fs::path& b) {
  plugins::sync_folder(a);
  plugins::sync_folder(b);
}

}  // namespace

void move_data(const std::string& src_folder, const std::string& target_folder,
               const fs::path& config_folder) {
  // A record left by an earlier move is settled first: a new one must not
  // take its place while data may lie in the folders it names.
  if (const auto why = settle_data_move(config_folder)) {
    throw std::runtime_error("Un déplacement des données précédent n'a pas pu être terminé : " + *why +
                             ". Rien n'a été déplacé.");
  }
  const std::vector<Move> moves = plan_moves(src_folder, target_folder);
  MoveRecord record{src_folder, target_folder, {}};
  for (const Move& move : moves) record.items.push_back(move.from.filename().string());
  write_move_record(config_folder, record);
  move_step("recorded");
  remove_target_items(target_folder);
  plugins::sync_folder(target_folder);
  move_step("cleared");

  std::vector<Move> done;
  for (const Move& move : moves) {
    std::error_code ec;
    fs::rename(move.from, move.to, ec);
    if (!ec) {
      done.push_back(move);
      move_step("moved " + move.from.filename().string());
      continue;
    }
    std::string sentence = "Les données n'ont pas pu être déplacées : « " +
                           shell::echoed(move.from.string()) + " » : " + os_error_cause(ec.value()) + ".";
    std::string detail = os_error_text(ec, move.from);
    bool restored = true;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      std::error_code back;
      fs::rename(it->to, it->from, back);
      if (back) {
        if (restored) {
          sentence += " « " + shell::echoed(it->to.string()) +
                      " » n'a pas pu être remis en place : " + os_error_cause(back.value()) +
                      ". Kerbelle ramènera les données dans le dossier actuel à son prochain démarrage.";
        }
        restored = false;
        detail += " ; " + os_error_text(back, it->to);
      }
    }
    if (restored) sentence += " Elles sont restées dans le dossier actuel.";
    // What could not be put back is left to the record: config.json still
    // names the source, so the next start brings it home.
    try {
      sync_folders(src_folder, target_folder);
      if (restored) remove_move_record(config_folder);
    } catch (const std::exception& e) {
      detail += std::string(" ; ") + e.what();
    }
    throw std::runtime_error(with_detail(sentence, detail));
  }
  // Durable before the page is told, and so before config.json can name the target.
  sync_folders(src_folder, target_folder);
  move_step("synced");
}

}  // namespace kerbelle::app
