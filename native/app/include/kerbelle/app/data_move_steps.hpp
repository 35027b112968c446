#pragma once
// What move_data and the settling of its record share.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kerbelle::app {

// The data folder's items, in the order they are moved.
inline constexpr std::array<std::string_view, 3> kDataItems{"data.sqlite", "settings.json", "pictures"};

struct MoveRecord {
  std::string src, target;
  std::vector<std::string> items;  // the items the move carries, in its order
};

std::filesystem::path move_record_path(const std::filesystem::path& config_folder);
// Durable before it returns: written, synced, renamed into place, folder synced.
void write_move_record(const std::filesystem::path& config_folder, const MoveRecord& record);
void remove_move_record(const std::filesystem::path& config_folder);
void move_step(std::string_view step);

}  // namespace kerbelle::app
