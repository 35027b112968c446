/*
 * Tests brotli_decompress and AssetTable, compressing the files through AssetTableBuilder.
 * Decompressing must give back empty, tiny, very large and incompressible inputs unchanged, and
 * must refuse anything that is not exactly one complete stream. Lookups in the table use the exact
 * key, decompress a fresh copy each time and count a corrupt stream as missing. Script hashes come
 * out as the global ones followed by the page's own, and the constructor refuses keys out of order
 * or given twice.
 */
#include "kerbelle/shell/assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "asset_table_builder.hpp"

namespace kerbelle::shell {
namespace {

using test_support::AssetTableBuilder;
using test_support::brotli_compress;
using ::testing::ElementsAre;

// A fixed seed makes the bytes repeatable, so a failure can be reproduced; the mask keeps one byte
// of each draw.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

TEST(BrotliDecompress, RoundTripsSmallLargeAndIncompressibleFiles) {
  const std::vector<std::string> files = {
      std::string(), "a", std::string(5'000'000, 'x'),  // output far larger than any internal buffer
      random_bytes(1'000'000, 7),                       // incompressible: stored blocks
  };
  for (const std::string& file : files) {
    const std::optional<std::string> out = brotli_decompress(brotli_compress(file));
    ASSERT_TRUE(out.has_value()) << file.size();
    EXPECT_EQ(*out, file) << file.size();
  }
}

TEST(BrotliDecompress, RejectsStreamsThatAreNotOneCompleteStream) {
  const std::vector<std::uint8_t> good = brotli_compress(random_bytes(10'000, 3) + std::string(10'000, 'q'));
  // Three damaged copies of one good stream: the last byte dropped, a zero byte added at the end,
  // and the middle byte inverted.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<std::uint8_t> flipped = good;
  flipped[good.size() / 2] ^= 0xFF;
  const std::vector<std::uint8_t> garbage = {'h', 'e', 'l', 'l', 'o'};

  // An empty input is no stream at all and must be refused as well.
  EXPECT_FALSE(brotli_decompress({}).has_value());
  EXPECT_FALSE(brotli_decompress(truncated).has_value());
  EXPECT_FALSE(brotli_decompress(trailing).has_value());
  EXPECT_FALSE(brotli_decompress(garbage).has_value());
  // A flipped byte in the middle either breaks the stream or changes the
  // result; it must never pass unnoticed as the original content.
  const std::optional<std::string> damaged = brotli_decompress(flipped);
  if (damaged) {
    EXPECT_NE(*damaged, *brotli_decompress(good));
  }
}

TEST(AssetTable, LooksUpByExactKeyAndDecompressesEachTime) {
  AssetTableBuilder builder;
  builder.file("/index.html", "<!doctype html>")
      .file("/assets/app.js", "export {}")
      .file("/a b.txt", "blank");
  const AssetTable table = builder.build();

  EXPECT_EQ(table.get("/index.html"), "<!doctype html>");
  EXPECT_EQ(table.get("/assets/app.js"), "export {}");
  EXPECT_EQ(table.get("/a b.txt"), "blank");
  // Two lookups hand out two independent copies.
  std::string first = *table.get("/index.html");
  first[0] = '!';
  EXPECT_EQ(table.get("/index.html"), "<!doctype html>");

  // No key is normalised: a missing leading slash, other case, a trailing or doubled slash, a
  // backslash, a missing extension, "" and "/" all miss.
  for (std::string_view miss : {"index.html", "/Index.html", "/index.html/", "//index.html",
                                "/assets\\app.js", "/assets/app", "", "/"}) {
    EXPECT_FALSE(table.get(miss).has_value()) << miss;
  }
}

TEST(AssetTable, CorruptStreamCountsAsMissing) {
  AssetTableBuilder builder;
  // The raw bytes go in uncompressed, so this entry's stream cannot be decoded.
  builder.file("/good.css", "body{}").raw("/bad.js", {0x1b, 0x00, 0xff, 0x13});
  const AssetTable table = builder.build();
  EXPECT_EQ(table.get("/good.css"), "body{}");
  EXPECT_FALSE(table.get("/bad.js").has_value());
}

TEST(AssetTable, ScriptHashesAreGlobalThenThePagesOwn) {
  AssetTableBuilder builder;
  builder.file("/index.html", "x")
      .global_hash("'sha256-app'")
      .page_hash("/index.html", "'sha256-empty'")
      .page_hash("/index.html", "'sha256-inline'")
      .page_hash("/src-print/index.html", "'sha256-print'");
  const AssetTable table = builder.build();

  EXPECT_THAT(table.script_hashes("/index.html"),
              ElementsAre("'sha256-app'", "'sha256-empty'", "'sha256-inline'"));
  EXPECT_THAT(table.script_hashes("/src-print/index.html"), ElementsAre("'sha256-app'", "'sha256-print'"));
  // A page with no hashes of its own still gets the global ones.
  EXPECT_THAT(table.script_hashes("/other.html"), ElementsAre("'sha256-app'"));
}

TEST(AssetTable, RefusesEntriesOutOfOrder) {
  const std::vector<std::uint8_t> stream = brotli_compress("x");
  // The constructor requires keys in strictly ascending order: entries out of order and equal
  // neighbouring keys both throw invalid_argument.
  const std::vector<AssetEntry> unsorted = {{"/b", stream}, {"/a", stream}};
  const std::vector<AssetEntry> duplicated = {{"/a", stream}, {"/a", stream}};
  EXPECT_THROW(AssetTable(unsorted, {}, {}), std::invalid_argument);
  EXPECT_THROW(AssetTable(duplicated, {}, {}), std::invalid_argument);
}

}  // namespace
}  // namespace kerbelle::shell
