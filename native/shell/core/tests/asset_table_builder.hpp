#pragma once
// Builds a small AssetTable in memory, compressing each file the way the
// embedding tool does, for tests of the table and the app protocol.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kerbelle/shell/assets.hpp"

namespace kerbelle::shell::test_support {

inline std::vector<std::uint8_t> brotli_compress(std::string_view bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

class AssetTableBuilder {
 public:
  AssetTableBuilder& file(std::string key, std::string_view bytes) {
    streams_[std::move(key)] = brotli_compress(bytes);
    return *this;
  }
  // Stores `stream` as it is, to model a damaged entry.
  AssetTableBuilder& raw(std::string key, std::vector<std::uint8_t> stream) {
    streams_[std::move(key)] = std::move(stream);
    return *this;
  }
  AssetTableBuilder& global_hash(std::string hash) {
    global_texts_.push_back(std::move(hash));
    return *this;
  }
  AssetTableBuilder& page_hash(std::string page, std::string hash) {
    page_texts_[std::move(page)].push_back(std::move(hash));
    return *this;
  }

  // The table points into this builder, which must outlive it.
  AssetTable build() {
    entries_.clear();
    for (const auto& [key, stream] : streams_) entries_.push_back({key, stream});
    global_.assign(global_texts_.begin(), global_texts_.end());
    page_views_.clear();
    pages_.clear();
    for (const auto& [page, hashes] : page_texts_) page_views_.emplace_back(hashes.begin(), hashes.end());
    std::size_t i = 0;
    for (const auto& [page, hashes] : page_texts_) pages_.push_back({page, page_views_[i++]});
    return AssetTable(entries_, global_, pages_);
  }

 private:
  std::map<std::string, std::vector<std::uint8_t>> streams_;
  std::vector<std::string> global_texts_;
  std::map<std::string, std::vector<std::string>> page_texts_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string_view> global_;
  std::vector<std::vector<std::string_view>> page_views_;
  std::vector<PageHashes> pages_;
};

}  // namespace kerbelle::shell::test_support
