// Request paths of any bytes: normalisation, keys and serving must hold their
// invariants and never answer with anything but an entry of the table.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "kerbelle/shell/protocol.hpp"

namespace {

using kerbelle::shell::AssetEntry;
using kerbelle::shell::AssetTable;
using kerbelle::shell::PageHashes;

void check(bool ok) {
  if (!ok) std::abort();
}

// corrupt marks a file whose compressed stream is cut by one byte, so that it cannot decode.
struct File {
  std::string key, bytes;
  bool corrupt = false;
};

// The table is built once from real Brotli streams, and the two sets hold the only bodies a
// response may carry.
struct Fixture {
  std::vector<File> files = {
      {"/a b.txt", "blank"},
      {"/assets/app.css", "body{}"},
      {"/assets/app.js", "export {}"},
      {"/broken.js", "", true},
      {"/caf\xC3\xA9.txt", "utf-8"},
      {"/guide/index.html", "<html>guide</html>"},
      {"/index.html", "<!doctype html><div id=\"app\"></div>"},
      {"/page.html", "<p>page</p>"},
      {"/sorvy.svg", "<!-- logo --><svg/>"},
  };
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<AssetEntry> entries;
  std::vector<std::string_view> global = {"'sha256-a'"};
  std::vector<std::string_view> index_hashes = {"'sha256-b'"};
  std::vector<PageHashes> pages;
  std::set<std::string> html_bodies, bodies;
  AssetTable table{{}, {}, {}};

  Fixture() {
    for (const File& f : files) {
      // Room for Brotli's worst-case output plus slack; size goes in as the capacity and comes
      // back as the written length.
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(f.bytes.size()) + 16);
      std::size_t size = out.size();
      BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, f.bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(f.bytes.data()), &size, out.data());
      // The corrupt file's body is never added to bodies, so serving it successfully fails the
      // check below.
      out.resize(f.corrupt ? size - 1 : size);
      streams.push_back(std::move(out));
      if (f.corrupt) continue;
      bodies.insert(f.bytes);
      if (f.key.ends_with(".html")) html_bodies.insert(f.bytes);
    }
    // Entries are made only after every stream exists, so streams no longer grows and reallocates
    // while they are built.
    for (std::size_t i = 0; i < files.size(); ++i) entries.push_back({files[i].key, streams[i]});
    // Only /index.html gets page hashes.
    pages.push_back({"/index.html", index_hashes});
    table = AssetTable(entries, global, pages);
  }
};

// Strict UTF-8: for C3 A9 the lead gives n = 2 and cp = 3, then 3 << 6 | 0x29 = 0xE9, which is at
// least 0x80. Overlong forms, surrogates and values past U+10FFFF are refused.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the compression runs once per process rather than once per input.
  static const Fixture fixture;
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  const std::string p = kerbelle::shell::normalise_request_path(path);
  check(valid_utf8(p));

  const std::string key = kerbelle::shell::asset_key(p);
  check(key.starts_with('/'));
  check(key == "/" || (key.find("//") == std::string::npos && key.find("/./") == std::string::npos &&
                       !key.ends_with("/.") && !key.ends_with('/')));
  check(kerbelle::shell::asset_key(key) == key);

  const kerbelle::shell::HttpResponse r =
      kerbelle::shell::serve_app_request(fixture.table, "default-src 'self'", path, "kerbelle://localhost");
  // Any path bytes at all must get a 200 whose body is exactly one undamaged file.
  check(r.status == 200);
  check(fixture.bodies.count(r.body) == 1);
  bool has_policy = false, has_type = false;
  for (const auto& [name, value] : r.headers) {
    if (name == "Content-Security-Policy") {
      has_policy = true;
      check(value.find("script-src 'self' 'sha256-a'") != std::string::npos);
    }
    if (name == "Content-Type") has_type = !value.empty();
  }
  check(has_type);
  // The policy header appears exactly when the body is one of the HTML files, and it carries the
  // global hash.
  check(has_policy == (fixture.html_bodies.count(r.body) == 1));
  return 0;
}
