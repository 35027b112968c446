#pragma once
// What another process writes into a file, read once it stands there: the
// probes that a test starts write a temporary name and rename it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace kerbelle::shell::test_support {

// The file's text once it exists, or nothing when `limit` passes first.
inline std::optional<std::string> text_once_written(const std::filesystem::path& file,
                                                    std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kerbelle::shell::test_support
