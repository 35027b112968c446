/*
 * Tests the build tools that turn a web build folder into embedded assets: the HTML script
 * scanner, the quoted 'sha256-…' script hash, make_bundle and write_cpp. Each BuildFolder test
 * fills a fresh temporary folder through write(), which make_bundle then reads, compresses and
 * scans. The checks cover entry keys, sizes and Brotli bytes, the script hashes kept for the whole
 * build and per page, and the std::runtime_error thrown for unusable builds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "bundle.hpp"
#include "html_scripts.hpp"
#include "kerbelle/shell/assets.hpp"

namespace kerbelle::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Pair;

struct ScriptCase {
  std::string html;
  std::vector<std::string> texts;
};

// Tag names match in any case. A comment outside a script hides what it holds, and an unclosed
// comment hides the rest. Only `</script` ends an element, so neither `</scripts>` nor a `<!--`
// inside the text does. An unclosed element keeps the rest of the input, and a tag ending in `/>`
// gives empty text.
TEST(FindScriptElements, TakesEachElementsTextAsWritten) {
  const std::vector<ScriptCase> cases = {
      {"<script type=\"module\" crossorigin src=\"/assets/index.js\"></script>", {""}},
      {"<SCRIPT>alert(1)</SCRIPT>", {"alert(1)"}},
      {"<script>a</script><p>x</p><script>\n b \n</script >", {"a", "\n b \n"}},
      {"<!-- <script>no</script> --><script>yes</script>", {"yes"}},
      {"<script>if (a < b) s = '</scripts>';</script>", {"if (a < b) s = '</scripts>';"}},
      {"<script>x<!-- </script> -->", {"x<!-- "}},
      {"<scripts>no</scripts><noscript>no</noscript>", {}},
      {"<script>unterminated", {"unterminated"}},
      {"<script src='a.js' type=module/>", {""}},
      {"<!-- unterminated <script>", {}},
      {"", {}},
  };
  for (const ScriptCase& c : cases) {
    std::vector<std::string> texts;
    for (const ScriptElement& e : find_script_elements(c.html)) texts.push_back(e.text);
    EXPECT_EQ(texts, c.texts) << c.html;
  }
}

TEST(FindScriptElements, ReadsAttributesInEveryQuotingStyle) {
  const auto scripts =
      find_script_elements("<script TYPE=\"module\" crossorigin src='/a b.js' data-x=plain defer></script>");
  ASSERT_EQ(scripts.size(), 1u);
  // Names come back lower-cased and sorted, values lose their quotes and keep inner spaces, and
  // bare names get an empty value.
  EXPECT_THAT(scripts[0].attributes,
              ElementsAre(Pair("crossorigin", ""), Pair("data-x", "plain"), Pair("defer", ""),
                          Pair("src", "/a b.js"), Pair("type", "module")));
}

TEST(ScriptHash, IsSha256InStandardBase64WithPadding) {
  // Published SHA-256 test vectors.
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

class BuildFolder : public ::testing::Test {
 protected:
  BuildFolder() {
    // A random number and the test's name keep the folders of concurrent runs and of different
    // tests apart; the destructor removes the folder whatever the test did.
    dir_ =
        fs::temp_directory_path() / ("kerbelle-embed-test-" + std::to_string(std::random_device{}()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  ~BuildFolder() override { fs::remove_all(dir_); }

  void write(const std::string& relative, std::string_view bytes) {
    const fs::path path = dir_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string entry_page(std::string_view src, std::string_view extra = "") {
    return "<!doctype html><html lang=\"en\"><head><script type=\"module\" crossorigin src=\"" +
           std::string(src) + "\"></script>" + std::string(extra) +
           "</head><body><div id=\"app\"></div></body></html>";
  }

  fs::path dir_;
};

TEST_F(BuildFolder, CompressesEveryFileUnderItsKeyAndRecordsTheHashes) {
  std::mt19937 gen(11);
  // 300 000 bytes from a fixed seed give the same hard-to-compress file on each run, so sizes are
  // checked beyond small text.
  std::string picture(300'000, '\0');
  for (char& c : picture) c = static_cast<char>(gen());
  const std::map<std::string, std::string> files = {
      {"index.html", entry_page("/assets/app.js", "<script>window.x = 1</script>")},
      {"assets/app.js", "console.log('app')"},
      {"assets/app.css", "body{}"},
      {"assets/print.js", "console.log('print')"},
      {"src-print/index.html", "<script type=\"module\" src=\"../assets/print.js\"></script>"},
      {"a b.txt", "blank"},
      {"empty.bin", ""},
      {"skills/picture.jpg", picture},
  };
  for (const auto& [path, bytes] : files) write(path, bytes);

  const Bundle bundle = make_bundle(dir_, 5);

  std::vector<std::string> keys;
  for (const BundleEntry& e : bundle.entries) {
    keys.push_back(e.key);
    // A key is the relative path with a leading slash; `at` throws if a key names no written file.
    const std::string& original = files.at(e.key.substr(1));
    EXPECT_EQ(e.size, original.size()) << e.key;
    EXPECT_EQ(shell::brotli_decompress(e.brotli), original) << e.key;
  }
  // Keys come sorted byte by byte, so `/a b.txt` precedes `/assets/…`, because a space sorts
  // before `s`.
  EXPECT_THAT(keys, ElementsAre("/a b.txt", "/assets/app.css", "/assets/app.js", "/assets/print.js",
                                "/empty.bin", "/index.html", "/skills/picture.jpg", "/src-print/index.html"));
  // Only the entry page's module script file is hashed globally. Each page lists the hash of its
  // module element's empty text, plus the inline script on index.html or, for the second page, the
  // contents of its module file.
  EXPECT_THAT(bundle.global_hashes, ElementsAre(script_hash("console.log('app')")));
  EXPECT_THAT(bundle.page_hashes,
              ElementsAre(Pair("/index.html", ElementsAre(script_hash(""), script_hash("window.x = 1"))),
                          Pair("/src-print/index.html",
                               ElementsAre(script_hash(""), script_hash("console.log('print')")))));
}

TEST_F(BuildFolder, RefusesASecondPageWhoseModuleScriptIsNotInTheBuild) {
  write("index.html", entry_page("/assets/app.js"));
  write("assets/app.js", "app");
  // The same second page is rewritten for each src, pointing either at a file absent from the
  // build or at another host.
  for (std::string_view src : {"../assets/gone.js", "https://cdn.example/print.js"}) {
    write("src-print/index.html", "<script type=\"module\" src=\"" + std::string(src) + "\"></script>");
    EXPECT_THROW(make_bundle(dir_, 1), std::runtime_error) << src;
  }
}

TEST_F(BuildFolder, FindsTheApplicationScriptWhateverFormItsSourceTakes) {
  write("assets/app.js", "app");
  write("assets/other.js", "other");
  // Each form resolves to assets/app.js once the leading ./, the .. segments, the query and the
  // fragment are resolved or dropped. The plain script to other.js is never taken as the
  // application script.
  for (std::string_view src : {"/assets/app.js", "./assets/app.js", "assets/app.js", "/assets/app.js?v=2",
                               "/x/../assets/./app.js#top"}) {
    write("index.html", entry_page(src, "<script src=\"/assets/other.js\"></script>"));
    EXPECT_THAT(make_bundle(dir_, 1).global_hashes, ElementsAre(script_hash("app"))) << src;
  }
}

TEST_F(BuildFolder, RefusesABuildWithoutOneLocalApplicationScript) {
  write("assets/app.js", "app");
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"no entry page", ""},
      {"no module script", "<!doctype html><script src=\"/assets/app.js\"></script>"},
      {"two module scripts",
       entry_page("/assets/app.js", "<script type=\"module\" src=\"/assets/app.js\"></script>")},
      {"missing script", entry_page("/assets/gone.js")},
      {"remote script", entry_page("https://cdn.example/app.js")},
      {"scheme-relative script", entry_page("//cdn.example/app.js")},
  };
  for (const auto& [what, page] : pages) {
    fs::remove(dir_ / "index.html");
    if (!page.empty()) write("index.html", page);
    EXPECT_THROW(make_bundle(dir_, 1), std::runtime_error) << what;
  }
  EXPECT_THROW(make_bundle(dir_ / "absent", 1), std::runtime_error);
}

TEST_F(BuildFolder, WritesASourceThatNamesEveryEntryAndHash) {
  write("index.html", entry_page("/assets/app.js"));
  write("assets/app.js", "app");
  const std::string source = write_cpp(make_bundle(dir_, 1));
  // Lengths are passed explicitly: "/index.html" has 11 characters and "/assets/app.js" has 14.
  EXPECT_THAT(source, ::testing::HasSubstr("std::string_view(\"/index.html\", 11)"));
  EXPECT_THAT(source, ::testing::HasSubstr("std::string_view(\"/assets/app.js\", 14)"));
  EXPECT_THAT(source, ::testing::HasSubstr(script_hash("app")));
  EXPECT_THAT(source, ::testing::HasSubstr("const shell::AssetTable& embedded_assets()"));
}

}  // namespace
}  // namespace kerbelle::tools
