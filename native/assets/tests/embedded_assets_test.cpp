// Checks the table the build generated against the folder it was made from.
#include "kerbelle/app/embedded_assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "kerbelle/shell/protocol.hpp"

namespace kerbelle::app {
namespace {

namespace fs = std::filesystem;

// Path of the build folder the table was generated from, supplied as a compile-time definition.
const fs::path kDist = KERBELLE_EMBEDDED_DIST;

std::string read_file(const fs::path& path) {
  // Binary mode keeps bytes exact, with no newline translation on any platform.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// Digest and Base64 computed here, apart from the embedding tool.
std::string sha256_source(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // For SHA-256 length comes back as 32.
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Packs each three bytes into 24 bits and emits four 6-bit letters; 32 bytes give ten full
  // groups and one of two bytes, so 44 letters ending in a single '='.
  for (unsigned int i = 0; i < length; i += 3) {
    const unsigned int n =
        digest[i] << 16 | (i + 1 < length ? digest[i + 1] << 8 : 0) | (i + 2 < length ? digest[i + 2] : 0);
    b64 += kAlphabet[n >> 18 & 63];
    b64 += kAlphabet[n >> 12 & 63];
    b64 += i + 1 < length ? kAlphabet[n >> 6 & 63] : '=';
    b64 += i + 2 < length ? kAlphabet[n & 63] : '=';
  }
  // Quoted in the form a Content-Security-Policy source expects.
  return "'sha256-" + b64 + "'";
}

TEST(EmbeddedAssets, HoldsEveryFileOfTheBuildUnchanged) {
  const shell::AssetTable& table = embedded_assets();
  std::size_t files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(kDist)) {
    if (!e.is_regular_file()) continue;
    ++files;
    // Table keys are the relative path with forward slashes and a leading slash, e.g.
    // dist/assets/app.js becomes "/assets/app.js".
    const std::string key = "/" + e.path().lexically_relative(kDist).generic_string();
    const std::optional<std::string> bytes = table.get(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_TRUE(*bytes == read_file(e.path())) << key;
  }
  // Equal counts show the table holds no entries beyond the folder's files.
  EXPECT_EQ(table.entries().size(), files);
  EXPECT_TRUE(table.get("/index.html").has_value());
}

TEST(EmbeddedAssets, RecordsTheHashesOfTheApplicationScriptAndOfTheEntryPagesScripts) {
  const std::string page = read_file(kDist / "index.html");
  std::smatch module;
  // The captured group drops an optional leading slash so the path joins onto kDist.
  ASSERT_TRUE(
      std::regex_search(page, module, std::regex(R"(<script[^>]*type="module"[^>]*src="/?([^"]+)\")")));
  std::vector<std::string> expected = {sha256_source(read_file(kDist / module[1].str()))};
  // The lazy body match keeps each element separate; the module tag's empty body is hashed too.
  const std::regex element(R"(<script[^>]*>([\s\S]*?)</script>)", std::regex::icase);
  for (auto it = std::sregex_iterator(page.begin(), page.end(), element); it != std::sregex_iterator(); ++it)
    expected.push_back(sha256_source((*it)[1].str()));

  // The module file's hash comes first, then each element body in page order; an unknown page gets
  // only the module hash.
  EXPECT_EQ(embedded_assets().script_hashes("/index.html"), expected);
  EXPECT_EQ(embedded_assets().script_hashes("/no-such-page.html"),
            std::vector<std::string>(expected.begin(), expected.begin() + 1));
}

TEST(EmbeddedAssets, EntryPageIsServedWithThreeScriptSources) {
  constexpr std::string_view csp = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  // The given policy has no script-src, so any script-src in the response was added when serving.
  const shell::HttpResponse r = shell::serve_app_request(embedded_assets(), csp, "/", "kerbelle://localhost");
  std::string policy;
  for (const auto& [name, value] : r.headers) {
    if (name == "Content-Security-Policy") policy = value;
  }
  const std::size_t at = policy.find("script-src ");
  ASSERT_NE(at, std::string::npos) << policy;
  // Takes the text between "script-src " (11 characters) and the next ';'; if none follows, the
  // npos length wraps and substr keeps the rest.
  std::istringstream sources(policy.substr(at + 11, policy.find(';', at) - at - 11));
  std::vector<std::string> words{std::istream_iterator<std::string>(sources), {}};
  ASSERT_EQ(words.size(), 3u) << policy;
  EXPECT_EQ(words[0], "'self'");
  // The third source is the hash of an empty body.
  EXPECT_EQ(words[2], sha256_source(""));
}

// The served text itself, before any script has run: what a reader of the page, or the engine before the
// kit's language pack, takes the language from.
TEST(EmbeddedAssets, EveryPageServedSaysItIsFrench) {
  // \b keeps tags like <htmlx> from matching.
  const std::regex html_element(R"(<html\b[^>]*>)", std::regex::icase);
  std::vector<std::string> pages = {"/", "/src-print/index.html", "/no-such-route"};
  for (const shell::AssetEntry& e : embedded_assets().entries()) {
    if (e.key.ends_with(".html")) pages.emplace_back(e.key);
  }
  // Three fixed paths plus at least two .html keys from the table.
  ASSERT_GE(pages.size(), 5u) << "the entry page and the print page are in the table";
  for (const std::string& page : pages) {
    const shell::HttpResponse r =
        shell::serve_app_request(embedded_assets(), "", page, "kerbelle://localhost");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(r.body, found, html_element)) << page;
    // Exact match, so the tag must carry lang="fr" and nothing else.
    EXPECT_EQ(found.str(), R"(<html lang="fr">)") << page;
  }
}

}  // namespace
}  // namespace kerbelle::app
