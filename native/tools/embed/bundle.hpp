#pragma once
// What the embedding tool makes of a front-end build folder: every file as
// one Brotli stream under its key, and the script hashes for the policy.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerbelle::tools {

struct BundleEntry {
  std::string key;  // "/assets/index.js"
  std::size_t size = 0;
  std::vector<std::uint8_t> brotli;
};

struct Bundle {
  std::vector<BundleEntry> entries;  // sorted by key
  std::vector<std::string> global_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> page_hashes;  // sorted by page key
};

inline constexpr std::string_view kEntryPageKey = "/index.html";

// "'sha256-<standard Base64 with padding>'" of `bytes`.
std::string script_hash(std::string_view bytes);
std::vector<std::uint8_t> brotli_compress(std::string_view bytes, int quality);

// Throws std::runtime_error when the folder lacks the entry page, or the entry
// page does not load exactly one module script present in the folder.
Bundle make_bundle(const std::filesystem::path& dist, int quality = 11);

// The C++ source that defines kerbelle::app::embedded_assets() over `bundle`.
std::string write_cpp(const Bundle& bundle);

}  // namespace kerbelle::tools
