// The record of a data-folder move in progress, and how a later start (or
// move) settles it. config.json is the one switch: once it names the target,
// the move is done; until then everything goes back to the source.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kerbelle/app/data_move.hpp"
#include "kerbelle/app/data_move_steps.hpp"
#include "kerbelle/plugins/durable_file.hpp"
#include "kerbelle/plugins/files.hpp"
#include "kerbelle/shell/json.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;
using shell::Json;

// The observer is a function-local static, so it exists and is empty before any caller sets one;
// until set_move_step_observer stores a function, move_step calls nothing.
std::function<void(std::string_view)>& observer() {
  static std::function<void(std::string_view)> f;
  return f;
}

// lstat does not follow links, so a dangling link still counts as present; any lstat failure, not
// only absence, gives false.
bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Two texts for one folder: equal once normalised, or the same inode.
bool same_folder(const std::string& a, const std::string& b) {
  // Lexical normalising folds "a/./b" into "a/b" but keeps a trailing separator, which the loop
  // strips while leaving "/" alone; "/data/" and "/data/./" both become "/data".
  const auto norm = [](const std::string& s) {
    std::string n = fs::path(s).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
  };
  // The inode check catches links and bind mounts, but it needs both paths to exist, so a missing
  // folder always counts as different.
  if (norm(a) == norm(b)) return true;
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The folder config.json names, or nothing when it names none.
std::optional<std::string> configured_folder(const fs::path& config_folder) {
  // An unreadable file, bad JSON and a config without a string "dataPath" all give nothing, which
  // settle_data_move reads as a move not done.
  try {
    const Json config = Json::parse(plugins::read_whole_file(config_folder / kConfigFileName));
    if (config.is_object() && config.contains("dataPath") && config["dataPath"].is_string())
      return config["dataPath"].get<std::string>();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

bool is_item_name(const std::string& name) {
  for (const std::string_view item : kDataItems)
    if (name == item) return true;
  return false;
}

std::optional<MoveRecord> parse_record(const std::string& text) {
  const Json j = Json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("srcFolder") || !j["srcFolder"].is_string() ||
      !j.contains("targetFolder") || !j["targetFolder"].is_string() || !j.contains("items") ||
      !j["items"].is_array())
    return std::nullopt;
  MoveRecord record{j["srcFolder"].get<std::string>(), j["targetFolder"].get<std::string>(), {}};
  // An empty folder name would make the paths built from it relative to the working folder, so
  // such a record counts as unreadable.
  if (record.src.empty() || record.target.empty()) return std::nullopt;
  for (const Json& item : j["items"]) {
    // One unknown or non-string item rejects the whole record rather than being skipped, so the
    // renames only ever use names from kDataItems.
    if (!item.is_string() || !is_item_name(item.get<std::string>())) return std::nullopt;
    record.items.push_back(item.get<std::string>());
  }
  return record;
}

}  // namespace

// Storing an empty function turns the step reports off again.
void set_move_step_observer(std::function<void(std::string_view)> observer_fn) {
  observer() = std::move(observer_fn);
}

void move_step(std::string_view step) {
  if (observer()) observer()(step);
}

fs::path move_record_path(const fs::path& config_folder) { return config_folder / kMoveRecordName; }

void write_move_record(const fs::path& config_folder, const MoveRecord& record) {
  const Json j{{"srcFolder", record.src}, {"targetFolder", record.target}, {"items", record.items}};
  // The config folder may not exist yet on a first move.
  fs::create_directories(config_folder);
  plugins::replace_whole_file(move_record_path(config_folder), j.dump());
}

void remove_move_record(const fs::path& config_folder) {
  std::error_code ec;
  // With an error code, a record that is already gone is not an error, so removing twice is
  // harmless.
  fs::remove(move_record_path(config_folder), ec);
  if (ec) throw std::system_error(ec, move_record_path(config_folder).string());
  // Syncing the folder makes the removal itself durable, so a power loss cannot bring back a
  // settled record.
  plugins::sync_folder(config_folder);
}

std::optional<std::string> settle_data_move(const fs::path& config_folder) {
  const fs::path path = move_record_path(config_folder);
  // A record write, or the config.json write that ends a move, cut short
  // leaves its temporary file, with or without a record.
  plugins::remove_replacement_leftovers(config_folder, kMoveRecordName);
  plugins::remove_replacement_leftovers(config_folder, kConfigFileName);
  // No record means nothing to settle: an empty result is success, while any returned text is a
  // reason and the record stays.
  if (!present(path)) return std::nullopt;
  std::optional<MoveRecord> record;
  try {
    record = parse_record(plugins::read_whole_file(path));
  } catch (const std::exception& e) {
    return "le fichier " + path.string() + " ne peut pas être lu (" + e.what() + ")";
  }
  if (!record) return "le fichier " + path.string() + " est illisible";

  // Only config.json naming the target, by text or by inode, means the move finished; then only
  // the record remains to remove.
  const std::optional<std::string> configured = configured_folder(config_folder);
  if (!configured || !same_folder(*configured, record->target)) {
    // Both folders must still exist before anything is renamed back; if one is gone, settling
    // stops and the record is kept for a later start.
    for (const std::string* folder : {&record->src, &record->target}) {
      if (!is_folder(*folder)) return "le dossier " + *folder + " n'existe plus";
    }
    // Not done: whatever already went over comes back, last moved first.
    for (auto it = record->items.rbegin(); it != record->items.rend(); ++it) {
      const fs::path from = fs::path(record->target) / *it, to = fs::path(record->src) / *it;
      // Skips items that never reached the target and items whose source name is taken, so
      // settling again after a partial undo overwrites nothing; with items [data, settings] and
      // only data in the target, settings is skipped and data goes back.
      if (!present(from) || present(to)) continue;
      std::error_code ec;
      fs::rename(from, to, ec);
      if (ec)
        return "impossible de remettre " + from.string() + " dans " + record->src + " (" + ec.message() + ")";
    }
    try {
      // The renames back must be durable before the record goes, or a power loss could undo them
      // with no record left to redo them.
      plugins::sync_folder(record->src);
      plugins::sync_folder(record->target);
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  try {
    // Reached whether the move was done or undone; if removal fails, its text is returned and the
    // record stays.
    remove_move_record(config_folder);
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

std::string unsettled_move_notice(const std::string& why) {
  return "Un déplacement des données a été interrompu et n'a pas pu être terminé : " + why +
         ". Le programme continue avec le dossier des données inscrit dans config.json ; rien n'a été "
         "supprimé.";
}

}  // namespace kerbelle::app
