/*
 * Serves files embedded in the program as brotli-compressed entries. AssetTable holds non-owning
 * spans over its tables, checks once that the keys strictly ascend, then get() finds an entry by
 * binary search and decompresses it whole on every call. script_hashes gives the hashes listed for
 * all pages plus those of one page key. brotli_decompress gives nullopt for anything that is not
 * exactly one complete, valid brotli stream.
 */
#include "kerbelle/shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace kerbelle::shell {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  // Failing to create the decoder is reported as nullopt, the same as a bad stream.
  if (!decoder) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  for (;;) {
    std::size_t avail_out = 0;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, nullptr, nullptr);
    // Taking the decoder's own buffer avoids zero-filling a guessed output size.
    std::size_t produced = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &produced);
    out.append(reinterpret_cast<const char*>(chunk), produced);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // On success the decoder may still hold output not yet taken, so the loop runs again to
        // take it before returning.
        if (BrotliDecoderHasMoreOutput(decoder.get())) continue;
        // Bytes after the end mean this is not one complete stream.
        if (avail_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The decoder's buffer was full; looping takes the next chunk of output.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
      // Both a truncated and a corrupt stream give nullopt rather than the partial output.
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

AssetTable::AssetTable(std::span<const AssetEntry> entries,
                       std::span<const std::string_view> global_script_hashes,
                       std::span<const PageHashes> page_script_hashes)
    : entries_(entries), global_(global_script_hashes), pages_(page_script_hashes) {
  // Equal neighbours also count as not ascending, so a duplicate key is rejected as well as one
  // out of order: keys "a","a" give !("a" < "a"), which is true.
  const auto not_ascending = [](const auto& a, const auto& b) { return !(a.key < b.key); };
  // Lookup is a binary search, so a table out of order would silently miss.
  if (std::adjacent_find(entries_.begin(), entries_.end(), not_ascending) != entries_.end())
    throw std::invalid_argument("asset table keys must be sorted and unique");
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return brotli_decompress(it->brotli);
}

std::vector<std::string> AssetTable::script_hashes(std::string_view page_key) const {
  std::vector<std::string> out(global_.begin(), global_.end());
  for (const PageHashes& page : pages_) {
    // Pages are scanned in order and every entry with a matching key adds its hashes after the
    // global ones.
    if (page.key == page_key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

}  // namespace kerbelle::shell
