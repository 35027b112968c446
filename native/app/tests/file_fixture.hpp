#pragma once
// Whole files written and read back by the tests of the data folder's commands.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kerbelle::app::testing {

// Makes the missing folders first.
inline void write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// "" for a file that cannot be read.
inline std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace kerbelle::app::testing
