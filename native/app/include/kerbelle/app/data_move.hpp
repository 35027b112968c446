#pragma once
// A data-folder move that survives a kill or a power loss at any instant.
// Before its first change, move_data writes a record of the move into the
// configuration folder; the move counts as done once config.json names the
// target. Whoever finds a record (the next start, or the next move) finishes
// the move when config.json names the target and undoes it otherwise, then
// removes the record.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kerbelle::app {

inline constexpr std::string_view kMoveRecordName = "data-move.json";
inline constexpr std::string_view kConfigFileName = "config.json";

// Settles the move that a record in `config_folder` describes, after removing
// the temporary files that a cut-short write of the record or of config.json
// left. Returns, without changing anything more, why a record cannot be
// settled (it cannot be read, or a folder it names is missing): a French
// clause such as "le dossier … n'existe plus". The record then stays for a
// later try.
std::optional<std::string> settle_data_move(const std::filesystem::path& config_folder);

// What a start tells the teacher about a record it could not settle.
std::string unsettled_move_notice(const std::string& why);

// Called by move_data after each of its steps with the step's name
// ("recorded", "cleared", "moved data.sqlite", …, "synced"), so that tests can
// stop the process there. None by default.
void set_move_step_observer(std::function<void(std::string_view step)> observer_fn);

}  // namespace kerbelle::app
