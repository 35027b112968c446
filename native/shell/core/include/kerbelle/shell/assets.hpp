#pragma once
// The embedded front end: Brotli streams looked up by exact key, and the
// script hashes recorded for the page policy.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerbelle::shell {

struct AssetEntry {
  std::string_view key;                  // "/index.html"
  std::span<const std::uint8_t> brotli;  // one complete Brotli stream
};

struct PageHashes {
  std::string_view key;  // page key, "/index.html"
  std::span<const std::string_view> hashes;
};

class AssetTable {
 public:
  // `entries` sorted by key; everything points into static read-only data.
  AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> global_script_hashes,
             std::span<const PageHashes> page_script_hashes);

  // Decompressed bytes, or nothing when absent or when the stream is corrupt.
  std::optional<std::string> get(std::string_view key) const;
  // Hashes for every page, then the page's own ("'sha256-…'" texts).
  std::vector<std::string> script_hashes(std::string_view page_key) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> global_;
  std::span<const PageHashes> pages_;
};

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace kerbelle::shell
